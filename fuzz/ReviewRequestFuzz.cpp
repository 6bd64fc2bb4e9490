// Bytes from the local network: the request reader and the router must answer or wait, never crash.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "delivery/ByteRange.h"
#include "delivery/HttpRequestReader.h"
#include "delivery/ReviewRoutes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace orvane;
    // These are built once per process and shared by every run: one clip id mapped to its review
    // item, and a path prefix made of that id twice.
    static const Uuid clip = *Uuid::parse("0E0B2A4C-5D7F-4A1B-8C3D-9E8F7A6B5C4D");
    static const std::unordered_map<Uuid, DirectorReviewItem> items = {{clip, {clip, "A001C001.mov", 12.5}}};
    static const std::string prefix = "/0E0B2A4C-5D7F-4A1B-8C3D-9E8F7A6B5C4D0E0B2A4C-5D7F-4A1B-8C3D-9E8F7A6B5C4D/";
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // Longer input is skipped, since the reader would refuse it before parsing.
    if (bytes.size() > HttpRequestReader::maxBufferedBytes) return 0;
    const auto outcome = HttpRequestReader::read(bytes);
    // Partial or refused requests mean waiting or an error answer, so nothing is routed.
    if (outcome.status != HttpRequestReader::Status::complete) return 0;
    const auto answer = ReviewRoutes::route(outcome.request, {prefix, items, "[]"});
    if (const auto* media = std::get_if<ReviewRoutes::Media>(&answer); media && media->range) {
        // Each Range header is tried on a one-byte file, a 1000-byte file and the largest 64-bit
        // size, where a range end of size - 1 must not wrap.
        for (const std::uint64_t fileSize : {std::uint64_t{1}, std::uint64_t{1000}, ~std::uint64_t{0}}) {
            const auto range = ByteRange::parse(*media->range, fileSize);
            if (range && (range->start > range->end || range->end >= fileSize)) __builtin_trap();
        }
    }
    return 0;
}
