// Any bytes as a movie for the timecode-track reader: it visits samples or refuses the structure with
// orvane::Error, never reading outside the bytes it was given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/core/Error.h"
#include "platform/media/ByteSource.h"
#include "platform/media/IsoBmffTimecode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace orvane;
    const media::MemoryByteSource source(std::span(data, size));
    try {
        std::size_t visited = 0;
        media::visitFirstTimecodeTrack(source, [&](const media::TimecodeSample& sample) {
            if (sample.headSize > sample.head.size()) std::abort();
            return ++visited > 10'000;
        });
    } catch (const Error&) {
    }
    return 0;
}
