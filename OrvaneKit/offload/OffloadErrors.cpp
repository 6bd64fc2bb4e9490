#include "offload/OffloadErrors.h"

namespace orvane::OffloadErrors {

Error posix(int errnum, std::string message) {
    return Error(posixDomain, errnum, std::move(message), std::nullopt, errnum);
}

Error posix(int errnum) { return Error::posix(errnum); }

Error posixAt(int errnum, std::string path) { return Error::posix(errnum, std::move(path)); }

Error offload(int code, std::string message) { return Error(offloadDomain, code, std::move(message)); }

// No sentence of their own: the text shown is the platform's standard description.
Error fileReadUnknown(std::string path) {
    return Error(fileDomain, Code::fileReadUnknown, "The file couldn\u2019t be opened.", std::move(path));
}

Error fileReadInvalidFileName(std::string path) { return Error::invalidFileName(std::move(path)); }

Error fileReadInapplicableStringEncoding(std::string path) {
    return Error(fileDomain, Code::fileReadInapplicableStringEncoding,
                 "The file couldn\u2019t be opened because the text encoding of its contents can\u2019t be determined.",
                 std::move(path));
}

}  // namespace orvane::OffloadErrors
