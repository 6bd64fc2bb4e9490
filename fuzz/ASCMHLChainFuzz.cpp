#include "offload/ASCMHLWriter.h"
#include "platform/core/Error.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// Any chain text gives items or an orvane::Error; what it gives, the writer can write back.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const auto items = orvane::ASCMHLWriter::parseChainText({reinterpret_cast<const char*>(data), size});
        const auto again = orvane::ASCMHLWriter::parseChainText(orvane::ASCMHLWriter::buildChainXML(items));
        if (again.size() != items.size()) __builtin_trap();
    } catch (const orvane::Error&) {
    }
    return 0;
}
