// Journal records are read back from disk after crashes and from folders anyone can write to;
// decoding must fail cleanly on any bytes, and whatever decodes must survive a round trip.

#include "offload/OffloadJob.h"
#include "platform/core/RecordJson.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

template <class R>
void roundTrip(std::string_view text) {
    R record;
    try {
        record = orvane::Json::decode<R>(text);
    } catch (const orvane::Error&) {
        return;
    }
    const std::string again = orvane::Json::encode(record);
    if (!(orvane::Json::decode<R>(again) == record)) std::abort();
    if (orvane::Json::encode(orvane::Json::decode<R>(again)) != again) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    roundTrip<orvane::OffloadJob>(text);
    roundTrip<orvane::OffloadJob::Roll>(text);
    return 0;
}
