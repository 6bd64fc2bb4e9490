#include "platform/host/Host.h"

#include "platform/core/Utf8.h"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <vector>

namespace orvane::Host {

std::string hostName() {
    // One byte more than we let the call fill, so the text always ends in NUL.
    std::array<char, 257> buffer{};
    if (::gethostname(buffer.data(), 256) != 0) return "localhost";
    return Utf8::repaired(buffer.data());
}

std::string loginName() {
    const uid_t uid = ::getuid();
    std::vector<char> scratch(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    int error;
    while ((error = ::getpwuid_r(uid, &entry, scratch.data(), scratch.size(), &found)) == ERANGE &&
           scratch.size() < (1u << 20))
        scratch.resize(scratch.size() * 2);
    if (error == 0 && found && found->pw_name) return Utf8::repaired(found->pw_name);
    return std::to_string(uid);
}

}  // namespace orvane::Host
