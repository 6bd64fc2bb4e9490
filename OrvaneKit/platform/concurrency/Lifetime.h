#pragma once

#include <memory>

namespace orvane {

// Lets work that may outlive its owner (a detached thread, a queued callback, an observer) find out,
// on the owner's thread, whether the owner still lives. The owner holds the `Lifetime`; work keeps
// a `Watch`. Ending the lifetime, or destroying it, makes every watch find nothing.
template <class Owner>
class Lifetime {
public:
    explicit Lifetime(Owner* owner) : self_(std::make_shared<Owner*>(owner)) {}
    ~Lifetime() { end(); }
    Lifetime(const Lifetime&) = delete;
    Lifetime& operator=(const Lifetime&) = delete;

    void end() noexcept {
        if (!self_) return;
        *self_ = nullptr;
        self_.reset();
    }

    class Watch {
    public:
        // The owner, or null once its lifetime ended. Read it on the thread that ends the lifetime.
        Owner* get() const noexcept {
            const auto self = self_.lock();
            return self ? *self : nullptr;
        }
        // Whether the lifetime ended; unlike `get`, safe to ask from any thread.
        bool ended() const noexcept { return self_.expired(); }

    private:
        friend class Lifetime;
        explicit Watch(std::weak_ptr<Owner*> self) : self_(std::move(self)) {}
        std::weak_ptr<Owner*> self_;
    };

    Watch watch() const { return Watch{self_}; }

private:
    std::shared_ptr<Owner*> self_;
};

}  // namespace orvane
