#include "offload/OffloadJob.h"

#include "offload/OffloadErrors.h"

namespace orvane {

Error OffloadJob::failure(std::string message) {
    return OffloadErrors::offload(OffloadErrors::Code::failure, std::move(message));
}

}  // namespace orvane
