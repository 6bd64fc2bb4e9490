/*
 * Drives the card offload through its failure and resume paths on the three-take card. The steps
 * first check that a corrupt read-back publishes nothing and that a retry then succeeds. Next an
 * offload is interrupted after two files, one mirror copy is corrupted and one primary copy
 * removed, and the job's lock, its source check and its handling of a differing copy are tested. A
 * full resume with analysis then fills state.resumed and the catalog, and resumedOffload checks
 * what the resume left on disk and in the journal.
 */
#include "ingest/IngestPipeline.h"
#include "offload/CardInventory.h"
#include "offload/CardOffload.h"
#include "offload/CopyAndVerify.h"
#include "offload/OffloadErrors.h"
#include "offload/OffloadPreflight.h"
#include "platform/core/Error.h"
#include "platform/core/Url.h"
#include "platform/fs/FileContents.h"
#include "selftest/WorkflowSuite.h"

#include <algorithm>
#include <array>

namespace orvane::selftest::workflow {
namespace {

// The staging name is shared by the hook that corrupts it and by the check that it has gone, so
// both look at the same file.
constexpr const char* kStaging = ".verification-test.partial";

// scanCard lists the card's files; the first entry is A.mov, whose final name is checked after the
// retry.
OffloadEngine::CardEntry firstEntry(const fs::path& card) {
    const auto entries = OffloadEngine::scanCard(card);
    if (entries.empty()) fail("Missing test clip.");
    return entries.front();
}

// Both destinations and read-back verification in 4 MiB chunks; each call makes fresh params, so a
// hook set on one copy never carries over.
OffloadEngine::CopyAndVerifyParams stagingCopy(const OffloadEngine::CardEntry& entry, const State& state) {
    return {.entry = entry,
            .primaryRoot = state.primary,
            .backupRoot = state.mirror,
            .verifyReadBack = true,
            .chunkSize = 4194304,
            .stagingPath = kStaging};
}

// symlink_status does not follow links, so a dangling link still counts as present; any error
// counts as not present.
bool present(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

}  // namespace

void verifyStaging(const State& state, Reporter& reporter) {
    const OffloadEngine::CardEntry entry = firstEntry(state.card);
    // Read once from the card so the corrupt bytes and the final comparison both use the same
    // length and content.
    const std::string payload = FileSystem::readContents(entry.sourceURL);
    const std::array<fs::path, 2> destinations{state.primary, state.mirror};
    const std::array<const char*, 2> names{"primary", "mirror"};
    for (std::size_t index = 0; index < destinations.size(); ++index) {
        const fs::path target = destinations[index];
        auto params = stagingCopy(entry, state);
        // Fills the staged file with 0xFF bytes of the same length, so only the read-back hash can
        // find the fault.
        params.beforeCommit = [&](const std::string&) { writePlain(target / kStaging, std::string(payload.size(), '\xFF')); };
        bool failedAsExpected = false;
        try {
            (void)OffloadEngine::copyAndVerifyFile(params);
        } catch (const Error& error) {
            // Verify-domain errors use code 2 for the primary and 3 for the mirror (index + 2);
            // any other error leaves the flag false.
            failedAsExpected = error.domain() == OffloadErrors::verifyDomain && error.code() == static_cast<int>(index) + 2;
        } catch (...) {
        }
        // Checks both destinations, so a failure on the mirror must also take back the primary
        // copy.
        const bool leftNothing = std::none_of(destinations.begin(), destinations.end(), [&](const fs::path& d) {
            return present(d / kStaging) || present(d / entry.relativePath);
        });
        reporter.check(std::string("Corrupt ") + names[index] + " read-back leaves neither a final file nor a partial",
                       failedAsExpected && leftNothing);
    }
    // The retry has no hook, so both copies must verify and be published as A.mov.
    const auto record = OffloadEngine::copyAndVerifyFile(stagingCopy(entry, state));
    const bool same = FileSystem::readContents(state.primary / "A.mov") == payload &&
                      FileSystem::readContents(state.mirror / "A.mov") == payload;
    reporter.check("Retry publishes both verified copies under the original name",
                   same && record.primaryVerified && record.backupVerified);
}

void interruptedOffload(State& state, Reporter& reporter) {
    const fs::path nested = state.root / "Nested";
    for (const char* letter : {"A", "B"}) {
        fs::create_directories(nested / letter);
        writePlain(nested / letter / "take.mov", letter);
    }
    const fs::path linked = state.root / "LinkedCard";
    // The card is reached only through a directory link, so scanning must follow the root link.
    fs::create_directory_symlink(nested, linked);

    bool nestedPaths = false;
    try {
        std::vector<std::string> paths;
        for (const auto& entry : OffloadEngine::scanCard(linked)) paths.push_back(entry.relativePath);
        // The expected list is in this order, and the two files named take.mov are told apart only
        // by their folder.
        nestedPaths = paths == std::vector<std::string>{"A/take.mov", "B/take.mov"};
    } catch (...) {
    }
    reporter.check("Scanning a linked card preserves nested paths for identically named files", nestedPaths);

    // The preview must name Shoot/Card under both destinations while the primary Shoot folder is
    // still not created.
    const std::string preview = OffloadPreflight::report(
        {.cards = {state.card}, .shoot = "Shoot", .primary = state.primary, .backup = state.mirror});
    reporter.check("Preflight previews both roll paths without reserving them",
                   preview.find((state.primary / "Shoot/Card").string()) != std::string::npos &&
                       preview.find((state.mirror / "Shoot/Card").string()) != std::string::npos &&
                       !present(state.primary / "Shoot"));

    const OffloadJob created = OffloadJob::create({.name = "Shoot",
                                                   .cards = {state.card},
                                                   .primary = state.primary,
                                                   .backup = state.mirror,
                                                   .settings = {.writeASCMHL = true,
                                                                .verifyReadBack = true,
                                                                .enableOnDeviceSpeech = false,
                                                                .transcriptLocale = "fr-FR",
                                                                .analyzeDuringCopy = false},
                                                   .storage = state.jobs});
    // Rolls are laid out as destination, then shoot name, then card name; later steps read these
    // two paths.
    state.primaryRoll = state.primary / "Shoot" / "Card";
    state.mirrorRoll = state.mirror / "Shoot" / "Card";
    const fs::path landedB = state.primaryRoll / "B.mov";
    bool interrupted = false;
    // isCancelled turns true once B.mov has landed in the primary roll, so A and B complete before
    // the offload stops by throwing Cancelled.
    try {
        (void)OffloadEngine::offloadCard({.cardRoot = state.card,
                                          .cardName = "Card",
                                          .shootName = "Shoot",
                                          .primaryDestination = state.primary,
                                          .backupDestination = state.mirror,
                                          .settings = {.writeASCMHL = true, .verifyReadBack = true},
                                          .job = created,
                                          .onProgress = [](const OffloadEngine::ProgressEvent&) {},
                                          .onVideoReady = [](const OffloadEngine::CopiedFileRecord&) {},
                                          .isCancelled = [&] { return present(landedB); }});
    } catch (const Cancelled&) {
        interrupted = true;
    }
    reporter.check("Offload interrupted after two complete files", interrupted);

    // Kept so the resume can be shown to keep this copy of A rather than rewrite it.
    state.numberAfterInterruption = fileNumber(state.primaryRoll / "A.mov");
    // Sets up the resume: a differing mirror copy of A and a missing primary copy of B.
    writePlain(state.mirrorRoll / "A.mov", "wrong");
    fs::remove(landedB);

    // The interrupted job must still be listed as pending; the first one is the one the rest of
    // the steps use.
    const auto pending = OffloadJob::pending(state.jobs);
    if (pending.empty()) fail("Missing journal.");
    state.job = pending.front();
    const OffloadJob& job = *state.job;

    // While one handle is held, a second acquire must throw; if it does not, the extra handle is
    // closed so the lock is not held by this test.
    FileHandle held = job.acquire();
    bool excluded = false;
    std::optional<FileHandle> second;
    try {
        second = job.acquire();
    } catch (...) {
        excluded = true;
    }
    if (second) {
        if (const int error = second->close(); error != 0) throw OffloadErrors::posix(error);
    }
    reporter.check("Concurrent resumes are excluded", excluded);
    if (const int error = held.close(); error != 0) throw OffloadErrors::posix(error);

    // Same entry as A but read from C.mov, so the data no longer matches what the journal recorded
    // for index 0.
    OffloadEngine::CardEntry changed = firstEntry(state.card);
    changed.sourceURL = state.card / "C.mov";
    bool refused = false;
    try {
        (void)job.resumeFile({.entry = changed,
                              .source = state.card,
                              .index = 0,
                              .primary = state.primaryRoll,
                              .backup = state.mirrorRoll,
                              .progress = [](std::int64_t) {},
                              .cancelled = [] { return false; }});
    } catch (...) {
        refused = true;
    }
    reporter.check("Resume refuses source data that differs from the journal", refused);

    // A copy that differs from the card is not proven the job's: named, and left for the user to move.
    bool leftInPlace = false;
    // With the true entry, the mirror copy "wrong" differs from the card and must be reported, not
    // replaced.
    try {
        (void)job.resumeFile({.entry = firstEntry(state.card),
                              .source = state.card,
                              .index = 0,
                              .primary = state.primaryRoll,
                              .backup = state.mirrorRoll,
                              .progress = [](std::int64_t) {},
                              .cancelled = [] { return false; }});
    } catch (const Error& error) {
        // The error must be the kind the user clears, must name the mirror's A.mov, and must leave
        // its content as it was.
        leftInPlace = OffloadErrors::saysTheUserClearsIt(error) &&
                      error.message().find((state.mirrorRoll / "A.mov").string()) != std::string::npos &&
                      FileSystem::readContents(state.mirrorRoll / "A.mov") == "wrong";
    }
    reporter.check("Resume names a differing copy and leaves it in place", leftInPlace);
    // Removed so the full resume below can make the mirror copy again.
    fs::remove(state.mirrorRoll / "A.mov");

    // A leftover staging file in the job's stage folder; resumedOffload checks that the resume
    // removed it.
    state.staleStaging = state.primaryRoll / job.stageName() / "1.partial";
    writePlain(state.staleStaging, "interrupted write");

    state.catalog = std::make_unique<ShootCatalog>(state.root / "catalog.sqlite");
    // Resumes the job with analysis into a new catalog; state.resumed and state.catalog are read
    // by every later step.
    state.resumed = IngestPipeline::runOffloadAndAnalyze(
        IngestPipeline::OffloadRequest::of(job, {.catalog = state.catalog.get(),
                                                 .thumbnailsDirectory = ShootCatalog::thumbnailsDirectory()}),
        {.onTelemetry = [](const IngestTelemetry&) {}, .onClipReady = [](const VideoClip&) {}});
}

void resumedOffload(const State& state, Reporter& reporter) {
    reporter.check("Resume reclaims interrupted staging files", !present(state.staleStaging));

    // Fails if no number was stored, and equal numbers show the verified primary copy of A was not
    // recopied.
    const auto number = fileNumber(state.primaryRoll / "A.mov");
    reporter.check("Resume retains the verified file in its original roll",
                   state.numberAfterInterruption && number == *state.numberAfterInterruption);

    // The contents match what the suite wrote on the card, proving the mirror A and the primary B
    // were copied again from the source.
    const bool repaired = FileSystem::readContents(state.mirrorRoll / "A.mov") == "takeA" &&
                          FileSystem::readContents(state.primaryRoll / "B.mov") == "takeB";
    reporter.check("Resume makes the copies missing from either destination", repaired);

    const Uuid& id = state.job->id;
    // Both are needed: no job left pending, and the shoot saved under the job's ID.
    reporter.check("Completed journal closes after catalog save",
                   OffloadJob::pending(state.jobs).empty() &&
                       state.catalog->loadShoot(id).has_value());

    const auto& clips = state.resumed.clips;
    // The job set analyzeDuringCopy to false, so all three clips stay pending, no take groups
    // form, and the hashes still mark both copies verified.
    reporter.check("Copy-only session retains hashes and defers all analysis",
                   clips.size() == 3 && state.resumed.takeGroups.empty() &&
                       std::all_of(clips.begin(), clips.end(), [](const VideoClip& clip) {
                           return clip.analysisPending == true && clip.primaryVerified && clip.backupVerified;
                       }));

    const auto stored = state.catalog->loadShoot(id);
    // The card entry counts all three files, and the fr-FR locale comes from the job settings.
    reporter.check("Per-card details and transcript language survive reopening",
                   stored && stored->cardVerifications && !stored->cardVerifications->empty() &&
                       stored->cardVerifications->front().files == 3 && stored->transcriptLocale == "fr-FR");
}

}  // namespace orvane::selftest::workflow
