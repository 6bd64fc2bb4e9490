/*
 * Wraps one single-precision FFTW real-to-complex plan of fixed length. make checks the size,
 * allocates FFTW's aligned buffers, plans under a process-wide mutex and zeroes the input.
 * transform runs the plan and stores each bin's squared magnitude in a reused vector. State's
 * destructor destroys the plan under the same mutex and frees the buffers.
 */
#include "platform/fft/FrequencyPower.h"

#include <fftw3.h>

#include <mutex>
#include <vector>

namespace orvane::fft {

namespace {
// FFTW's planner is not thread-safe; executing a finished plan is.
std::mutex& plannerLock() {
    static std::mutex lock;
    return lock;
}
}  // namespace

struct FrequencyPower::State {
    float* in = nullptr;
    fftwf_complex* out = nullptr;
    fftwf_plan plan = nullptr;
    std::vector<float> power;

    ~State() {
        // fftwf_destroy_plan is not thread-safe either, so it takes the planner lock too.
        std::lock_guard guard(plannerLock());
        if (plan) fftwf_destroy_plan(plan);
        fftwf_free(in);
        fftwf_free(out);
    }
};

std::unique_ptr<FrequencyPower> FrequencyPower::make(int size) {
    // The size must be even and between 2 and 2^24, which is 16,777,216.
    if (size < 2 || size > (1 << 24) || size % 2 != 0) return nullptr;
    auto state = std::make_unique<State>();
    // state is declared before guard, so on an early return the lock is released before State's
    // destructor takes it again.
    std::lock_guard guard(plannerLock());
    state->in = fftwf_alloc_real(static_cast<std::size_t>(size));
    // A real-to-complex transform of n samples yields n/2 + 1 complex bins, numbered 0 to n/2.
    state->out = fftwf_alloc_complex(static_cast<std::size_t>(size / 2 + 1));
    if (!state->in || !state->out) return nullptr;
    state->plan = fftwf_plan_dft_r2c_1d(size, state->in, state->out, FFTW_ESTIMATE);
    if (!state->plan) return nullptr;
    for (int i = 0; i < size; ++i) state->in[i] = 0;
    // Only size/2 bins are kept, which drops bin n/2. Example: size 8 fills 5 output bins and
    // keeps 4 powers.
    state->power.assign(static_cast<std::size_t>(size / 2), 0.0f);
    return std::unique_ptr<FrequencyPower>(new FrequencyPower(size, std::move(state)));
}

FrequencyPower::FrequencyPower(int size, std::unique_ptr<State> state) : size_(size), state_(std::move(state)) {}
FrequencyPower::~FrequencyPower() = default;

std::span<float> FrequencyPower::input() noexcept { return {state_->in, static_cast<std::size_t>(size_)}; }

std::span<const float> FrequencyPower::transform() noexcept {
    // The r2c plan leaves the input untouched.
    fftwf_execute(state_->plan);
    for (std::size_t k = 0; k < state_->power.size(); ++k) {
        const float re = state_->out[k][0];
        const float im = state_->out[k][1];
        // Example: re 3 and im 4 give a power of 25.
        state_->power[k] = re * re + im * im;
    }
    return state_->power;
}

}  // namespace orvane::fft
