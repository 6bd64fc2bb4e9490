#include "offload/ASCMHLWriter.h"
#include "offload/HeldFolder.h"

#include "offload/C4Identifier.h"
#include "platform/core/Error.h"
#include "platform/core/Unicode.h"
#include "platform/core/Utf8.h"
#include "platform/fs/FileContents.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/StagingFile.h"
#include "platform/fs/StoredFile.h"
#include "platform/host/Host.h"
#include "platform/xml/XmlText.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace orvane::ASCMHLWriter {

namespace {

constexpr const char* chainFileName = "ascmhl_chain.xml";

// Every text goes into the XML as it is; one XML 1.0 cannot carry stops the write instead.
std::string carried(std::string_view text) {
    if (!XmlText::canCarry(text))
        throw Error::failure("The name \u201C" + XmlText::shown(text) +
                                  "\u201D contains characters that cannot be written into an ASC MHL manifest.");
    return XmlText::escaped(text);
}

struct CivilTime {
    int year;
    unsigned month, day, hour, minute, second;
};

// UTC fields of a date, fractions of a second dropped; years 1 to 9999 only, so that every
// written date has the four-digit form.
CivilTime civil(Date date) {
    using namespace std::chrono;
    constexpr double earliest = -62135596800.0;  // 0001-01-01T00:00:00Z
    constexpr double latest = 253402300799.0;    // 9999-12-31T23:59:59Z
    const double unix = std::floor(date.unixSeconds());
    if (!std::isfinite(unix) || unix < earliest || unix > latest)
        throw Error::failure("A date cannot be written into an ASC MHL manifest because it lies outside "
                                  "the years 1 to 9999.");
    const sys_seconds instant{seconds(static_cast<std::int64_t>(unix))};
    const auto day = floor<days>(instant);
    const year_month_day ymd{day};
    const hh_mm_ss time{instant - day};
    return {int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()), unsigned(time.hours().count()),
            unsigned(time.minutes().count()), unsigned(time.seconds().count())};
}

std::string rollName(const std::filesystem::path& root) {
    std::string text = root.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return std::filesystem::path(text).filename().string();
}

// The hidden temporaries of an atomic write of a manifest or the chain, left by a write that never
// finished (a crash, a power cut): ".<name>.<UUID>.tmp", or ".<UUID>.tmp" for a manifest whose
// name is longer than that.
bool abandonedTemporary(const std::string& name) {
    if (!name.starts_with('.') || !name.ends_with(".tmp")) return false;
    if (FileSystem::StagingFile::isStagingName(name) && !FileSystem::StagingFile::targetOf(name)) return true;
    return name.starts_with(std::string(".") + chainFileName + ".") || name.find(".mhl.") != std::string::npos;
}

void removeAbandonedTemporaries(const std::filesystem::path& history) {
    std::error_code failure;
    for (std::filesystem::directory_iterator it(history, failure), end; !failure && it != end; it.increment(failure)) {
        const std::string name = it->path().filename().string();
        if (abandonedTemporary(name)) (void)FileSystem::removeFile(it->path().string());
    }
}

// A manifest of this program for the generation about to be written that the chain never came
// to list: an earlier attempt stopped between the two writes. Left, it would stand beside the
// chain as a generation of its own.
void removeAbandonedManifests(const std::filesystem::path& history, const std::vector<ChainItem>& chain,
                              const std::string& prefix) {
    std::error_code failure;
    for (std::filesystem::directory_iterator it(history, failure), end; !failure && it != end; it.increment(failure)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(prefix) || !name.ends_with(".mhl")) continue;
        if (std::any_of(chain.begin(), chain.end(), [&](const ChainItem& item) { return item.path == name; })) continue;
        std::string text;
        try {
            text = FileSystem::readStoredFile(it->path(), 512u << 20, FileSystem::FinalLink::refuse);
        } catch (const Error&) {
            continue;
        }
        if (text.find(">Orvane</tool>") != std::string::npos) (void)FileSystem::removeFile(it->path().string());
    }
}

bool insideHistoryFolder(std::string_view relativePath) {
    return relativePath == historyFolderName || relativePath.starts_with(std::string(historyFolderName) + "/");
}

}  // namespace

