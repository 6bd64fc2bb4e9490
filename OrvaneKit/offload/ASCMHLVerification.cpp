#include "offload/ASCMHLWriter.h"

#include "offload/C4Identifier.h"
#include "offload/CardInventory.h"
#include "offload/OffloadErrors.h"
#include "offload/XXHash64.h"
#include "platform/core/Unicode.h"
#include "platform/core/Utf8.h"
#include "platform/fs/FileContents.h"
#include "platform/xml/XmlDocument.h"

#include <algorithm>
#include <charconv>
#include <set>

namespace orvane::ASCMHLWriter {

namespace {

constexpr std::int64_t hashChunkSize = 4194304;
// The platform's error for a file that is not text in the expected encoding.
constexpr int fileReadInapplicableStringEncoding = 261;

Error invalidManifest() {
    return Error(OffloadErrors::ascmhlDomain, OffloadErrors::Code::badReceipt,
                 "Incomplete or unsupported ASC MHL receipt.");
}

std::string readText(const std::filesystem::path& path) {
    std::string text = FileSystem::readContents(path);
    if (!Utf8::isValid(text))
        throw Error(OffloadErrors::fileDomain, fileReadInapplicableStringEncoding,
                    "The file \u201C" + path.filename().string() +
                        "\u201D couldn\u2019t be opened using text encoding Unicode (UTF-8).",
                    path.string());
    return text;
}

// A document type could declare entities; none may reach the parser.
XmlDocument parseReceipt(std::string_view text) {
    if (text.find("<!DOCTYPE") != std::string_view::npos) throw invalidManifest();
    return XmlDocument::parse(text);
}

std::vector<XmlElement> elements(std::string_view localName, const XmlElement& parent) {
    std::vector<XmlElement> found;
    for (const XmlElement& child : parent.childElements())
        if (child.localName() == localName) found.push_back(child);
    return found;
}

std::string firstChildText(std::string_view localName, const XmlElement& parent) {
    const auto found = elements(localName, parent);
    if (found.empty()) throw invalidManifest();
    return found.front().text();
}

// A decimal integer: an optional sign, then digits only, within 64 bits.
std::int64_t sequenceNumber(std::string_view text) {
    const bool negative = text.starts_with('-');
    if (negative || text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        throw invalidManifest();
    // Read with the sign so that the most negative value still fits.
    const std::string signedText = (negative ? "-" : "") + std::string(text);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(signedText.data(), signedText.data() + signedText.size(), value);
    if (error != std::errc() || end != signedText.data() + signedText.size()) throw invalidManifest();
    return value;
}

bool isHexDigest(std::string_view text) {
    return text.size() == 16 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

std::string lowered(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Offload staging, job markers and the litter operating systems leave behind.
bool notRollContent(const std::string& name) {
    return name.starts_with(".orvane-") || name.ends_with(".orvane-partial") ||
           OffloadEngine::ignoredSystemNames().contains(name) || name.starts_with("._");
}

// Every non-folder below the root that `listed` (composed forms) does not hold.
std::vector<std::string> unlistedFiles(const std::filesystem::path& root, const std::set<std::string>& listed) {
    namespace fs = std::filesystem;
    std::error_code failure;
    // An unreadable folder is skipped: extra files are a notice, never a reason to fail the check.
    fs::recursive_directory_iterator walk(root, fs::directory_options::skip_permission_denied, failure);
    std::vector<std::pair<std::string, std::string>> extra;
    for (; !failure && walk != fs::recursive_directory_iterator(); walk.increment(failure)) {
        const fs::directory_entry& item = *walk;
        const std::string name = item.path().filename().string();
        // The link itself, so that one whose target is gone is an item rather than an error.
        const bool isFolder = item.symlink_status(failure).type() == fs::file_type::directory;
        if (failure) break;
        if ((walk.depth() == 0 && name == "ascmhl") || notRollContent(name)) {
            if (isFolder) walk.disable_recursion_pending();
            continue;
        }
        if (isFolder) continue;
        const std::string relative = item.path().lexically_relative(root).generic_string();
        std::string key = Unicode::nfc(relative);
        if (!listed.contains(key)) extra.emplace_back(std::move(key), relative);
    }
    if (failure) throw Error::posix(failure.value(), root.string());
    std::sort(extra.begin(), extra.end());
    std::vector<std::string> paths;
    for (auto& [key, path] : extra) paths.push_back(std::move(path));
    return paths;
}

}  // namespace

std::vector<ChainItem> parseChain(const std::filesystem::path& chainFile) {
    std::error_code ignored;
    if (!std::filesystem::exists(chainFile, ignored)) return {};
    return parseChainText(readText(chainFile));
}

std::vector<ChainItem> parseChainText(std::string_view text) {
    const XmlDocument document = parseReceipt(text);
    const auto root = document.root();
    if (!root || root->localName() != "ascmhldirectory") throw invalidManifest();

    std::vector<ChainItem> items;
    for (const XmlElement& hashlist : root->childElements()) {
        if (hashlist.localName() != "hashlist") throw invalidManifest();
        const auto number = hashlist.attribute("sequencenr");
        if (!number || number->empty()) throw invalidManifest();
        const std::int64_t sequenceNr = sequenceNumber(*number);
        std::string path = firstChildText("path", hashlist);
        if (path.find('/') != std::string::npos) throw invalidManifest();
        items.push_back({.sequenceNr = sequenceNr, .path = std::move(path), .c4 = firstChildText("c4", hashlist)});
    }
    if (items.empty()) throw invalidManifest();

    std::vector<std::int64_t> numbers;
    for (const ChainItem& item : items) numbers.push_back(item.sequenceNr);
    std::sort(numbers.begin(), numbers.end());
    for (std::size_t i = 0; i < numbers.size(); ++i)
        if (numbers[i] != static_cast<std::int64_t>(i) + 1) throw invalidManifest();
    return items;
}

std::vector<std::pair<std::string, std::string>> parseManifestHashes(std::string_view text) {
    const XmlDocument document = parseReceipt(text);
    const auto root = document.root();
    if (!root || root->localName() != "hashlist") throw invalidManifest();
    const auto hashesElements = elements("hashes", *root);
    if (hashesElements.size() != 1) throw invalidManifest();
    const auto hashes = hashesElements.front().childElements();
    if (hashes.empty()) throw invalidManifest();

    std::vector<std::pair<std::string, std::string>> result;
    std::set<std::string> seen;
    for (const XmlElement& hash : hashes) {
        if (hash.localName() != "hash") throw invalidManifest();
        std::string path = firstChildText("path", hash);
        if (!seen.insert(Unicode::nfc(path)).second) throw invalidManifest();
        std::string digest = firstChildText("xxh64", hash);
        if (!isHexDigest(digest)) throw invalidManifest();
        result.emplace_back(std::move(path), std::move(digest));
    }
    return result;
}

std::filesystem::path containedFile(std::string_view relativePath, const std::filesystem::path& base) {
    namespace fs = std::filesystem;
    if (relativePath.empty() || relativePath.front() == '/' || relativePath.find('\0') != std::string_view::npos)
        throw invalidManifest();
    for (const auto& component : fs::path(relativePath))
        if (component == "..") throw invalidManifest();

    std::error_code failure;
    const fs::path resolvedBase = fs::weakly_canonical(base, failure);
    if (failure) throw Error::posix(failure.value(), base.string());
    const fs::path candidate = fs::weakly_canonical(resolvedBase / fs::path(relativePath), failure);
    // A path that cannot even be resolved (a link loop, a name too long) is no path into the roll.
    if (failure) throw invalidManifest();
    const std::string prefix = resolvedBase.string() + "/";
    if (!candidate.string().starts_with(prefix)) throw invalidManifest();
    return candidate;
}

VerificationReport verifyHistory(const std::filesystem::path& root) {
    const std::filesystem::path history = root / "ascmhl";
    const std::vector<ChainItem> chain = parseChain(history / "ascmhl_chain.xml");
    if (chain.empty())
        throw Error(OffloadErrors::ascmhlDomain, OffloadErrors::Code::noChain,
                    "No ASC MHL chain found at " + history.string() + ".");

    const ChainItem* newest = &chain.front();
    for (const ChainItem& item : chain)
        if (item.sequenceNr > newest->sequenceNr) newest = &item;

    VerificationReport report;
    for (const ChainItem& item : chain) {
        const std::filesystem::path url = containedFile(item.path, history);
        std::string bytes;
        try {
            bytes = FileSystem::readContents(url);
        } catch (const Error&) {
            // An older manifest that is gone breaks the chain; the newest one is read again below.
            report.chainIntact = false;
            break;
        }
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
        if (C4Identifier::id({data, bytes.size()}) != item.c4) {
            report.chainIntact = false;
            break;
        }
    }

    report.manifestURL = containedFile(newest->path, history);
    const auto hashes = parseManifestHashes(readText(report.manifestURL));
    std::set<std::string> listed;
    for (const auto& [path, expected] : hashes) {
        const std::filesystem::path url = containedFile(path, root);
        listed.insert(Unicode::nfc(path));
        report.expectedHashes[path] = lowered(expected);
        std::error_code ignored;
        if (!std::filesystem::exists(url, ignored)) {
            report.missingPaths.push_back(path);
            continue;
        }
        const auto computed = XXHash64::hashFileBypassingCache(url, hashChunkSize, [] { return false; });
        if (lowered(computed.xxh64) == lowered(expected))
            ++report.verifiedCount;
        else
            report.mismatchedPaths.push_back(path);
    }
    report.extraPaths = unlistedFiles(root, listed);
    return report;
}

}  // namespace orvane::ASCMHLWriter
