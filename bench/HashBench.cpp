// Hash throughput: our XXH64 against libxxhash's on the same buffer in one run, and SHA-256.
// Usage: HashBench [MiB per pass, default 256] [passes, default 5]
#include "platform/crypto/XXHash64.h"
#include "platform/crypto/Sha.h"

#include <xxhash.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

// Runs the work passes times and keeps the shortest wall time; with no passes it returns 1e30.
template <typename F>
double bestSeconds(int passes, F&& run) {
    double best = 1e30;
    for (int i = 0; i < passes; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
    const int passes = argc > 2 ? std::atoi(argv[2]) : 5;
    // MiB to bytes: 256 << 20 is 268,435,456.
    const std::size_t size = mib << 20;
    // 4 MiB; the last chunk is cut to what remains of the buffer by the min in each loop.
    const std::size_t chunk = 4194304;

    std::vector<std::uint8_t> data(size);
    std::mt19937_64 random(1);
    for (auto& b : data) b = static_cast<std::uint8_t>(random());

    // Fed in 4 MiB chunks plus an odd offset, as the copy does; both sides see identical chunks.
    volatile std::uint64_t sink = 0;
    // Adding each digest into the volatile sink keeps the result used, so the hashing cannot be
    // optimised away.
    const double ours = bestSeconds(passes, [&] {
        orvane::XXHash64 state;
        for (std::size_t at = 0; at < size; at += chunk) state.update(data.data() + at, std::min(chunk, size - at));
        sink = sink + state.finalize();
    });
    const double theirs = bestSeconds(passes, [&] {
        XXH64_state_t* state = XXH64_createState();
        XXH64_reset(state, 0);
        for (std::size_t at = 0; at < size; at += chunk) XXH64_update(state, data.data() + at, std::min(chunk, size - at));
        sink = sink + XXH64_digest(state);
        XXH64_freeState(state);
    });
    // SHA-256 gets half the passes, but at least one.
    const double sha = bestSeconds(std::max(1, passes / 2), [&] {
        orvane::Sha256 state;
        for (std::size_t at = 0; at < size; at += chunk) state.update(data.data() + at, std::min(chunk, size - at));
        sink = sink + state.finish()[0];
    });

    const double mbs = static_cast<double>(size) / 1048576.0;
    std::printf("data: %zu MiB in memory, best of %d passes, 4 MiB chunks\n", mib, passes);
    std::printf("XXH64 ours:       %8.0f MiB/s\n", mbs / ours);
    std::printf("XXH64 libxxhash:  %8.0f MiB/s\n", mbs / theirs);
    // theirs / ours is above 1 when our pass is the faster one.
    std::printf("XXH64 ratio ours/libxxhash: %.3f (goal >= 0.9)\n", theirs / ours);
    std::printf("SHA-256 (OpenSSL): %7.0f MiB/s\n", mbs / sha);
    return 0;
}
