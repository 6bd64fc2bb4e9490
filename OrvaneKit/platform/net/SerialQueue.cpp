#include "platform/net/SerialQueue.h"

#include "platform/net/SerialQueueImpl.h"

namespace orvane::Net {

std::shared_ptr<SerialQueue> SerialQueue::create(std::string label) {
    std::shared_ptr<SerialQueue> queue(new SerialQueue(std::move(label)));
    Impl& impl = *queue->impl_;
    impl.thread = std::thread([&impl] {
        for (;;) {
            try {
                impl.io.run();
                return;
            } catch (...) {
                // A job that throws must not take the queue down with it.
            }
        }
    });
    return queue;
}

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)), impl_(std::make_unique<Impl>()) {}

SerialQueue::~SerialQueue() {
    impl_->work.reset();
    impl_->io.stop();
    if (impl_->thread.joinable()) {
        // The last owner may be a job on the queue itself, which cannot wait for its own thread.
        // Its io_context is kept (leaked) rather than freed under the running thread.
        if (impl_->thread.get_id() == std::this_thread::get_id()) {
            impl_->thread.detach();
            (void)impl_.release();
            return;
        }
        impl_->thread.join();
    }
}

bool SerialQueue::isCurrent() const noexcept { return impl_->thread.get_id() == std::this_thread::get_id(); }

void SerialQueue::post(std::function<void()> job) { asio::post(impl_->io, std::move(job)); }

namespace {

class AsioTimer final : public SerialQueue::Timer, public std::enable_shared_from_this<AsioTimer> {
public:
    explicit AsioTimer(asio::io_context& io) : timer_(io) {}
    void start(std::chrono::steady_clock::duration delay, std::function<void()> job) {
        timer_.expires_after(delay);
        timer_.async_wait([self = shared_from_this(), job = std::move(job)](const asio::error_code& error) {
            if (!error && !self->cancelled_) job();
        });
    }
    void cancel() override {
        cancelled_ = true;
        timer_.cancel();
    }

private:
    asio::steady_timer timer_;
    bool cancelled_ = false;
};

}  // namespace

std::shared_ptr<SerialQueue::Timer> SerialQueue::after(std::chrono::steady_clock::duration delay,
                                                       std::function<void()> job) {
    auto timer = std::make_shared<AsioTimer>(impl_->io);
    timer->start(delay, std::move(job));
    return timer;
}

}  // namespace orvane::Net
