#pragma once

#include <optional>
#include <utility>

namespace orvane::ui {

// What a screen last built its rows from, so that a refresh with the same data leaves them alone
// (and keeps the widget under the pointer).
template <class T>
class LastShown {
public:
    // Whether `now` differs from what was shown, always so the first time; `now` is kept as shown.
    bool changed(const T& now) {
        if (shown_ && *shown_ == now) return false;
        shown_ = now;
        return true;
    }

private:
    std::optional<T> shown_;
};

}  // namespace orvane::ui
