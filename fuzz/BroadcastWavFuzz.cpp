// Any bytes as a recorder's WAVE file: the chunk walk ends with a start or nothing, and a start it
// reports has a sample rate.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/media/BroadcastWav.h"
#include "platform/media/ByteSource.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace orvane;
    const media::MemoryByteSource source(std::span(data, size));
    const auto start = media::readBroadcastWavStart(source);
    if (start && start->sampleRate == 0) std::abort();
    return 0;
}
