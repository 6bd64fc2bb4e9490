#include "offload/RollHistory.h"

#include "offload/ASCMHLWriter.h"
#include "offload/ByteSizes.h"
#include "offload/C4Identifier.h"
#include "platform/core/Error.h"
#include "platform/core/Utf8.h"

#include <cerrno>
#include <exception>

namespace orvane::OffloadEngine {

namespace {

// A file of the history missing, a link or a folder in its place, or a name no file can have is
// the history's own fault; any other refusal is the drive's.
bool saysSomethingOfTheHistory(const Error& error) {
    const auto errnum = error.errnum();
    return !errnum || *errnum == ENOENT || *errnum == ELOOP || *errnum == ENOTDIR || *errnum == ENAMETOOLONG;
}

}  // namespace

bool soundHistory(const HeldFolder& roll) {
    // Chains list a few lines per generation; manifests about two hundred bytes per file.
    constexpr std::size_t chainLimit = 64 * mebibyte;
    constexpr std::size_t manifestLimit = 512 * mebibyte;
    try {
        const HeldFolder history = roll.below(ASCMHLWriter::historyFolderName);
        if (!history.isOpen()) throw Error::posix(errno, history.path().string());
        const std::string chain = history.readSmallFile("ascmhl_chain.xml", chainLimit);
        if (!Utf8::isValid(chain)) return false;
        for (const auto& item : ASCMHLWriter::parseChainText(chain)) {
            const std::string manifest = history.readSmallFile(item.path, manifestLimit);
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(manifest.data());
            if (C4Identifier::id({bytes, manifest.size()}) != item.c4) return false;
        }
        return true;
    } catch (const Error& error) {
        if (!saysSomethingOfTheHistory(error)) throw;
        return false;
    } catch (const std::exception&) {
        // The chain's text is no chain.
        return false;
    }
}

bool continuesHistory(const HeldFolder& roll, const std::vector<std::string>& cardPaths) {
    const std::string folder = std::string(ASCMHLWriter::historyFolderName) + "/";
    bool chain = false, manifests = false;
    for (const std::string& path : cardPaths) {
        if (path == rollChainPath) chain = true;
        else if (path.starts_with(folder) && path.ends_with(".mhl") && path.find('/', folder.size()) == std::string::npos)
            manifests = true;
    }
    if (chain) return soundHistory(roll);
    return !manifests;
}

}  // namespace orvane::OffloadEngine
