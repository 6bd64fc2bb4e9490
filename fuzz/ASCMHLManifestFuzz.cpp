#include "offload/ASCMHLWriter.h"
#include "platform/core/Error.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// Any manifest text gives pairs or an orvane::Error, nothing else.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        orvane::ASCMHLWriter::parseManifestHashes({reinterpret_cast<const char*>(data), size});
    } catch (const orvane::Error&) {
    }
    return 0;
}
