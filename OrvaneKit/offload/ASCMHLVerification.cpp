#include "offload/ASCMHLWriter.h"
#include "offload/ByteSizes.h"

#include "platform/core/AsciiText.h"
#include "offload/C4Identifier.h"
#include "offload/CardInventory.h"
#include "offload/OffloadErrors.h"
#include "platform/crypto/XXHash64.h"
#include "platform/core/Unicode.h"
#include "platform/core/Utf8.h"
#include "platform/fs/PathContainment.h"
#include "platform/fs/StagingFile.h"
#include "platform/fs/StoredFile.h"
#include "platform/xml/XmlTree.h"

#include <algorithm>
#include <charconv>
#include <set>

#include <sys/stat.h>

namespace orvane::ASCMHLWriter {

namespace {

// The platform's error for a file that is not text in the expected encoding.
constexpr int fileReadInapplicableStringEncoding = 261;
// Far beyond any chain or manifest of a real roll (a manifest line is about 300 bytes); a file
// larger than this in a history folder is not a receipt.
constexpr std::size_t chainLimit = 64u << 20;
constexpr std::size_t manifestLimit = 512u << 20;

Error invalidManifest() {
    return Error(OffloadErrors::ascmhlDomain, OffloadErrors::Code::badReceipt,
                 "Incomplete or unsupported ASC MHL receipt.");
}

std::string readText(const std::filesystem::path& path, std::size_t limit, FileSystem::FinalLink link) {
    std::string text = FileSystem::readStoredFile(path, limit, link);
    if (!Utf8::isValid(text))
        throw Error(OffloadErrors::fileDomain, fileReadInapplicableStringEncoding,
                    "The file \u201C" + path.filename().string() +
                        "\u201D couldn\u2019t be opened using text encoding Unicode (UTF-8).",
                    path.string());
    return text;
}

using XmlElement = XmlTree::Element;

// A document type could declare entities; none may reach the parser.
XmlTree parseReceipt(std::string_view text) {
    if (text.find("<!DOCTYPE") != std::string_view::npos) throw invalidManifest();
    return XmlTree::parse(text);
}

std::vector<XmlElement> elements(std::string_view localName, const XmlElement& parent) {
    std::vector<XmlElement> found;
    for (const XmlElement& child : parent.childElements())
        if (child.localName() == localName) found.push_back(child);
    return found;
}

std::string firstChildText(std::string_view localName, const XmlElement& parent) {
    const auto found = parent.firstChild(localName);
    if (!found) throw invalidManifest();
    return found->text();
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

// The checks of containedFile that need no file system: a path that passes may still be refused
// once resolved.
void checkRelativePath(std::string_view relativePath) {
    if (relativePath.empty() || relativePath.front() == '/' || relativePath.find('\0') != std::string_view::npos)
        throw invalidManifest();
    for (const auto& component : std::filesystem::path(relativePath))
        if (component == "..") throw invalidManifest();
}

// containedFile for every file of a manifest: the base is resolved once and each folder once, so
// that a file which is not a link costs one lstat instead of a readlink for every component.
class ContainedFiles {
public:
    explicit ContainedFiles(std::filesystem::path base) : base_(std::move(base)) {}

    std::filesystem::path operator()(std::string_view relativePath) {
        namespace fs = std::filesystem;
        checkRelativePath(relativePath);
        if (!resolvedBase_) resolvedBase_ = FileSystem::resolved(base_);
        const std::size_t slash = relativePath.rfind('/');
        const std::string_view name = slash == std::string_view::npos ? relativePath : relativePath.substr(slash + 1);
        if (name.empty() || name == "." || name == "..") return containedFile(relativePath, base_);
        try {
            const fs::path candidate = folder(slash == std::string_view::npos ? "" : relativePath.substr(0, slash)) / name;
            struct stat info {};
            // A link, or a name that cannot be looked at, is resolved the whole way as before.
            if (::lstat(candidate.c_str(), &info) == 0 ? S_ISLNK(info.st_mode) : (errno != ENOENT && errno != ENOTDIR))
                return containedFile(relativePath, base_);
            if (!FileSystem::isWithin(candidate, *resolvedBase_)) throw invalidManifest();
            return candidate;
        } catch (const Error& error) {
            if (error.domain() == OffloadErrors::ascmhlDomain) throw;
            throw invalidManifest();
        }
    }

    // Whether a folder on the way to the file is a link that leads out of the roll: the file is then
    // not in the roll, and nothing beyond the link is read. A path refused as such, or one whose
    // folder cannot be resolved, is left to the call above.
    bool beyondALinkOut(std::string_view relativePath) {
        checkRelativePath(relativePath);
        if (!resolvedBase_) resolvedBase_ = FileSystem::resolved(base_);
        const std::size_t slash = relativePath.rfind('/');
        if (slash == std::string_view::npos) return false;
        try {
            return !FileSystem::isWithin(folder(relativePath.substr(0, slash)), *resolvedBase_,
                                         FileSystem::Containment::sameOrInside);
        } catch (const Error&) {
            return false;
        }
    }

private:
    // A folder of the roll, links resolved, standardized.
    const std::filesystem::path& folder(std::string_view relative) {
        if (relative.empty()) return *resolvedBase_;
        const auto known = folders_.find(relative);
        if (known != folders_.end()) return known->second;
        std::filesystem::path resolved = FileSystem::resolved(*resolvedBase_ / std::filesystem::path(relative));
        return folders_.emplace(std::string(relative), std::move(resolved)).first->second;
    }

    std::filesystem::path base_;
    std::optional<std::filesystem::path> resolvedBase_;
    std::map<std::string, std::filesystem::path, std::less<>> folders_;
};

// The roll's history folder; a link or a file in its place is refused, so that nothing is read
// from or written to somewhere else.
std::filesystem::path historyFolder(const std::filesystem::path& root, bool& exists) {
    const std::filesystem::path history = root / "ascmhl";
    exists = FileSystem::realFolderExists(history);
    return history;
}

// Offload staging, job markers and the litter operating systems leave behind.
bool notRollContent(const std::string& name) {
    return name.starts_with(".orvane-") || name.ends_with(".orvane-partial") ||
           FileSystem::StagingFile::isStagingName(name) || OffloadEngine::ignoredSystemNames().contains(name) ||
           name.starts_with("._");
}

// What the count of files the history does not list passes over. A file staged beside its target
// for a rename and left there (by a repair that was stopped) is not: the reference tool counts it.
bool passedOver(const std::string& name, bool isFolder) {
    return notRollContent(name) && (isFolder || !FileSystem::StagingFile::isStagingName(name));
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
        // The link itself, so that one whose target is gone is an item rather than an error. The
        // type the folder listing gave is used where it has one.
        const bool isFolder = !item.is_symlink(failure) && !failure && item.is_directory(failure);
        if (failure) break;
        // Every history folder, the roll's own and nested ones, is the record, not content.
        if ((isFolder && name == "ascmhl") || passedOver(name, isFolder)) {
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


bool isHex(std::string_view text, std::size_t length) {
    return text.size() == length && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

bool isC4(std::string_view text) {
    static constexpr std::string_view digits = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
    return text.size() == 90 && text.starts_with("c4") &&
           std::all_of(text.begin() + 2, text.end(), [](char c) { return digits.find(c) != std::string_view::npos; });
}

bool wellFormed(HashFormat format, std::string_view text) {
    switch (format) {
        case HashFormat::md5: return isHex(text, 32);
        case HashFormat::sha1: return isHex(text, 40);
        case HashFormat::c4: return isC4(text);
        case HashFormat::xxh64:
        case HashFormat::xxh3: return isHex(text, 16);
        case HashFormat::xxh128: return isHex(text, 32);
    }
    return false;
}

std::string comparable(HashFormat format, std::string_view text) {
    return format == HashFormat::c4 ? std::string(text) : Ascii::lowercased(text);
}

// The children of a manifest's one <hashes> element.
std::vector<XmlElement> manifestHashes(const XmlTree& document) {
    const auto root = document.root();
    if (!root || root->localName() != "hashlist") throw invalidManifest();
    const auto hashesElements = elements("hashes", *root);
    if (hashesElements.size() != 1) throw invalidManifest();
    return hashesElements.front().childElements();
}

// One file of a manifest in every format it records.
struct EvidenceRecord {
    std::string path;
    std::map<HashFormat, std::string> digests;
    bool failed = false;
    // The record also carries a digest of a kind this build does not compute.
    bool otherFormat = false;
};

// A manifest read for its records: a hash element must carry at least one digest, and every
// digest of a format this build computes must be well formed. Other children but the paths are
// digests of kinds this build does not compute. Verifying, they are allowed and an empty list of
// hashes is refused; as evidence, they are refused. `folders`, when given, is told the path of
// every folder the manifest lists (other tools record each folder's hashes), the root's aside.
std::vector<EvidenceRecord> parseManifestEvidence(std::string_view text, bool verifying = false,
                                                  std::vector<std::string>* folders = nullptr) {
    const XmlTree document = parseReceipt(text);
    const auto hashes = manifestHashes(document);
    if (verifying && hashes.empty()) throw invalidManifest();

    std::vector<EvidenceRecord> result;
    std::set<std::string> seen;
    for (const XmlElement& hash : hashes) {
        if (hash.localName() == "directoryhash") {
            // Its content and structure hashes prove nothing about a single file; the folder's
            // being there is what a roll can lack.
            const auto path = hash.firstChild("path");
            if (folders && path && !path->text().empty() && path->text() != ".") folders->push_back(path->text());
            continue;
        }
        if (hash.localName() != "hash") throw invalidManifest();
        EvidenceRecord record{.path = firstChildText("path", hash), .digests = {}};
        if (!seen.insert(Unicode::nfc(record.path)).second) throw invalidManifest();
        for (const XmlElement& child : hash.childElements()) {
            const std::string_view name = child.localName();
            if (name == "path" || name == "previousPath") continue;
            record.failed = record.failed || child.attribute("action").value_or("") == "failed";
            const auto format = hashFormatNamed(name);
            if (!format) {
                if (!verifying) throw invalidManifest();
                record.otherFormat = true;
                continue;
            }
            const std::string digest = child.text();
            if (!wellFormed(*format, digest) || record.digests.contains(*format)) throw invalidManifest();
            record.digests.emplace(*format, comparable(*format, digest));
        }
        if (record.digests.empty() && !record.otherFormat) throw invalidManifest();
        result.push_back(std::move(record));
    }
    return result;
}

struct Generation {
    std::int64_t sequenceNr;
    std::vector<EvidenceRecord> records;
    std::vector<std::string> folders{};
};

// The manifests of the chain that are intact by their C4 IDs, parsed; the newest is left out.
// `chainIntact` turns false for one that cannot be read or does not match. A manifest that the
// chain lists twice, under two names or through a link, is refused: its bytes would be read and
// proved again for every listing.
std::vector<Generation> intactGenerations(const std::vector<ChainItem>& chain, const std::filesystem::path& history,
                                          const ChainItem& newest, bool& chainIntact,
                                          std::optional<std::string>& newestBytes) {
    std::vector<Generation> generations;
    std::set<std::filesystem::path> manifests;
    for (const ChainItem& item : chain) {
        const std::filesystem::path url = containedFile(item.path, history);
        if (!manifests.insert(url).second) throw invalidManifest();
        std::string bytes;
        try {
            bytes = FileSystem::readStoredFile(url, manifestLimit, FileSystem::FinalLink::follow);
        } catch (const Error&) {
            chainIntact = false;
            continue;
        }
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
        const bool intact = C4Identifier::id({data, bytes.size()}) == item.c4;
        chainIntact = chainIntact && intact;
        if (&item == &newest) {
            newestBytes = std::move(bytes);
            continue;
        }
        if (!intact) continue;
        if (!Utf8::isValid(bytes)) throw invalidManifest();
        Generation generation{item.sequenceNr, {}};
        generation.records = parseManifestEvidence(bytes, true, &generation.folders);
        generations.push_back(std::move(generation));
    }
    return generations;
}

const ChainItem& newestOf(const std::vector<ChainItem>& chain) {
    const ChainItem* newest = &chain.front();
    for (const ChainItem& item : chain)
        if (item.sequenceNr > newest->sequenceNr) newest = &item;
    return *newest;
}

// What the whole chain says about one path.
struct Listed {
    std::string path;  // as the newest manifest listing it spells it
    // The newest record holding the path carries a digest this build computes.
    bool newestComputable = false;
    // Each format's newest digest from a record that did not fail, else its newest.
    std::map<HashFormat, std::string> expected{};
    std::set<HashFormat> expectedFromSuccess{};
    std::map<HashFormat, std::set<std::string>> digests{};
    bool failed = false;
};

// Adds what the history of `folder` records, its paths prefixed with `prefix` (the folder
// relative to the root the evidence is for).
void addEvidence(const std::filesystem::path& folder, const std::string& prefix, HistoryEvidence& evidence) {
    const std::string shown = prefix + historyFolderName + "/";
    std::filesystem::path history;
    std::vector<ChainItem> chain;
    try {
        bool exists = false;
        history = historyFolder(folder, exists);
        if (!exists) return;
        chain = parseChain(history / "ascmhl_chain.xml");
    } catch (const std::exception& error) {
        evidence.unusable.push_back({shown + "ascmhl_chain.xml", Error::messageOf(error)});
        return;
    }
    if (chain.empty()) {
        // Manifests without the chain that proves them.
        std::error_code failure;
        for (std::filesystem::directory_iterator it(history, failure), end; !failure && it != end; it.increment(failure)) {
            if (it->path().extension() == ".mhl") {
                evidence.unusable.push_back({shown + "ascmhl_chain.xml", "The chain file is missing."});
                break;
            }
        }
        return;
    }
    for (const ChainItem& item : chain) {
        const std::string file = shown + item.path;
        try {
            const std::filesystem::path url = containedFile(item.path, history);
            const std::string bytes = FileSystem::readStoredFile(url, manifestLimit, FileSystem::FinalLink::follow);
            const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
            if (C4Identifier::id({data, bytes.size()}) != item.c4) {
                evidence.unusable.push_back({file, "Its C4 ID does not match the chain."});
                continue;
            }
            if (!Utf8::isValid(bytes)) throw invalidManifest();
            std::vector<std::string> folders;
            for (EvidenceRecord& record : parseManifestEvidence(bytes, false, &folders)) {
                RecordedHashes& hashes = evidence.files[Unicode::nfc(prefix + record.path)];
                if (hashes.path.empty()) hashes.path = prefix + record.path;
                for (auto& [format, digest] : record.digests) hashes.digests[format].insert(std::move(digest));
                hashes.failed = hashes.failed || record.failed;
            }
            for (const std::string& path : folders) evidence.folders.try_emplace(Unicode::nfc(prefix + path), prefix + path);
        } catch (const std::exception& error) {
            evidence.unusable.push_back({file, Error::messageOf(error)});
        }
    }
}

}  // namespace

std::vector<ChainItem> parseChain(const std::filesystem::path& chainFile) {
    if (!FileSystem::itemExists(chainFile)) return {};
    return parseChainText(readText(chainFile, chainLimit, FileSystem::FinalLink::refuse));
}

std::vector<ChainItem> parseChainText(std::string_view text) {
    const XmlTree document = parseReceipt(text);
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
    // Each generation is a manifest of its own; one listed twice proves nothing twice.
    std::set<std::string_view> names;
    for (const ChainItem& item : items)
        if (!names.insert(item.path).second) throw invalidManifest();
    return items;
}

std::vector<ManifestRecord> parseManifestRecords(std::string_view text) {
    const XmlTree document = parseReceipt(text);
    const auto hashes = manifestHashes(document);
    if (hashes.empty()) throw invalidManifest();

    std::vector<ManifestRecord> result;
    std::set<std::string> seen;
    for (const XmlElement& hash : hashes) {
        // Other tools record a hash of every folder's content and structure; it proves nothing
        // about a single file, and the files themselves are all listed.
        if (hash.localName() == "directoryhash") continue;
        if (hash.localName() != "hash") throw invalidManifest();
        std::string path = firstChildText("path", hash);
        if (!seen.insert(Unicode::nfc(path)).second) throw invalidManifest();
        const auto digests = elements("xxh64", hash);
        if (digests.empty()) throw invalidManifest();
        std::string digest = digests.front().text();
        if (!isHexDigest(digest)) throw invalidManifest();
        const bool failed = digests.front().attribute("action").value_or("") == "failed";
        result.push_back({.path = std::move(path), .xxh64 = std::move(digest), .failed = failed});
    }
    return result;
}

std::vector<std::pair<std::string, std::string>> parseManifestHashes(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (auto& record : parseManifestRecords(text)) pairs.emplace_back(std::move(record.path), std::move(record.xxh64));
    return pairs;
}

std::filesystem::path containedFile(std::string_view relativePath, const std::filesystem::path& base) {
    namespace fs = std::filesystem;
    checkRelativePath(relativePath);
    const fs::path resolvedBase = FileSystem::resolved(base);
    fs::path candidate;
    try {
        candidate = FileSystem::resolved(resolvedBase / fs::path(relativePath));
    } catch (const Error&) {
        // A path that cannot even be resolved (a link loop, a name too long) is no path into the roll.
        throw invalidManifest();
    }
    if (!FileSystem::isWithin(candidate, resolvedBase)) throw invalidManifest();
    return candidate;
}

VerificationReport verifyHistory(const std::filesystem::path& root) {
    bool historyExists = false;
    const std::filesystem::path history = historyFolder(root, historyExists);
    const std::vector<ChainItem> chain =
        historyExists ? parseChain(history / "ascmhl_chain.xml") : std::vector<ChainItem>{};
    if (chain.empty())
        throw Error(OffloadErrors::ascmhlDomain, OffloadErrors::Code::noChain,
                    "No ASC MHL chain found at " + history.string() + ".");
    const ChainItem& newest = newestOf(chain);

    VerificationReport report;
    std::optional<std::string> newestBytes;
    std::vector<Generation> generations = intactGenerations(chain, history, newest, report.chainIntact, newestBytes);
    // The newest manifest is read whatever its C4 ID says; failing to read it fails the call.
    report.manifestURL = containedFile(newest.path, history);
    if (!newestBytes) newestBytes = FileSystem::readStoredFile(report.manifestURL, manifestLimit, FileSystem::FinalLink::follow);
    if (!Utf8::isValid(*newestBytes)) (void)readText(report.manifestURL, manifestLimit, FileSystem::FinalLink::follow);
    Generation newestGeneration{newest.sequenceNr, {}};
    newestGeneration.records = parseManifestEvidence(*newestBytes, true, &newestGeneration.folders);
    generations.push_back(std::move(newestGeneration));
    newestBytes.reset();
    std::stable_sort(generations.begin(), generations.end(),
                     [](const Generation& a, const Generation& b) { return a.sequenceNr > b.sequenceNr; });

    std::vector<std::string> order;  // composed forms, newest manifest first
    std::map<std::string, Listed> listed;
    std::vector<std::pair<std::string, std::string>> folders;  // composed form, path; newest manifest first
    for (Generation& generation : generations) {
        for (std::string& path : generation.folders) folders.emplace_back(Unicode::nfc(path), std::move(path));
        for (EvidenceRecord& record : generation.records) {
            const std::string key = Unicode::nfc(record.path);
            auto [it, added] = listed.try_emplace(key);
            Listed& file = it->second;
            if (added) {
                order.push_back(key);
                file.path = std::move(record.path);
                file.newestComputable = !record.digests.empty();
            }
            for (auto& [format, digest] : record.digests) {
                if (!file.expected.contains(format) || (!record.failed && !file.expectedFromSuccess.contains(format))) {
                    file.expected[format] = digest;
                    if (!record.failed) file.expectedFromSuccess.insert(format);
                }
                file.digests[format].insert(std::move(digest));
            }
            file.failed = file.failed || record.failed;
        }
        generation.records.clear();
        generation.records.shrink_to_fit();
    }

    // Nested histories vouch for the files below them, in whatever formats they record.
    HistoryEvidence nested;
    for (const std::string& folder : nestedHistoryFolders(root)) addEvidence(root / folder, folder, nested);
    if (!nested.unusable.empty()) report.chainIntact = false;

    ContainedFiles inRoll(root);
    std::set<std::string> listedKeys;
    // A listed file behind a link out of the roll is missing from it, as the reference tool, which
    // follows no link below the root, finds it.
    const auto fileInRoll = [&](const std::string& path) -> std::optional<std::filesystem::path> {
        if (inRoll.beyondALinkOut(path)) return std::nullopt;
        return inRoll(path);
    };
    const auto check = [&](const std::string& path, const std::optional<std::filesystem::path>& url,
                           const Listed* own) {
        std::set<HashFormat> formats = nested.formatsOf(path);
        if (own)
            for (const auto& [format, digests] : own->digests) formats.insert(format);
        std::error_code ignored;
        if (!url || !std::filesystem::exists(*url, ignored)) {
            report.missingPaths.push_back(path);
            return;
        }
        if (formats.empty()) {
            report.unverifiablePaths.push_back(path);
            return;
        }
        const auto computed = HistoryDigests::ofFileBypassingCache(*url, formats);
        bool matches = !nested.contradicts(path, computed);
        if (own) {
            matches = matches && !own->failed;
            for (const auto& [format, digests] : own->digests)
                matches = matches && digests.size() == 1 && *digests.begin() == comparable(format, computed.at(format));
        }
        if (!matches)
            report.mismatchedPaths.push_back(path);
        // Only the newest record holding a file speaks for it as it is now.
        else if (own && !own->newestComputable && nested.formatsOf(path).empty())
            report.unverifiablePaths.push_back(path);
        else
            ++report.verifiedCount;
    };
    for (const std::string& key : order) {
        const Listed& file = listed.at(key);
        const auto url = fileInRoll(file.path);
        listedKeys.insert(key);
        if (const auto xxh64 = file.expected.find(HashFormat::xxh64); xxh64 != file.expected.end())
            report.expectedHashes[file.path] = xxh64->second;
        report.expectedDigests[file.path] = file.expected;
        check(file.path, url, &file);
    }
    for (const auto& [key, hashes] : nested.files) {
        if (listedKeys.contains(key)) continue;
        listedKeys.insert(key);
        const auto url = fileInRoll(hashes.path);
        std::map<HashFormat, std::string> expected;
        for (const auto& [format, digests] : hashes.digests)
            if (digests.size() == 1) expected[format] = *digests.begin();
        if (const auto xxh64 = expected.find(HashFormat::xxh64); xxh64 != expected.end())
            report.expectedHashes[hashes.path] = xxh64->second;
        report.expectedDigests[hashes.path] = std::move(expected);
        check(hashes.path, url, nullptr);
    }
    // A folder a history lists is missing unless a folder is there: the reference tool names it so.
    // One that a link leads out of the roll is not in the roll either; the reference tool, which
    // follows no link below the root, names what lies beyond it as missing.
    const auto folderInRoll = [&](const std::string& path) -> std::optional<std::filesystem::path> {
        checkRelativePath(path);
        try {
            return inRoll(path);
        } catch (const Error& error) {
            if (error.domain() != OffloadErrors::ascmhlDomain) throw;
            return std::nullopt;
        }
    };
    for (const auto& [key, path] : nested.folders) folders.emplace_back(key, path);
    std::set<std::string> foldersSeen;
    for (const auto& [key, path] : folders) {
        if (listedKeys.contains(key) || !foldersSeen.insert(key).second) continue;
        const auto url = folderInRoll(path);
        std::error_code ignored;
        if (!url || !std::filesystem::is_directory(*url, ignored)) report.missingPaths.push_back(path);
    }
    report.extraPaths = unlistedFiles(root, listedKeys);
    return report;
}

bool HistoryEvidence::contradicts(const std::string& relativePath,
                                  const std::map<HashFormat, std::string>& computed) const {
    if (files.empty()) return false;
    const auto it = files.find(Unicode::nfc(relativePath));
    if (it == files.end()) return false;
    if (it->second.failed) return true;
    for (const auto& [format, digests] : it->second.digests) {
        const auto found = computed.find(format);
        if (found == computed.end() || digests.size() != 1 || *digests.begin() != comparable(format, found->second))
            return true;
    }
    return false;
}

std::set<HashFormat> HistoryEvidence::formatsOf(const std::string& relativePath) const {
    std::set<HashFormat> formats;
    if (files.empty()) return formats;
    const auto it = files.find(Unicode::nfc(relativePath));
    if (it != files.end())
        for (const auto& [format, digests] : it->second.digests) formats.insert(format);
    return formats;
}

std::vector<std::string> nestedHistoryFolders(const std::filesystem::path& root) {
    std::vector<std::string> folders;
    // Links are not followed: a history elsewhere is not this folder's.
    (void)forEachRollFolder(root, [&](const std::string& relative) {
        const auto slash = relative.rfind('/');
        if ((slash == std::string::npos ? relative : relative.substr(slash + 1)) != historyFolderName) return true;
        if (slash != std::string::npos) folders.push_back(relative.substr(0, slash + 1));
        return false;
    });
    std::sort(folders.begin(), folders.end());
    return folders;
}

std::error_code forEachRollFolder(const std::filesystem::path& root,
                                  const std::function<bool(const std::string& relative)>& visit) {
    namespace fs = std::filesystem;
    std::error_code failure;
    fs::recursive_directory_iterator walk(root, fs::directory_options::skip_permission_denied, failure);
    for (; !failure && walk != fs::recursive_directory_iterator(); walk.increment(failure)) {
        const fs::directory_entry& item = *walk;
        std::error_code statusFailure;
        if (item.is_symlink(statusFailure) || statusFailure || !item.is_directory(statusFailure) || statusFailure)
            continue;
        if (notRollContent(item.path().filename().string()) ||
            !visit(item.path().lexically_relative(root).generic_string()))
            walk.disable_recursion_pending();
    }
    return failure;
}

HistoryEvidence historyEvidence(const std::filesystem::path& root) {
    return historyEvidence(root, nestedHistoryFolders(root));
}

HistoryEvidence historyEvidence(const std::filesystem::path& root, const std::vector<std::string>& nestedFolders) {
    HistoryEvidence evidence;
    addEvidence(root, "", evidence);
    for (const std::string& folder : nestedFolders) addEvidence(root / folder, folder, evidence);
    return evidence;
}

}  // namespace orvane::ASCMHLWriter