std::string isoText(Date date) {
    const CivilTime t = civil(date);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

std::string fileStampText(Date date) {
    const CivilTime t = civil(date);
    return fmt::format("{:04}-{:02}-{:02}_{:02}{:02}{:02}", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

std::string manifestFileName(std::int64_t sequenceNr, std::string_view rollName, Date createdAt) {
    return fmt::format("{:04}_{}_{}Z.mhl", sequenceNr, sanitizedRootName(rollName), fileStampText(createdAt));
}

std::string sanitizedRootName(std::string_view name) {
    std::string out;
    std::size_t offset = 0;
    while (offset < name.size()) {
        const std::size_t start = offset;
        const auto scalar = Utf8::next(name, offset);
        if (scalar && (Unicode::isLetterMarkOrNumber(*scalar) || *scalar == U'-' || *scalar == U'_'))
            out.append(name.substr(start, offset - start));
        else
            out += '_';
    }
    const auto first = out.find_first_not_of('_');
    if (first == std::string::npos) return "Roll";
    return out.substr(first, out.find_last_not_of('_') - first + 1);
}

std::string buildManifestXML(const ManifestParams& params) {
    std::string xml;
    xml += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    xml += "<hashlist version=\"2.0\" xmlns=\"urn:ASC:MHL:v2.0\">\n";
    xml += "  <creatorinfo>\n";
    xml += "    <creationdate>" + isoText(params.createdAt) + "</creationdate>\n";
    xml += "    <hostname>" + carried(params.hostName) + "</hostname>\n";
    xml += "    <tool version=\"" + carried(params.toolVersion) + "\">Orvane</tool>\n";
    // The published schema has the author elements directly in creatorinfo, without a wrapper.
    xml += "    <author>" + carried(params.loginName) + "</author>\n";
    xml += "  </creatorinfo>\n";
    xml += "  <processinfo>\n";
    xml += "    <process>" + carried(params.process) + "</process>\n";
    xml += "  </processinfo>\n";
    // The schema wants at least one hash inside "hashes": an empty list writes none, which
    // the reader refuses all the same.
    if (!params.entries.empty()) {
        xml += "  <hashes>\n";
        for (const Entry& entry : params.entries) {
            xml += "    <hash>\n";
            xml += fmt::format("      <path size=\"{}\" lastmodificationdate=\"{}\">{}</path>\n", entry.fileSize,
                               isoText(entry.lastModified), carried(entry.relativePath));
            xml += fmt::format("      <xxh64 action=\"{}\" hashdate=\"{}\">{}</xxh64>\n",
                               entry.failed ? "failed" : "original", isoText(entry.hashedAt), carried(entry.xxh64));
            xml += "    </hash>\n";
        }
        xml += "  </hashes>\n";
    }
    xml += "</hashlist>\n";
    return xml;
}

std::string buildChainXML(std::vector<ChainItem> items) {
    std::stable_sort(items.begin(), items.end(),
                     [](const ChainItem& a, const ChainItem& b) { return a.sequenceNr < b.sequenceNr; });
    std::string xml;
    xml += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    xml += "<ascmhldirectory xmlns=\"urn:ASC:MHL:DIRECTORY:v2.0\">\n";
    for (const ChainItem& item : items) {
        xml += fmt::format("  <hashlist sequencenr=\"{}\">\n", item.sequenceNr);
        xml += "    <path>" + carried(item.path) + "</path>\n";
        xml += "    <c4>" + carried(item.c4) + "</c4>\n";
        xml += "  </hashlist>\n";
    }
    xml += "</ascmhldirectory>\n";
    return xml;
}

namespace {

// The disk steps of writing one history file: a refusal of the system names that file, not the
// hidden temporary or the folder the step was at.
template <typename Steps>
void writingFile(const std::filesystem::path& file, Steps steps) {
    try {
        steps();
    } catch (const Error& error) {
        if (!error.errnum()) throw;
        throw Error::posix(*error.errnum(), file.string());
    }
}

}  // namespace

std::vector<std::filesystem::path> writeHistory(const WriteHistoryParams& params) {
    const std::filesystem::path history = params.root / historyFolderName;
    const std::filesystem::path chainURL = history / chainFileName;
    // A link in place of the history folder would carry the new manifest and chain out of the roll.
    const bool historyExists = FileSystem::realFolderExists(history);
    std::vector<ChainItem> chain = historyExists ? parseChain(chainURL) : std::vector<ChainItem>{};

    std::int64_t sequenceNr = 1;
    for (const ChainItem& item : chain) sequenceNr = std::max(sequenceNr, item.sequenceNr + 1);
    const Date createdAt = Date::now();
    const std::string name = params.rollName.empty() ? rollName(params.root) : params.rollName;
    const std::string fileName = manifestFileName(sequenceNr, name, createdAt);
    const std::filesystem::path manifestURL = history / fileName;

    // A history that came along from the card is the chain continued here, not roll content:
    // listing it would make the rewritten chain file a mismatch of the new manifest.
    std::vector<std::pair<std::string, const Entry*>> keyed;
    keyed.reserve(params.entries.size());
    for (const Entry& entry : params.entries)
        if (!insideHistoryFolder(entry.relativePath)) keyed.emplace_back(Unicode::nfc(entry.relativePath), &entry);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Entry> sorted;
    sorted.reserve(keyed.size());
    for (const auto& [key, entry] : keyed) sorted.push_back(*entry);

    // Built before anything touches the disk, so that a text XML cannot carry changes nothing.
    const std::string manifest = buildManifestXML({.entries = sorted,
                                                   .createdAt = createdAt,
                                                   .toolVersion = params.toolVersion,
                                                   .process = params.process,
                                                   .hostName = Host::hostName(),
                                                   .loginName = Host::loginName()});

    writingFile(manifestURL, [&] {
        // Only the history folder itself: a roll that is gone is its drive gone, never made again.
        OffloadEngine::makeFoldersBelow(params.root, history.lexically_relative(params.root));
        removeAbandonedTemporaries(history);
        removeAbandonedManifests(history, chain,
                                 fmt::format("{:04}_{}_", sequenceNr, sanitizedRootName(name)));
        FileSystem::writeAtomically(manifestURL, manifest);
    });

    const auto* bytes = reinterpret_cast<const std::uint8_t*>(manifest.data());
    chain.push_back({.sequenceNr = sequenceNr, .path = fileName, .c4 = C4Identifier::id({bytes, manifest.size()})});
    writingFile(chainURL, [&] { FileSystem::writeAtomically(chainURL, buildChainXML(std::move(chain))); });
    return {manifestURL, chainURL};
}

}  // namespace orvane::ASCMHLWriter
