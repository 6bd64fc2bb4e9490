// Replies of the upload service: decoding and the plan check fail with an error, never a crash,
// and a plan that passes covers the file exactly.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "delivery/FrameUpload.h"
#include "platform/core/Error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace orvane;
    try {
        const auto envelope = FrameUpload::decodeEnvelope(std::string_view(reinterpret_cast<const char*>(data), size));
        FrameUpload::checkPlan(envelope.data, 1000);
        std::int64_t total = 0;
        for (const auto& part : envelope.data.upload_urls) total += part.size;
        if (total != 1000) __builtin_trap();
    } catch (const Error&) {
    }
    return 0;
}
