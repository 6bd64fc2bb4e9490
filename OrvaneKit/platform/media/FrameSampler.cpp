/*
 * Runs a worker thread that walks the list of instants, decoding each through the reader and
 * queueing one Sample per instant, while next() on the caller's thread takes the samples in order.
 * Both sides share State under one mutex and condition variable: the worker waits while `ahead`
 * samples sit unclaimed, and next() waits while none do. The destructor raises `stopping` and
 * joins, so the worker quits at its next wait.
 */
#include "platform/media/FrameSampler.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace orvane::media {

struct FrameSampler::State {
    VideoFrameReader reader;
    std::vector<double> times;
    double tolerance = 0;
    int width = 0, height = 0;
    std::size_t ahead = 1;

    std::mutex lock;
    std::condition_variable changed;
    std::deque<Sample> ready;
    std::size_t handedOut = 0;
    bool stopping = false;
    std::thread worker;

    State(VideoFrameReader r, std::vector<double> t, double tol, int w, int h, std::size_t a)
        : reader(std::move(r)), times(std::move(t)), tolerance(tol), width(w), height(h), ahead(a == 0 ? 1 : a) {}

    void run() {
        for (const double t : times) {
            {
                std::unique_lock guard(lock);
                // Waits for room: with ahead 2, a third frame is not decoded until next() has
                // taken one.
                changed.wait(guard, [&] { return stopping || ready.size() < ahead; });
                if (stopping) return;
            }
            // Decoding happens outside the lock, so the caller can take queued samples in the
            // meantime.
            Sample sample;
            try {
                sample.image = reader.frameNear(t, tolerance, width, height);
                if (sample.image) sample.frameTime = reader.lastFrameTime();
            } catch (...) {
                sample.image.reset();  // a frame the decoder refuses is a missing frame; the next may decode
            }
            std::lock_guard guard(lock);
            ready.push_back(std::move(sample));
            changed.notify_all();
        }
    }
};

FrameSampler::FrameSampler(VideoFrameReader reader, std::vector<double> times, double tolerance, int width, int height,
                           std::size_t ahead)
    : state_(std::make_unique<State>(std::move(reader), std::move(times), tolerance, width, height, ahead)) {
    state_->worker = std::thread([s = state_.get()] { s->run(); });
}

FrameSampler::~FrameSampler() {
    {
        std::lock_guard guard(state_->lock);
        state_->stopping = true;
    }
    state_->changed.notify_all();
    state_->worker.join();
}

std::optional<FrameSampler::Sample> FrameSampler::next() {
    State& s = *state_;
    std::unique_lock guard(s.lock);
    // Returns at once after the last instant; before that, the worker queues one sample per
    // instant, so the wait below ends once it catches up.
    if (s.handedOut == s.times.size()) return std::nullopt;
    s.changed.wait(guard, [&] { return !s.ready.empty(); });
    std::optional<Sample> sample(std::in_place);
    sample->image.swap(s.ready.front().image);
    sample->frameTime = s.ready.front().frameTime;
    s.ready.pop_front();
    ++s.handedOut;
    s.changed.notify_all();
    return sample;
}

}  // namespace orvane::media
