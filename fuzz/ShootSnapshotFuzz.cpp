// Any bytes as a shoot snapshot: the decoder either refuses them with orvane::Error or yields a shoot that
// writes and reads back equal to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "model/ShootSession.h"
#include "platform/core/Error.h"
#include "platform/core/RecordJson.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace orvane;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    ShootSession shoot;
    try {
        shoot = Json::decode<ShootSession>(text);
    } catch (const Error&) {
        return 0;
    }
    const ShootSession again = Json::decode<ShootSession>(Json::encode(shoot));
    if (!(again == shoot)) std::abort();
    return 0;
}
