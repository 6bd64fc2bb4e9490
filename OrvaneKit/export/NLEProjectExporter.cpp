/*
 * Checks an export request, writes the shoot's project files for an editing target, and reports
 * what it wrote. exportProject checks the sequence format, the target's rate rule and the clips
 * before it creates the folder. It then refreshes clip start timecodes from readable media through
 * the probe, builds one assembly plan, and renders that plan into each file the target needs.
 * sanitized gives the file-name base, and the editor lookups search a table keyed by application
 * identifier.
 */
#include "export/NLEProjectExporter.h"

#include <algorithm>
#include <cmath>

#include "export/ProjectWriters.h"
#include "framerate/FrameRate.h"
#include "platform/core/Error.h"
#include "platform/core/Utf8.h"
#include "platform/fs/FileAccess.h"
#include "platform/fs/FileContents.h"

namespace orvane::NLEProjectExporter {

namespace {

bool readableFile(const Url& url) {
    const auto path = url.path();
    if (!path) return false;
    return FileSystem::entryKind(*path) == FileSystem::EntryKind::file && FileSystem::isReadable(*path);
}

// The shoot as the projects describe it: every clip whose media can be read starts where its media says.
ShootSession withSourceTimecode(ShootSession session, const SourceTimecodeProbe& probe) {
    // session is taken by value, so the caller's shoot is never changed, even when a probe is
    // given.
    if (!probe) return session;
    for (auto& clip : session.clips) {
        const Url url = clip.playbackURL();
        // A clip whose media is not a readable regular file, or whose probe returns nothing, keeps
        // its stored timecode.
        if (!readableFile(url)) continue;
        if (auto label = probe(*url.path())) clip.startTimecode = std::move(*label);
    }
    return session;
}

struct ProjectFile {
    std::string_view suffix;
    bool fcpxml;
};

// Each target maps to one or two files; the flag chooses the fcpxml renderer over the xmeml one.
std::vector<ProjectFile> filesOf(NLETarget target) {
    switch (target) {
        case NLETarget::davinciResolve: return {{"_Resolve.fcpxml", true}, {"_Resolve_Premiere.xml", false}};
        case NLETarget::finalCutPro: return {{"_FCP.fcpxml", true}};
        case NLETarget::premierePro: return {{"_Premiere.xml", false}};
        case NLETarget::all: return {{"_FCP_Resolve.fcpxml", true}, {"_Premiere_Resolve.xml", false}};
    }
    // An enum value outside the switch gives no files, and the export then writes nothing.
    return {};
}

}  // namespace

// Forbidden characters split the name into chunks, and the chunks are joined by single
// underscores, so runs of these characters and those at either end add nothing. For example,
// a/b::c gives a_b_c and /x/ gives x.
std::string sanitized(std::string_view name) {
    std::string joined;
    std::string chunk;
    const auto flush = [&] {
        if (chunk.empty()) return;
        if (!joined.empty()) joined += '_';
        joined += chunk;
        chunk.clear();
    };
    std::size_t i = 0;
    while (i < name.size()) {
        const std::size_t start = i;
        const auto scalar = Utf8::next(name, i);
        if (!scalar) continue;  // not text: dropped
        const char32_t c = *scalar;
        switch (c) {
            case '/': case ':': case '\\': case '*': case '?': case '"': case '<': case '>': case '|':
                flush();
                continue;
            default:
                break;
        }
        // NUL and control characters have no place in a file name.
        if (c < 0x20 || (c >= 0x7F && c < 0xA0)) continue;
        // The scalar's original bytes are copied, from start up to where Utf8::next left i.
        chunk.append(name.substr(start, i - start));
    }
    flush();
    // A leading dot would hide the file, and "." or ".." would name a folder.
    const auto firstKept = joined.find_first_not_of('.');
    // Only leading dots are removed: ..a.b becomes a.b, and a name made only of dots becomes empty
    // and falls back to the default.
    joined.erase(0, firstKept == std::string::npos ? joined.size() : firstKept);
    return joined.empty() ? std::string("Orvane_Shoot") : joined;
}

NLEExportResult exportProject(const ShootSession& session, NLETarget target, const std::filesystem::path& folder,
                              const NLEExportOptions& options, const SourceTimecodeProbe& probe) {
    const auto inRange = [](std::int64_t v) { return v >= 1 && v <= 65536; };
    // These checks are written as negations of >= and <=, so a NaN frame rate is refused as well.
    if (!inRange(options.sequenceWidth) || !inRange(options.sequenceHeight) || !(options.sequenceFPS >= 1) ||
        !(options.sequenceFPS <= 1000)) {
        throw Error("Orvane.Export", 3, "Enter dimensions between 1 and 65536 pixels and a frame rate between 1 and 1000.");
    }
    const RationalRate rate = rationalRate(options.sequenceFPS);
    // Every target except the fcpxml-only one also writes xmeml, which needs an NTSC rate or one
    // within 0.001 of its timebase. For example, 25 passes, and a rate 0.5 away from its timebase
    // fails.
    if (target != NLETarget::finalCutPro && !rate.ntsc &&
        !(std::fabs(options.sequenceFPS - static_cast<double>(rate.timebase)) <= 0.001)) {
        throw Error("Orvane.Export", 4,
                    "FCP 7 XML needs a whole-number or NTSC sequence rate. Choose one or export Final Cut Pro XML.");
    }
    // Any clip still awaiting analysis refuses the whole export, including garbage clips that
    // would not be exported.
    for (const auto& clip : session.clips)
        if (clip.analysisPending.value_or(false))
            throw Error("Orvane.Export", 2, "Run deferred analysis before exporting this shoot.");
    // This emptiness test uses the same clip set that is exported below.
    if (options.includeGarbageInRejectBin ? session.clips.empty() : session.keptClips().empty())
        throw Error("Orvane.NLE", 1, "No clips available to export.");

    // Only now that the export will go ahead is anything created.
    FileSystem::createFoldersDurably(folder);
    // Timecodes are refreshed only after every check has passed, so a refused export never runs
    // the probe.
    const ShootSession refreshed = withSourceTimecode(session, probe);
    const std::vector<VideoClip> clips = options.includeGarbageInRejectBin ? refreshed.clips : refreshed.keptClips();

    NLEExportResult result;
    // The bin counts cover exactly the exported clips, including garbage when the reject-bin
    // option is on.
    for (const auto& clip : clips) ++result.binCounts[clip.bin];
    const AssemblyPlan plan = buildAssemblyPlan(refreshed, options);
    // Each slot is one position on track 1, so loose clips count here as well as take groups.
    result.sequenceClipCount = static_cast<std::int64_t>(plan.slots.size());
    for (const auto& slot : plan.slots) result.stackedAlternateCount += static_cast<std::int64_t>(slot.alternates.size());

    const std::string base = sanitized(refreshed.name);
    for (const auto& file : filesOf(target)) {
        const std::filesystem::path path = folder / (base + std::string(file.suffix));
        const std::string text = file.fcpxml ? renderFCPXML(refreshed, clips, plan, options)
                                             : renderPremiereXMEML(refreshed, clips, plan, options);
        FileSystem::writeAtomically(path, text);
        result.writtenURLs.push_back(Url::fileURL(std::filesystem::absolute(path).string()));
    }
    if (!result.writtenURLs.empty()) result.primaryOpenURL = result.writtenURLs.front();
    return result;
}

EditorTable installedEditors() {
    // DaVinci Resolve is the one editor of the table that exists on Linux; Studio and the free
    // edition install to the same place.
    return {{"com.blackmagic-design.DaVinciResolve", "/opt/resolve/bin/resolve"},
            {"com.blackmagic-design.DaVinciResolveLite", "/opt/resolve/bin/resolve"}};
}

std::optional<std::string> installedEditor(NLETarget target, const EditorTable& editors) {
    // Identifiers are tried in the order bundleIdentifiers gives. The first one whose program path
    // is executable wins.
    for (const auto identifier : bundleIdentifiers(target)) {
        const auto it = editors.find(identifier);
        if (it != editors.end() && FileSystem::isExecutable(it->second)) return it->second;
    }
    return std::nullopt;
}

// Only presence in the table counts here; unlike installedEditor, this does not check whether the
// program is executable.
bool editorRunsHere(NLETarget target, const EditorTable& editors) {
    const auto identifiers = bundleIdentifiers(target);
    return std::any_of(identifiers.begin(), identifiers.end(),
                       [&](const auto& identifier) { return editors.find(identifier) != editors.end(); });
}

}  // namespace orvane::NLEProjectExporter
