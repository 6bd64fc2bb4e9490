#include "export/NLEProjectExporter.h"
#include "model/NLEExportOptions.h"
#include "model/NLETarget.h"
#include "platform/core/Utf8.h"
#include "platform/fs/FileContents.h"
#include "selftest/SelfTestGroups.h"
#include "selftest/UhdExport.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::selftest {
namespace {
namespace fs = std::filesystem;

// The first written file with exactly this extension, read whole as UTF-8; nothing when there is
// none or it cannot be read.
std::optional<std::string> projectText(const NLEProjectExporter::NLEExportResult& result, std::string_view extension) {
    for (const Url& url : result.writtenURLs) {
        const auto path = url.path();
        if (!path || fs::path(*path).extension().string() != "." + std::string(extension)) continue;
        try {
            std::string text = FileSystem::readContents(*path);
            if (!Utf8::isValid(text)) return std::nullopt;
            return text;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Every fragment in order, stopping at the first that is missing.
bool containsAll(const std::string& text, std::initializer_list<std::string_view> fragments) {
    return std::all_of(fragments.begin(), fragments.end(),
                       [&](std::string_view f) { return text.find(f) != std::string::npos; });
}

void projectChecks(Reporter& reporter, const NLEProjectExporter::NLEExportResult& result) {
    reporter.check("Exported both FCPXML 1.10 and Premiere XMEML v4", result.writtenURLs.size() == 2);
    reporter.check("Alternates stacked cleanly (5 stacked alternates)", result.stackedAlternateCount == 5,
                   "got " + std::to_string(result.stackedAlternateCount));

    if (const auto fcpxml = projectText(result, "fcpxml"))
        reporter.check("FCPXML contains spine, connected alternate lanes, and crew marker",
                       containsAll(*fcpxml, {R"(<fcpxml version="1.10">)", R"(lane="1")", R"(lane="5")", "Crew Reaction:"}));
    else
        reporter.check("FCPXML readable", false);

    if (const auto xmeml = projectText(result, "xml"))
        reporter.check("Premiere XMEML contains multi-track sequence + color-coded bins",
                       containsAll(*xmeml, {R"(<xmeml version="4">)", "<name>05_Golden Hour</name>", "<label2>Forest</label2>"}));
    else
        reporter.check("Premiere XMEML readable", false);
}

bool found(ShootCatalog& catalog, const std::string& query, std::string_view mark) {
    const auto hits = catalog.searchClips({.query = query, .binFilter = std::nullopt, .bestTakesOnly = false, .limit = 500});
    return std::any_of(hits.begin(), hits.end(),
                       [&](const CatalogClipHit& hit) { return hit.fileName.find(mark) != std::string::npos; });
}

// The shoot as this catalog stores it: a clip with a crew remark keeps only its talent's line as its
// transcript, so the remark's words are held by its crew comments alone and the remark search can
// find the hero take through that column only (its recognised text ends with the same words).
ShootSession remarksOnlyAsCrewComments(ShootSession shoot) {
    for (VideoClip& clip : shoot.clips)
        if (!clip.audio.crewComments.empty()) clip.audio.transcript = clip.audio.talentLineTranscript;
    return shoot;
}

}  // namespace

void exportAndCatalogChecks(Reporter& reporter, const fs::path& root, const ShootSession& demoShoot,
                            std::unique_ptr<ShootCatalog>& catalog) {
    projectChecks(reporter, NLEProjectExporter::exportProject(demoShoot, NLETarget::all, root / "NLE_Export", uhdExport()));

    catalog = std::make_unique<ShootCatalog>(root / "Catalog.sqlite");
    catalog->save(remarksOnlyAsCrewComments(demoShoot));
    reporter.check("Offline FTS5 Catalog finds clip by off-camera crew comment", found(*catalog, "great", "TAKE4_HERO"));
    reporter.check("Offline FTS5 Catalog finds clip by Bin name", found(*catalog, "Golden Hour", "GOLDEN_HOUR"));
    const auto restored = catalog->loadShoot(demoShoot.id);
    reporter.check("Offline Catalog restores full ShootSession snapshot",
                   restored && restored->clips.size() == 12 && restored->takeGroups.size() == 1);
}

}  // namespace orvane::selftest
