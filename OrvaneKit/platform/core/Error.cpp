#include "platform/core/Error.h"

#include <cstring>

namespace orvane {

Error Error::posix(int errnum, std::optional<std::string> path) {
    char buffer[256];
    // GNU strerror_r returns the text, which may or may not live in the buffer.
    const char* text = strerror_r(errnum, buffer, sizeof buffer);
    return Error("Orvane.POSIX", errnum, text, std::move(path), errnum);
}

Error Error::failure(std::string message) { return Error("Orvane.Offload", 8, std::move(message)); }

std::string Error::messageOf(const std::exception& error) {
    if (const auto* known = dynamic_cast<const Error*>(&error)) return known->message();
    return error.what();
}

Error Error::invalidFileName(std::string path) {
    return Error("Orvane.File", 258, "The file name is invalid.", std::move(path));
}

}  // namespace orvane
