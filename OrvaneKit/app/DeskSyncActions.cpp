// Desk actions over many clips: the shot search across the catalog, and sound sync (media
// dropped on the desk, matching, manual offsets, synced export).

#include "app/ActionSupport.h"
#include "app/OrvaneViewModel.h"
#include "catalog/ShootCatalog.h"
#include "offload/CardInventory.h"
#include "platform/core/Error.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <set>

namespace orvane::app {
namespace {

using Model = OrvaneViewModel;
namespace fs = std::filesystem;

// After sorting, only this many of the best-scoring hits are kept.
constexpr std::size_t kShotHitLimit = 100;

// Two names of one file: equal once links are resolved and "." and ".." taken out.
std::string identity(const fs::path& file) {
    std::error_code ec;
    const auto resolved = fs::weakly_canonical(file, ec);
    // When resolution fails the path is only normalized lexically, so two names that reach one
    // file through a link can then differ.
    return (ec ? file.lexically_normal() : resolved).string();
}

std::optional<fs::path> localPath(const Url& url) {
    if (auto path = url.path()) return fs::path(*path);
    return std::nullopt;
}

// What reading a drop yields: the new camera clips, and the full recorder list, including the
// files the shoot already had.
struct Dropped {
    std::vector<VideoClip> clips;
    std::vector<Url> recorders;
};

// A camera file dropped on the desk: a clip waiting for analysis, where the file lies.
VideoClip droppedClip(const fs::path& file, const VideoTechnicalMetadata& probe) {
    VideoClip clip;
    clip.id = Uuid::random();
    clip.fileName = file.filename().string();
    clip.relativeCardPath = clip.fileName;
    clip.sourceURL = Url::fileURL(file.string());
    clip.cardName = file.parent_path().filename().string();
    clip.codec = probe.codec;
    clip.width = probe.width;
    clip.height = probe.height;
    clip.fps = probe.fps;
    clip.duration = probe.duration;
    clip.startTimecode = probe.startTimecode;
    clip.cameraLabel = probe.cameraLabel;
    clip.captureDate = probe.captureDate;
    clip.fileSize = probe.fileSize;
    // Marked pending so later analysis can complete the clip; the clean range spans the whole
    // probed duration.
    clip.analysisPending = true;
    // Any audio channel counts as an audio track.
    clip.audio.hasAudioTrack = probe.audioChannels >= 1;
    clip.bin = ShotBin::bRoll;
    clip.decision = CullDecision::unmarked;
    clip.starRating = 0;
    clip.cleanIn = 0;
    clip.cleanOut = probe.duration;
    clip.assignedTrack = 1;
    return clip;
}

// All or nothing: the first failure ends the reading with its sentence.
Dropped readDropped(const std::vector<Url>& urls, const ShootSession& snapshot, const SyncEngine& sync) {
    // Identities of every file the shoot already knows through its source, copies or relink, so
    // dropping one of them again adds no clip.
    std::set<std::string> known;
    for (const auto& clip : snapshot.clips) {
        for (const auto* url : {&clip.sourceURL}) known.insert(identity(localPath(*url).value_or(fs::path{})));
        for (const auto& url : {clip.primaryCopyURL, clip.backupCopyURL, clip.relinkedURL})
            if (url)
                if (auto path = localPath(*url)) known.insert(identity(*path));
    }
    Dropped dropped;
    // Starts from the shoot's own recorder files, so the result replaces the whole list.
    dropped.recorders = snapshot.recorderFiles.value_or(std::vector<Url>{});
    std::set<std::string> recorders;
    for (const auto& url : dropped.recorders)
        if (auto path = localPath(url)) recorders.insert(identity(*path));

    for (const auto& url : urls) {
        const auto given = localPath(url);
        // A URL without a local path fails the whole drop.
        if (!given) throw Error::failure("Cannot read " + url.text + ".");
        std::error_code ec;
        const auto status = fs::status(*given, ec);
        // A missing file reported without an error code fails with ENOENT.
        if (ec || status.type() == fs::file_type::not_found) throw Error::posix(ec ? ec.value() : ENOENT, given->string());
        std::vector<fs::path> files;
        // A folder is scanned as a card, and each of its entries is then sorted like a single
        // dropped file.
        if (status.type() == fs::file_type::directory) {
            for (const auto& entry : OffloadEngine::scanCard(*given)) files.push_back(entry.sourceURL);
        } else {
            files.push_back(*given);
        }
        for (const auto& file : files) {
            const std::string ext = lowerExtension(file);
            const std::string name = file.filename().string();
            // Recorder sound is tested before the video extensions, so a file matching both goes
            // to the recorders; files matching neither are ignored.
            if (OffloadEngine::isRecorderSound(file)) {
                if (recorders.insert(identity(file)).second) dropped.recorders.push_back(Url::fileURL(file.string()));
            } else if (OffloadEngine::videoExtensions().contains(ext)) {
                // The duplicate test comes before the read check and the probe, so a file already
                // known is never probed.
                if (!known.insert(identity(file)).second) continue;
                if (::access(file.c_str(), R_OK) != 0) throw Error::failure("Cannot read " + name + ".");
                const auto probe = sync.probe(Url::fileURL(file.string()), file.parent_path().filename().string());
                // A non-finite or non-positive probed duration, or no video track, fails the whole
                // drop.
                if (!(std::isfinite(probe.duration) && probe.duration > 0) || !sync.hasVideoTrack(file))
                    throw Error::failure("Cannot decode camera media in " + name + ".");
                dropped.clips.push_back(droppedClip(file, probe));
            }
        }
    }
    return dropped;
}

}  // namespace

void OrvaneViewModel::findShots(const std::string& query) {
    // Cancelling the old task here, and bumping the generation below, both keep an older search
    // from publishing over this one.
    if (searchTask_) searchTask_->cancel();
    setShotHits({});
    setSearchingShots(true);
    auto task = std::make_shared<TaskHandle>();
    setSearchTask(task);
    const std::uint64_t generation = ++shotSearchGeneration_;
    ShootCatalog* catalog = &environment_.catalog;
    auto search = environment_.desk.search;
    struct Found {
        bool cancelled = false;
        Outcome<std::vector<ShotHit>> hits;
        // Shoots that could not be read: named, never left out of the hits in silence.
        std::vector<std::string> unreadable;
    };
    runInBackground<Found>(
        [catalog, search, task, query] {
            Found found;
            found.hits = attempt([&] {
                std::vector<ShotHit> hits;
                for (const auto& summary : catalog->listShoots()) {
                    if (task->isCancelled()) throw Cancelled();
                    std::optional<ShootSession> shoot;
                    try {
                        // Read one shoot at a time, so cancellation is checked between shoots and
                        // between clips.
                        shoot = catalog->openShoot(summary.id);
                    } catch (const Error& error) {
                        // A damaged file ends the search; one damaged shoot is named and skipped.
                        if (error.domain() != ShootCatalog::errorDomain || error.code() != ShootCatalog::damagedShoot)
                            throw;
                        found.unreadable.emplace_back(error.what());
                    }
                    if (!shoot) continue;
                    for (const auto& clip : shoot->clips) {
                        if (task->isCancelled()) throw Cancelled();
                        if (auto hit = search->matchShot(query, clip))
                            hits.push_back({shoot->name, shoot->primaryDestinationName.value_or("Source"), clip,
                                            std::move(hit->first), hit->second});
                    }
                }
                // A stable sort keeps hits with equal scores in catalog and clip order.
                std::stable_sort(hits.begin(), hits.end(),
                                 [](const ShotHit& a, const ShotHit& b) { return a.score > b.score; });
                if (hits.size() > kShotHitLimit) hits.resize(kShotHitLimit);
                return hits;
            });
            // Read after the work, so cancellation at any point during it stops publishing.
            found.cancelled = task->isCancelled();
            return found;
        },
        [task, generation](Model& m, Found found) {
            // Only the newest search publishes, and never once cancelled.
            if (found.cancelled || task->isCancelled() || generation != m.shotSearchGeneration_) return;
            if (auto& hits = found.hits.value) {
                m.setShotHits(std::move(*hits));
                // Skipped shoots are reported beside the hits, one sentence per line.
                if (!found.unreadable.empty()) m.setErrorMessage(joinedLines(found.unreadable));
            } else {
                m.setErrorMessage(*found.hits.error);
            }
            // A superseded or cancelled search has already returned above, leaving the busy flag
            // to the newer search.
            m.setSearchingShots(false);
        });
}

void OrvaneViewModel::addSyncMedia(std::vector<Url> urls) {
    // While another desk operation runs, the drop is ignored, not queued.
    if (deskBusy()) return;
    // The snapshot's id later detects a shoot switch during reading, and its recorder list shows
    // whether the drop changed it.
    const ShootSession snapshot = session_;
    setBackgroundOperation(std::string("Reading camera and sound media"));
    auto sync = environment_.desk.sync;
    runInBackground<Outcome<Dropped>>(
        [urls = std::move(urls), snapshot, sync] { return attempt([&] { return readDropped(urls, snapshot, *sync); }); },
        [snapshot](Model& m, Outcome<Dropped> result) {
            if (const auto& failure = result.error) {
                m.setBackgroundOperation(std::nullopt);
                m.setErrorMessage(*failure);
                return;
            }
            // Clips read for a different shoot are discarded rather than merged into the current
            // one.
            if (m.session().id != snapshot.id) {
                m.setBackgroundOperation(std::nullopt);
                m.setErrorMessage(std::string("The active shoot changed. Add the media again."));
                return;
            }
            auto& dropped = *result.value;
            ShootSession shoot = m.session();
            const bool added = !dropped.clips.empty();
            shoot.clips.insert(shoot.clips.end(), dropped.clips.begin(), dropped.clips.end());
            // True only when the drop added a recorder file not already in the list.
            const bool recordersChanged = dropped.recorders != snapshot.recorderFiles.value_or(std::vector<Url>{});
            shoot.recorderFiles = std::move(dropped.recorders);
            // New clips or a changed recorder list clear any earlier format check.
            if (added || recordersChanged) shoot.safeToFormatVerified = false;
            // A shoot still carrying the default name takes the model's shoot name.
            if (shoot.name == "Untitled Shoot") shoot.name = m.shootName();
            // Cleared before the save so that the sync below passes the busy test, in this same turn.
            m.setBackgroundOperation(std::nullopt);
            // Roll inclusion and matching follow only a successful save.
            if (m.saveProduction(shoot)) {
                m.includeCurrentRoll();
                m.syncSound();
            }
        });
}

void OrvaneViewModel::syncSound() {
    if (deskBusy()) return;
    // Matching needs at least one recorder file and one camera clip; otherwise nothing starts.
    if (!session_.recorderFiles || session_.recorderFiles->empty() || session_.clips.empty()) return;
    setBackgroundOperation(std::string("Matching camera and recorder sound"));
    const ShootSession snapshot = session_;
    auto sync = environment_.desk.sync;
    runInBackground<Outcome<std::vector<SyncMatch>>>(
        [sync, snapshot] { return attempt([&] { return sync->align(snapshot.clips, *snapshot.recorderFiles); }); },
        [id = snapshot.id](Model& m, Outcome<std::vector<SyncMatch>> result) {
            if (const auto& failure = result.error) {
                m.setErrorMessage(*failure);
                m.setBackgroundOperation(std::nullopt);
                return;
            }
            const auto& found = *result.value;
            if (m.session().id == id) {
                ShootSession shoot = m.session();
                // Manual matches always survive, and found matches fill in only clips without one.
                // Example: a manual match for clip A, with found matches for A and B, gives A
                // (manual) then B (found).
                std::vector<SyncMatch> matches;
                for (const auto& match : shoot.syncMatches.value_or(std::vector<SyncMatch>{}))
                    if (match.method == SyncMethod::manual) matches.push_back(match);
                const std::size_t manual = matches.size();
                for (const auto& match : found)
                    if (std::none_of(matches.begin(), matches.begin() + static_cast<std::ptrdiff_t>(manual),
                                     [&](const SyncMatch& m) { return m.clipID == match.clipID; }))
                        matches.push_back(match);
                shoot.syncMatches = std::move(matches);
                const std::size_t clipCount = shoot.clips.size();
                if (m.saveProduction(shoot))
                    m.setStatusBanner("Sound sync found " + std::to_string(found.size()) + " of " +
                                      std::to_string(clipCount) + " camera matches.");
            }
            // Cleared even when the shoot changed and the matches were discarded.
            m.setBackgroundOperation(std::nullopt);
        });
}

void OrvaneViewModel::setSync(const SyncMatch& match) {
    // Rejects NaN, infinite, or more than 86400 seconds either way, before anything is saved.
    if (!std::isfinite(match.offset) || std::abs(match.offset) > 86400) {
        setErrorMessage(std::string("Enter a finite offset within one day."));
        return;
    }
    ShootSession shoot = session_;
    auto matches = shoot.syncMatches.value_or(std::vector<SyncMatch>{});
    // The new match replaces every existing match for its clip, manual or found.
    std::erase_if(matches, [&](const SyncMatch& m) { return m.clipID == match.clipID; });
    matches.push_back(match);
    shoot.syncMatches = std::move(matches);
    (void)saveProduction(shoot);
}

void OrvaneViewModel::exportSync(bool premiere, bool multicam) {
    // Without a prompter there is no way to choose a destination, so nothing happens.
    if (!environment_.prompter) return;
    // The suggested name ends in .xml for Premiere and .fcpxml otherwise.
    const auto to = environment_.prompter->chooseSaveLocation(
        "Export Synced Cameras", premiere ? "Synced Cameras.xml" : "Synced Cameras.fcpxml");
    if (!to) return;
    auto sync = environment_.desk.sync;
    runInBackground<std::string>(
        [sync, shoot = session_, options = nleOptions_, to = *to, multicam] {
            return attemptVoid([&] { sync->exportSync(shoot, to, options, multicam); });
        },
        [to = *to](Model& m, std::string failure) {
            // `attemptVoid` returns empty text on success, so any text here is the failure
            // sentence.
            if (failure.empty()) {
                m.setStatusBanner("Synced sequence saved to " + to.string() + ".");
            } else {
                m.setErrorMessage(failure);
            }
        });
}

}  // namespace orvane::app
