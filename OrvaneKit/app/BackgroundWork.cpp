#include "app/BackgroundWork.h"

#include <algorithm>

namespace orvane::app {

void BackgroundWork::Poster::operator()(std::function<void()> work) const {
    // Held while posting, so `stop` cannot return between the check and the post.
    std::lock_guard lock(gate_->mutex);
    if (gate_->ui) gate_->ui->post(std::move(work));
}

BackgroundWork::BackgroundWork(UiDispatcher& ui) : gate_(std::make_shared<Poster::Gate>()) { gate_->ui = &ui; }

BackgroundWork::~BackgroundWork() { stop(); }

void BackgroundWork::start(std::function<void()> job) {
    joinFinished();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([job = std::move(job), finished]() mutable {
        job();
        job = nullptr;  // what the job holds is released on its own thread, before it counts as done
        finished->store(true);
    });
    workers_.push_back({std::move(thread), std::move(finished)});
}

void BackgroundWork::stop() {
    {
        std::lock_guard lock(gate_->mutex);
        gate_->ui = nullptr;
    }
    for (auto& worker : workers_)
        if (worker.thread.joinable()) worker.thread.join();
    workers_.clear();
}

void BackgroundWork::joinFinished() {
    std::erase_if(workers_, [](Worker& worker) {
        if (!worker.finished->load()) return false;
        worker.thread.join();
        return true;
    });
}

}  // namespace orvane::app
