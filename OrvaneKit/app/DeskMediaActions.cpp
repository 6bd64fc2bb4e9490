// Desk actions that read media: the source recheck, face indexing, offline dailies and selects,
// review media and the director review.

#include "app/ActionSupport.h"
#include "app/OrvaneViewModel.h"
#include "catalog/ShootCatalog.h"
#include "model/ClipAnalysisMerge.h"
#include "platform/core/Error.h"
#include "platform/fs/FileContents.h"
#include "production/ReviewMedia.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <map>
#include <thread>

namespace orvane::app {
namespace {

using Model = OrvaneViewModel;

// For example, ("Checking", 2, 5, "A001.mov") yields "Checking 2 of 5", then kDot, then
// "A001.mov".
std::string counted(const char* verb, std::size_t i, std::size_t n, const std::string& name) {
    return std::string(verb) + " " + std::to_string(i) + " of " + std::to_string(n) + kDot + name;
}

// The snapshot the recheck measures. A shared pointer keeps it alive across each background step
// and its completion callback.
struct Recheck {
    ShootSession copy;
};

// Measures one clip per background job. The completion callback stores the result and calls this
// again with i + 1, so clips are checked strictly in order and one at a time. When i reaches the
// count, the recorder files are checked and everything is merged into the session.
void recheckClip(Model& m, std::shared_ptr<Recheck> job, std::size_t i) {
    const std::size_t n = job->copy.clips.size();
    if (i == n) {
        auto recheck = m.environment().desk.recheck;
        const auto files = job->copy.recorderFiles.value_or(std::vector<Url>{});
        m.runInBackground<Outcome<std::vector<std::string>>>(
            [recheck, files] { return attempt([&] { return recheck->recorderItems(files); }); },
            [job](Model& m, Outcome<std::vector<std::string>> warnings) {
                // If another shoot was opened meanwhile, the measurements are dropped. The busy
                // label is still cleared below.
                if (m.session().id == job->copy.id) {
                    // Merges into the current session by clip id rather than saving the snapshot.
                    // Edits made while the check ran survive, clips added since are untouched, and
                    // clips removed since are not brought back.
                    ShootSession merged = m.session();
                    std::map<Uuid, const VideoClip*> measured;
                    for (const auto& clip : job->copy.clips) measured.emplace(clip.id, &clip);
                    for (auto& clip : merged.clips)
                        if (const auto it = measured.find(clip.id); it != measured.end())
                            clip = mergedAnalysis(clip, *it->second, ClipAnalysis::sourceCheck);
                    // When the recorder check failed, the previous warnings stay in place.
                    if (auto& lines = warnings.value) {
                        merged.recorderWarnings = std::move(*lines);
                    }
                    if (m.saveProduction(merged)) m.setStatusBanner(std::string("Source media checks complete."));
                }
                m.setBackgroundOperation(std::nullopt);
            });
        return;
    }
    VideoClip clip = job->copy.clips[i];
    m.setBackgroundOperation(counted("Checking", i + 1, n, clip.fileName));
    auto recheck = m.environment().desk.recheck;
    m.runInBackground<VideoClip>(
        [recheck, clip]() mutable {
            const Url url = clip.playbackURL();
            try {
                recheck->inspectSource(clip, url);
            } catch (const std::exception&) {  // the analyser records its own failures in the clip
            }
            return clip;
        },
        [job, i](Model& m, VideoClip measured) {
            job->copy.clips[i] = std::move(measured);
            recheckClip(m, job, i + 1);
        });
}

// Collects tracks per clip id and one line per failed clip while clips are scanned one after
// another.
struct FaceIndex {
    ShootSession copy;
    std::vector<std::string> failures;
    std::map<Uuid, std::vector<FaceTrack>> found;
};

void indexClip(Model& m, std::shared_ptr<FaceIndex> job, std::size_t i) {
    auto& clips = job->copy.clips;
    while (i < clips.size() && (clips[i].faceTracks || clips[i].analysisPending == true)) ++i;
    if (i == clips.size()) {
        if (m.session().id == job->copy.id) {
            ShootSession current = m.session();
            for (auto& clip : current.clips)
                if (const auto it = job->found.find(clip.id); it != job->found.end()) clip.faceTracks = it->second;
            // Clustering runs on the UI thread over the whole merged session, including tracks
            // found earlier.
            m.environment().desk.people->clusterPeople(current);
            if (m.saveProduction(current)) m.setStatusBanner(std::string("People index updated."));
            if (!job->failures.empty()) m.setWorkflowReport(WorkflowReport("People indexing", joinedLines(job->failures)));
        }
        m.setBackgroundOperation(std::nullopt);
        return;
    }
    const VideoClip clip = clips[i];
    m.setBackgroundOperation("Indexing faces" + std::string(kDot) + clip.fileName);
    auto people = m.environment().desk.people;
    m.runInBackground<Outcome<std::vector<FaceTrack>>>(
        [people, clip] { return attempt([&] { return people->scanFaces(clip); }); },
        [job, i, id = clip.id, name = clip.fileName](Model& m, Outcome<std::vector<FaceTrack>> result) {
            if (auto& tracks = result.value) {
                job->found[id] = std::move(*tracks);
            } else {
                // The failure line is the clip's file name, kDot, then the scan's error sentence.
                job->failures.push_back(name + kDot + *result.error);
            }
            indexClip(m, job, i + 1);
        });
}

// One export run: the snapshot it writes from, the new folder, the chosen format and timecode
// stamp, and a line for each clip that failed.
struct DailiesExport {
    ShootSession copy;
    std::filesystem::path folder;
    bool proRes = false;
    bool stamp = false;
    std::vector<std::string> failures;
};

void exportDaily(Model& m, std::shared_ptr<DailiesExport> job, std::size_t i) {
    const std::size_t n = job->copy.clips.size();
    if (i == n) {
        // The review page is written only after every clip has been tried. If it fails, its
        // sentence leads the error, the per-clip lines follow, and no daily URLs are saved.
        const std::string pageFailure =
            attemptVoid([&] { m.environment().desk.dailies->writeReviewPage(job->copy, job->folder); });
        if (!pageFailure.empty()) {
            std::vector<std::string> lines{pageFailure};
            lines.insert(lines.end(), job->failures.begin(), job->failures.end());
            m.setErrorMessage(joinedLines(lines));
        } else {
            // Only the daily URL and issue are copied into the current session, matched by id.
            if (m.session().id == job->copy.id) {
                ShootSession merged = m.session();
                std::map<Uuid, const VideoClip*> exported;
                for (const auto& clip : job->copy.clips) exported.emplace(clip.id, &clip);
                for (auto& clip : merged.clips)
                    if (const auto it = exported.find(clip.id); it != exported.end()) {
                        clip.dailyURL = it->second->dailyURL;
                        clip.dailyIssue = it->second->dailyIssue;
                    }
                (void)m.saveProduction(merged);
            }
            // The report starts with the export folder's path, followed by any per-clip failures.
            std::vector<std::string> lines{job->folder.string()};
            lines.insert(lines.end(), job->failures.begin(), job->failures.end());
            m.setWorkflowReport(WorkflowReport("Offline review", joinedLines(lines)));
        }
        m.setBackgroundOperation(std::nullopt);
        return;
    }
    const VideoClip clip = job->copy.clips[i];
    m.setBackgroundOperation(counted("Exporting", i + 1, n, clip.fileName));
    auto dailies = m.environment().desk.dailies;
    const auto folder = job->folder;
    const bool proRes = job->proRes, stamp = job->stamp;
    m.runInBackground<Outcome<std::filesystem::path>>(
        [dailies, folder, proRes, stamp, clip] {
            return attempt([&] {
                // The folder is created inside the job, so the first clip's job creates it and
                // later ones find it already there.
                FileSystem::createFoldersDurably(folder);
                // Files are named after the clip id, so two clips with the same file name from
                // different cards do not collide.
                const std::string base = clip.id.text();
                const auto daily = folder / (base + (proRes ? ".mov" : ".mp4"));
                std::error_code ec;
                // symlink_status makes even a dangling link count as present. A status error sets
                // the type to none, which also refuses the write.
                if (std::filesystem::symlink_status(daily, ec).type() != std::filesystem::file_type::not_found)
                    throw Error::failure("A daily for this clip already exists in this folder.");
                dailies->writeDaily(clip, daily, proRes, stamp);
                // A ProRes export also writes an H.264 .mp4 beside the .mov, for browser playback.
                // For id X the folder gets X.mov and X.mp4, and the .mov path is returned.
                if (proRes) dailies->writeDaily(clip, folder / (base + ".mp4"), false, stamp);
                return daily;
            });
        },
        [job, i](Model& m, Outcome<std::filesystem::path> result) {
            auto& clip = job->copy.clips[i];
            if (auto& daily = result.value) {
                clip.dailyURL = Url::fileURL(daily->string());
                // Success clears an issue left by an earlier export.
                clip.dailyIssue.reset();
            } else {
                clip.dailyIssue = *result.error;
                job->failures.push_back(clip.fileName + kDot + *clip.dailyIssue);
            }
            exportDaily(m, job, i + 1);
        });
}

// A run's preview work. It holds a copy of the candidate clips taken at start, the shoot they
// belong to, and the moments found per clip id.
struct ReviewPrep {
    Uuid shoot;
    std::vector<VideoClip> candidates;
    bool afterAnalysis = false;
    std::vector<std::string> failures;
    std::map<Uuid, std::vector<ShotMoment>> moments;
};

// Clears the busy label before checking the shoot, so a run cut short by a shoot change still
// frees the desk.
void finishReviewPrep(Model& m, const std::shared_ptr<ReviewPrep>& job) {
    m.setBackgroundOperation(std::nullopt);
    if (m.session().id != job->shoot) return;
    if (!job->moments.empty()) {
        ShootSession current = m.session();
        for (auto& clip : current.clips)
            if (const auto it = job->moments.find(clip.id); it != job->moments.end()) clip.shotMoments = it->second;
        // When saving fails, the run ends here, with no banner, report or sound sync.
        if (!m.saveProduction(current)) return;
    }
    m.refreshBoard();
    if (!job->failures.empty()) {
        m.setWorkflowReport(WorkflowReport("Preview preparation", joinedLines(job->failures)));
    } else {
        m.setStatusBanner("Offline review media ready. It is in " + m.environment().reviewMediaFolder().string() + ".");
    }
    const ShootSession& open = m.session();
    // When prepared right after analysis, starts sound sync automatically if the shoot has
    // recorder files and no sync result yet.
    if (job->afterAnalysis && open.id == job->shoot && !open.syncMatches && open.recorderFiles &&
        !open.recorderFiles->empty())
        m.syncSound();
}

void prepareClip(Model& m, std::shared_ptr<ReviewPrep> job, std::size_t i) {
    const std::size_t n = job->candidates.size();
    // Switching shoots mid-run stops before the next clip, and finishReviewPrep then saves
    // nothing.
    if (i == n || m.session().id != job->shoot) return finishReviewPrep(m, job);
    const VideoClip clip = job->candidates[i];
    m.setBackgroundOperation(counted("Preparing", i + 1, n, clip.fileName));
    auto review = m.environment().desk.review;
    const auto folder = m.environment().reviewMediaFolder();
    m.runInBackground<Outcome<std::vector<ShotMoment>>>(
        [review, clip, folder] { return attempt([&] { return review->prepareReview(clip, folder); }); },
        [job, i, id = clip.id, name = clip.fileName](Model& m, Outcome<std::vector<ShotMoment>> result) {
            if (auto& moments = result.value) {
                job->moments[id] = std::move(*moments);
            } else {
                job->failures.push_back(name + kDot + *result.error);
            }
            prepareClip(m, job, i + 1);
        });
}

// The review as the controller keeps it. Letting it go waits for the notes being decided; their
// callbacks stop waiting for this thread once the review is gone, so none outlives it.
class StartedReview final : public ReviewServer {
public:
    explicit StartedReview(std::shared_ptr<DeskReview> review) : review_(std::move(review)) {}
    void stop() override { review_->stop(); }
    DeskReview& review() { return *review_; }

private:
    std::shared_ptr<DeskReview> review_;
};

// Both checks use non-throwing forms. A missing file, a directory or an unreadable file simply
// gives false.
bool readable(const std::filesystem::path& file) {
    std::error_code ec;
    return std::filesystem::is_regular_file(file, ec) && ::access(file.c_str(), R_OK) == 0;
}

}  // namespace

void OrvaneViewModel::recheckGate() {
    if (deskBusy()) return;
    // Works on a copy of the session taken now; results are merged back by id at the end.
    auto job = std::make_shared<Recheck>(Recheck{session_});
    setBackgroundOperation(std::string("Checking source media"));
    recheckClip(*this, job, 0);
}

void OrvaneViewModel::indexMissingFaces() {
    if (deskBusy()) return;
    auto job = std::make_shared<FaceIndex>();
    job->copy = session_;
    setBackgroundOperation(std::string("Indexing people"));
    indexClip(*this, job, 0);
}

void OrvaneViewModel::exportOfflineDailies() {
    // The desk disables the button while busy; a second export would overwrite the first's label
    // and save its copy over the other's results.
    if (deskBusy() || !environment_.prompter) return;
    const auto chosen = environment_.prompter->chooseFolders({.prompt = "Export Offline Review"});
    if (chosen.empty()) return;
    auto job = std::make_shared<DailiesExport>();
    // The first eight characters of a random id make a fresh folder for each export, which the
    // exists check in exportDaily relies on.
    job->folder = chosen.front() / ("Orvane Review " + Uuid::random().text().substr(0, 8));
    job->copy = session_;
    // Any other format setting means H.264 dailies.
    job->proRes = dailyFormat_ == "ProRes Proxy";
    job->stamp = burnTimecode_;
    setBackgroundOperation(std::string("Exporting dailies"));
    exportDaily(*this, job, 0);
}

void OrvaneViewModel::importOfflineSelects() {
    if (!environment_.prompter) return;
    const auto file = environment_.prompter->chooseFile("Import Selects", {"public.json"});
    if (!file) return;
    // attempt also catches a failed file read, so it surfaces as the error message, just like a
    // reader error.
    const auto result = attempt([&] {
        return environment_.desk.dailies->applySelects(FileSystem::readContents(*file), session_);
    });
    if (const auto& failure = result.error) {
        setErrorMessage(*failure);
        return;
    }
    if (saveProduction(*result.value)) setStatusBanner(std::string("Director selects imported."));
}

void OrvaneViewModel::prepareReviewMedia(bool afterAnalysis) {
    if (deskBusy()) return;
    auto job = std::make_shared<ReviewPrep>();
    job->shoot = session_.id;
    job->afterAnalysis = afterAnalysis;
    // Clips whose analysis is pending are left out. If every clip is pending, the user is told to
    // analyse first.
    for (const auto& clip : session_.clips)
        if (clip.analysisPending != true) job->candidates.push_back(clip);
    if (job->candidates.empty()) {
        setErrorMessage(std::string("Analyze the copied clips first."));
        return;
    }
    setBackgroundOperation(std::string("Preparing review media"));
    prepareClip(*this, job, 0);
}

void OrvaneViewModel::startReview() {
    if (reviewServer_ || deskBusy()) return;
    const auto folder = environment_.reviewMediaFolder();
    std::vector<DirectorReviewItem> items;
    // Only clips whose preview file is a readable regular file are offered to the director.
    for (const auto& clip : session_.clips)
        if (readable(ProductionMedia::previewURL(clip.id, folder)))
            items.push_back({clip.id, clip.cardName + " / " + clip.fileName, clip.duration});
    if (items.empty()) {
        setErrorMessage(std::string("Prepare offline previews before starting director review."));
        return;
    }
    const auto address = environment_.desk.review->localAddress();
    if (!address) {
        setErrorMessage(std::string("Connect this computer and the phone to the same Wi-Fi or Ethernet network."));
        return;
    }
    // Registered before start, so the callbacks can recognise this server and stopReview can tear
    // it down if start throws.
    auto started = std::make_shared<StartedReview>(environment_.desk.review->makeReview());
    const Uuid shoot = session_.id;
    setReviewServer(started);

    const auto alive = alive_.watch();
    // The callbacks hold the server only weakly, since the server holds them, and they must not
    // keep the review alive.
    std::weak_ptr<ReviewServer> server = started;
    auto ui = work_.poster();
    // Called on a thread of the server's: the answer is decided on the UI thread, waited for here.
    auto feedback = [alive, server, ui, shoot](const DirectorReviewFeedback& note) {
        // Answers false at once for a note that arrives after the model or the review is gone.
        if (alive.ended() || server.expired()) return false;
        auto answer = std::make_shared<std::promise<bool>>();
        auto decided = answer->get_future();
        ui([alive, server, shoot, note, answer] {
            auto* const model = alive.get();
            const auto from = server.lock();
            // False when the model or server went away before the UI thread ran this; otherwise
            // the model decides.
            answer->set_value(model && from && model->acceptFeedback(note, shoot, from.get()));
        });
        // The server waits for this call when it is destroyed, and that may happen on the UI
        // thread itself: give up as soon as the review is gone rather than wait for the answer.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Polls every 20 ms so that releasing the review, or 30 seconds passing, ends the wait
        // even though the answer never comes.
        while (decided.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
            if (server.expired() || std::chrono::steady_clock::now() >= giveUp) return false;
        try {
            return decided.get();
        } catch (const std::future_error&) {
            return false;
        }
    };
    auto state = [alive, server, ui](std::variant<Url, Error> result) {
        ui([alive, server, result = std::move(result)] {
            auto* const model = alive.get();
            const auto from = server.lock();
            if (!model || !from) return;
            OrvaneViewModel& m = *model;
            // Ignores news from an earlier server that a newer review has since replaced.
            if (m.reviewServer().get() != from.get()) return;
            if (const auto* url = std::get_if<Url>(&result)) {
                m.setReviewURL(*url);
            } else {
                // A failed server is stopped before its error is shown.
                m.stopReview();
                m.setErrorMessage(std::get<Error>(result).message());
            }
        });
    };
    // The items are moved in, and the callbacks are copied.
    const std::string failure =
        attemptVoid([&] { started->review().start(std::move(items), *address, folder, feedback, state); });
    if (!failure.empty()) {
        stopReview();
        setErrorMessage(failure);
    }
}

bool OrvaneViewModel::acceptFeedback(const DirectorReviewFeedback& note, const Uuid& shoot, const ReviewServer* from) {
    // Rejects notes from a server that is no longer the current one, for another shoot, while the
    // desk is busy, or for an unknown clip.
    if (!reviewServer_ || reviewServer_.get() != from) return false;
    if (session_.id != shoot || deskBusy()) return false;
    ShootSession copy = session_;
    const auto at = std::find_if(copy.clips.begin(), copy.clips.end(), [&](const VideoClip& c) { return c.id == note.clip; });
    if (at == copy.clips.end()) return false;
    // The last frame's time is the duration minus one frame, with a rate below 1 counted as 1. A
    // 10 s clip at 25 fps gives 9.96 s, and a 0.5 s clip at rate 0 gives max(−0.5, 0) = 0.
    const double lastFrame = std::max(at->duration - 1 / std::max(at->fps, 1.0), 0.0);
    auto notes = at->directorNotes.value_or(std::vector<DirectorNote>{});
    // A note placed past the last frame is moved back onto it.
    notes.push_back({Uuid::random(), std::min(note.second, lastFrame), note.text, note.circled});
    at->directorNotes = std::move(notes);
    // The save result is the answer the server's thread is waiting for.
    return saveProduction(copy);
}

}  // namespace orvane::app
