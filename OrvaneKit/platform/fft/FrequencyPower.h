#pragma once

#include <memory>
#include <span>

namespace orvane::fft {

// One real forward transform of a fixed length with its buffers, made once and reused. Use from one
// thread at a time; different objects may run on different threads.
class FrequencyPower {
public:
    // Nothing when `size` is not an even number from 2 to 2^24 or the transform cannot be planned.
    static std::unique_ptr<FrequencyPower> make(int size);
    ~FrequencyPower();
    FrequencyPower(const FrequencyPower&) = delete;
    FrequencyPower& operator=(const FrequencyPower&) = delete;

    int size() const noexcept { return size_; }
    // The `size` real inputs; they keep their values between transforms.
    std::span<float> input() noexcept;
    // Transforms the inputs and returns re² + im² of frequency bins 0 … size/2 − 1 (unnormalised).
    std::span<const float> transform() noexcept;

private:
    struct State;
    FrequencyPower(int size, std::unique_ptr<State> state);
    int size_;
    std::unique_ptr<State> state_;
};

}  // namespace orvane::fft
