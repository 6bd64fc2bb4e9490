#include "offload/OffloadErrors.h"

#include <string_view>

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
                 "The file \u201C" + path +
                     "\u201D couldn\u2019t be opened because the text encoding of its contents can\u2019t be determined.",
                 path);
}

Error naming(const Error& error) {
    const auto& path = error.path();
    if (!path || path->empty() || error.message().find(*path) != std::string::npos) return error;
    std::string_view said = error.message();
    while (!said.empty() && (said.back() == '.' || said.back() == ' ')) said.remove_suffix(1);
    std::string sentence = *path;
    if (!said.empty()) sentence += ": " + std::string(said);
    return Error(error.domain(), error.code(), sentence + ".", path, error.errnum());
}

}  // namespace orvane::OffloadErrors
