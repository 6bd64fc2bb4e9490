// Any bytes as a backup's "Catalog.json": the reader either refuses them with orvane::Error or yields an
// index that writes and reads back equal to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "catalog/CatalogArchive.h"
#include "platform/core/Error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace orvane;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CatalogArchive::Index index;
    try {
        index = CatalogArchive::readIndex(text);
    } catch (const Error&) {
        return 0;
    }
    if (!(CatalogArchive::readIndex(CatalogArchive::writeIndex(index)) == index)) std::abort();
    return 0;
}
