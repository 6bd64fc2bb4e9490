/*
 * Mutex-guarded state shared by concurrent ingest work. ConcurrentCollector holds clip futures,
 * finished clips and a count of running tasks. CopyProgress holds the latest copy counts and the
 * first failure, and LandingMatches accumulates sync matches. Each accessor takes the object's
 * lock and returns a copy, so a reader never sees a vector while another thread grows it.
 */
#include <algorithm>

#include "ingest/IngestPipeline.h"

namespace orvane::IngestPipeline {

void ConcurrentCollector::addTask(std::shared_future<VideoClip> task) {
    std::lock_guard lock(lock_);
    tasks_.push_back(std::move(task));
}

std::int64_t ConcurrentCollector::record(const VideoClip& clip) {
    std::lock_guard lock(lock_);
    completedClips_.push_back(clip);
    return static_cast<std::int64_t>(completedClips_.size());
}

// The task list is copied under the lock and waited on outside it, so a task may call addTask or
// record while this waits. Tasks added after the copy are not waited for. Clips come back in the
// order the tasks were added, and get() rethrows a task's exception, ending the wait.
std::vector<VideoClip> ConcurrentCollector::waitAll() {
    std::vector<std::shared_future<VideoClip>> snapshot;
    {
        std::lock_guard lock(lock_);
        snapshot = tasks_;
    }
    std::vector<VideoClip> clips;
    clips.reserve(snapshot.size());
    for (const auto& task : snapshot) clips.push_back(task.get());
    return clips;
}

std::int64_t ConcurrentCollector::began() {
    std::lock_guard lock(lock_);
    return ++activeCount_;
}

// Clamped at zero, so an ended() without a matching began() cannot drive the count negative.
void ConcurrentCollector::ended() {
    std::lock_guard lock(lock_);
    activeCount_ = std::max<std::int64_t>(activeCount_ - 1, 0);
}

std::int64_t ConcurrentCollector::activeCount() const {
    std::lock_guard lock(lock_);
    return activeCount_;
}

std::vector<VideoClip> ConcurrentCollector::completedClips() const {
    std::lock_guard lock(lock_);
    return completedClips_;
}

void CopyProgress::update(const Counts& counts) {
    std::lock_guard lock(lock_);
    counts_ = counts;
}

CopyProgress::Counts CopyProgress::latest() const {
    std::lock_guard lock(lock_);
    return counts_;
}

// Only the first failure is kept; later sentences are ignored.
void CopyProgress::fail(const std::string& sentence) {
    std::lock_guard lock(lock_);
    if (!failure_) failure_ = sentence;
}

std::optional<std::string> CopyProgress::failure() const {
    std::lock_guard lock(lock_);
    return failure_;
}

void LandingMatches::append(SyncMatch match) {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(match));
}

std::vector<SyncMatch> LandingMatches::items() const {
    std::lock_guard lock(mutex_);
    return items_;
}

}  // namespace orvane::IngestPipeline
