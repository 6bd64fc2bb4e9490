// Desk actions on one clip of the open shoot (a roll's takes, its look, its decoded companion, its
// slate, its daily's upload) and the rough cut.

#include "analysis/RollSplitter.h"
#include "app/ActionSupport.h"
#include "app/OrvaneViewModel.h"
#include "dailies/ViewingLook.h"
#include "export/NLEProjectExporter.h"
#include "model/ClipAnalysisMerge.h"
#include "platform/core/Error.h"
#include "platform/media/JpegWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

namespace orvane::app {
namespace {
namespace fs = std::filesystem;

using Model = OrvaneViewModel;

// Returns a copy of the first clip with this id.
std::optional<VideoClip> clipOf(const ShootSession& shoot, const Uuid& id) {
    for (const VideoClip& c : shoot.clips)
        if (c.id == id) return c;
    return std::nullopt;
}

// The open shoot's clip with this id, when the shoot is still the one a task started on.
std::optional<VideoClip> currentClip(const Model& model, const Uuid& shoot, const Uuid& clip) {
    // A task that finishes after the user switched shoots finds nothing to write.
    if (model.session().id != shoot) return std::nullopt;
    return clipOf(model.session(), clip);
}

// Writes the clip back into the open shoot by id and saves it; a clip no longer there is dropped.
void writeBack(Model& model, const VideoClip& clip) {
    // Replaces the first clip with the same id and saves; saveProduction shows any failure itself.
    ShootSession copy = model.session();
    for (VideoClip& c : copy.clips)
        if (c.id == clip.id) {
            c = clip;
            (void)model.saveProduction(copy);
            return;
        }
}

// A split timeline is trimmed to its takes, alternates stacked, without handles.
NLEExportOptions splitOptions(NLEExportOptions options) {
    options.trimToCleanInOut = true;
    options.stackAlternatesOnUpperTracks = true;
    options.handleFrames = 0;
    return options;
}

// A detection lands on the clip as it is now: a slate or a look saved meanwhile stays.
void storeDetected(Model& model, const Uuid& shoot, const Uuid& id, const std::optional<std::string>& name) {
    // An empty name also clears the profile. The custom look is dropped, the look re-enabled and
    // the exported daily forgotten, so a new one must be exported before uploadDaily accepts the
    // clip.
    auto clip = currentClip(model, shoot, id);
    if (!clip) return;
    clip->colorProfile = name;
    clip->customLook.reset();
    clip->lookDisabled = false;
    clip->dailyURL.reset();
    ViewingLook::refreshThumbnails(*clip);
    writeBack(model, *clip);
}

// What reading a companion gave: the movie, or the sentence that says why not.
struct CompanionRead {
    // Set on success; otherwise error holds the reason.
    std::optional<CompanionMovie> movie;
    std::string error;
};

// Attaches a decoded companion only when frameMatched accepts it for the clip's duration. It fills
// duration, rate and dimensions the clip lacks, and adopts the movie's still as the clip's
// thumbnail. A failure to write that still shows the error and saves nothing.
void storeCompanion(Model& model, const Uuid& shoot, const Uuid& id, const Url& movieURL, const CompanionRead& read) {
    auto clip = currentClip(model, shoot, id);
    if (!clip) return;
    if (!read.movie) {
        model.setErrorMessage(read.error);
        return;
    }
    const CompanionMovie& movie = *read.movie;
    if (!frameMatched(clip->duration, movie)) {
        model.setErrorMessage(std::string("Choose a full-length, frame-matched companion."));
        return;
    }
    clip->decodedCompanion = movieURL;
    clip->dailyURL.reset();
    // Written as !(x > 0) so a NaN duration is also filled.
    if (!(clip->duration > 0)) {
        clip->duration = movie.duration;
        clip->fps = movie.fps;
        clip->cleanOut = movie.duration;
    }
    // Either side below 1 replaces both with the movie's absolute dimensions.
    if (clip->width < 1 || clip->height < 1) {
        clip->width = std::abs(movie.width);
        clip->height = std::abs(movie.height);
    }
    if (movie.still) {
        const fs::path folder = model.environment().thumbnailsFolder();
        // One still per clip, named by the clip id, so a later companion overwrites it.
        const fs::path file = folder / (clip->id.text() + "-companion.jpg");
        try {
            fs::create_directories(folder);
            // JPEG quality 0.85.
            media::writeJPEG(*movie.still, file, 0.85);
        } catch (const std::exception& error) {
            model.setErrorMessage(std::string(error.what()));
            return;
        }
        clip->originalThumbnail = file.string();
        clip->originalFilmstrip = std::vector<std::string>{file.string()};
        ViewingLook::refreshThumbnails(*clip);
    }
    writeBack(model, *clip);
}

// An access token on its way to the service: one buffer, overwritten when the upload is done with it.
struct Secret {
    // Copying is deleted so the token exists in this one buffer. wipe zeroes it with
    // explicit_bzero before clearing, and the destructor wipes as well.
    std::string text;
    Secret() = default;
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    ~Secret() { wipe(); }
    void wipe() {
        explicit_bzero(text.data(), text.size());
        text.clear();
    }
};

}  // namespace

// Inspects a roll's takes, audio gates and mains hum on a copy of the clip in the background. It
// merges only the roll part of the result into the clip as it is now. Errors are collected into
// rollAudioIssue rather than propagated. The busy label is cleared whether or not anything landed.
void OrvaneViewModel::analyzeRoll(const Uuid& clipID) {
    const auto roll = clipOf(session_, clipID);
    if (!roll || deskBusy()) return;
    setBackgroundOperation(std::string("Analyzing takes and mic hum"));
    const Uuid shoot = session_.id;
    auto cuts = environment_.desk.cuts;
    runInBackground<VideoClip>(
        [cuts, copy = *roll]() mutable {
            try {
                const Url url = copy.viewingURL();
                cuts->inspectRoll(copy, url);
            } catch (const std::exception& error) {
                // A failed scan drops any partial takes, alerts and hum, so none survive from
                // before.
                copy.rollTakes.reset();
                copy.audioGateAlerts.reset();
                copy.mainsHum.reset();
                copy.rollAudioIssue = std::string("Audio scan incomplete") + kDot + error.what();
            }
            return copy;
        },
        // Lands on the clip as it is now: a note or a slate stored meanwhile stays; a clip or shoot
        // gone meanwhile gets nothing.
        [shoot](Model& m, VideoClip analysed) {
            if (m.session().id == shoot) {
                ShootSession current = m.session();
                bool found = false;
                for (VideoClip& c : current.clips)
                    if (c.id == analysed.id) {
                        // mergedAnalysis with ClipAnalysis::roll keeps the clip's other fields
                        // from the current copy.
                        c = mergedAnalysis(c, analysed, ClipAnalysis::roll);
                        found = true;
                    }
                // When the save failed, its message comes first and the audio issue is appended on
                // the next line.
                if (found && !m.saveProduction(current)) {
                    // The save's sentence stays in view: nothing of the analysis was kept.
                    if (analysed.rollAudioIssue)
                        m.setErrorMessage(joinedLines({m.errorMessage().value_or(""), *analysed.rollAudioIssue}));
                } else if (analysed.rollAudioIssue) {
                    m.setErrorMessage(*analysed.rollAudioIssue);
                }
            }
            m.setBackgroundOperation(std::nullopt);
        });
}

// Builds a timeline of the roll's takes and exports it to the first chosen folder with
// splitOptions applied. It lists the written files, using the URL text when a URL has no path. Any
// error is shown.
void OrvaneViewModel::exportSplitTimeline(const Uuid& clipID) {
    const auto roll = clipOf(session_, clipID);
    if (!roll || !roll->rollTakes || !environment_.prompter) return;
    const auto chosen = environment_.prompter->chooseFolders({.prompt = "Export Here", .canCreateFolders = true});
    if (chosen.empty()) return;
    try {
        const ShootSession split = RollSplitter::assembly(*roll, *roll->rollTakes);
        const auto result =
            environment_.desk.delivery->exportProject(split, nleTarget_, chosen.front(), splitOptions(nleOptions_));
        std::vector<std::string> paths;
        for (const Url& url : result.writtenURLs) paths.push_back(url.path().value_or(url.text));
        setWorkflowReport(WorkflowReport("Split timeline", joinedLines(paths)));
    } catch (const std::exception& error) {
        setErrorMessage(std::string(error.what()));
    }
}

// Detects a look in the background. No busy label is set and the desk's busy state is not checked.
// Without a dailies service the result is empty, which storeDetected stores as a cleared profile.
void OrvaneViewModel::detectLook(const Uuid& clipID) {
    const auto clip = clipOf(session_, clipID);
    if (!clip) return;
    const Uuid shoot = session_.id;
    const Url movie = clip->playbackURL();
    auto dailies = environment_.desk.dailies;
    runInBackground<std::optional<std::string>>(
        [dailies, movie] { return dailies ? dailies->detectLook(movie) : std::nullopt; },
        [shoot, clipID](Model& model, std::optional<std::string> name) { storeDetected(model, shoot, clipID, name); });
}

void OrvaneViewModel::attachCompanion(const Uuid& clipID, const std::filesystem::path& movie) {
    if (!clipOf(session_, clipID)) return;
    const Uuid shoot = session_.id;
    auto dailies = environment_.desk.dailies;
    runInBackground<CompanionRead>(
        [dailies, movie] {
            CompanionRead result;
            try {
                // A missing service becomes an ordinary error.
                if (!dailies) throw Error::failure("Choose a decoded movie.");
                result.movie = dailies->readCompanion(movie);
            } catch (const std::exception& error) {
                result.error = error.what();
                // An exception with empty text still yields a sentence.
                if (result.error.empty()) result.error = "The operation failed.";
            }
            return result;
        },
        [shoot, clipID, url = Url::fileURL(movie.string())](Model& model, CompanionRead result) {
            storeCompanion(model, shoot, clipID, url, result);
        });
}

// Sets one clip's slate on a copy of the open shoot and saves; an id not in the shoot saves
// nothing.
void OrvaneViewModel::saveSlate(const Uuid& clipID, CameraSlate slate) {
    const Uuid id = clipID;
    // Whatever else the clip gained meanwhile is kept.
    ShootSession copy = session_;
    for (VideoClip& each : copy.clips)
        if (each.id == id) {
            each.slate = std::move(slate);
            (void)saveProduction(copy);
            return;
        }
}

// Rereads a clip's slate in the background. Both a missing service and a read error give nullopt,
// which shows the notice. The stored callback runs after the save attempt, even one that failed.
void OrvaneViewModel::readSlateAgain(const Uuid& clipID, std::function<void()> stored) {
    const auto clip = clipOf(session_, clipID);
    if (!clip || deskBusy()) return;
    setBackgroundOperation(std::string("Reading slate"));
    runInBackground<std::optional<CameraSlate>>(
        [dailies = environment_.desk.dailies, url = clip->viewingURL(), duration = clip->duration,
         fps = clip->fps]() -> std::optional<CameraSlate> {
            if (!dailies) return std::nullopt;
            try {
                return dailies->readSlate(url, duration, fps);
            } catch (const std::exception&) {
                return std::nullopt;
            }
        },
        [clipID, stored = std::move(stored)](Model& m, std::optional<CameraSlate> found) {
            ShootSession copy = m.session();
            const auto it =
                std::find_if(copy.clips.begin(), copy.clips.end(), [&](const VideoClip& c) { return c.id == clipID; });
            if (found && it != copy.clips.end()) {
                it->slate = std::move(found);
                // A failed save has said so; the editor then shows the slate as stored.
                (void)m.saveProduction(copy);
                if (stored) stored();
            } else {
                m.showNotice("No readable slate found.");
            }
            m.setBackgroundOperation(std::nullopt);
        });
}

// Uploads the clip's exported daily and returns the handle that cancels it. It returns null when
// nothing started: desk busy, clip missing, or no account, folder or daily path. takeToken writes
// the token straight into the Secret's buffer. The upload name is the clip's file name with the
// daily's extension, e.g. "A001" and "x.mov" give "A001.mov".
std::shared_ptr<TaskHandle> OrvaneViewModel::uploadDaily(const Uuid& clipID, const std::optional<Uuid>& account,
                                                         const std::optional<Uuid>& folder,
                                                         const std::function<void(std::string& token)>& takeToken) {
    const auto clip = clipOf(session_, clipID);
    if (!clip || deskBusy()) return nullptr;
    const std::optional<std::string> daily = clip->dailyURL ? clip->dailyURL->path() : std::nullopt;
    if (!account || !folder || !daily) {
        setErrorMessage(std::string("Enter the destination IDs and export a daily first."));
        return nullptr;
    }
    // From here on the token lives in the upload alone.
    auto token = std::make_shared<Secret>();
    takeToken(token->text);

    const std::string fileName = clip->fileName;
    const fs::path file(*daily);
    std::string extension = file.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    const std::string name = fileName + "." + extension;
    setBackgroundOperation("Uploading " + fileName);
    auto task = std::make_shared<TaskHandle>();
    runInBackground<Outcome<std::optional<std::string>>>(
        [dailies = environment_.desk.dailies, file, name, account = *account, folder = *folder, token, task] {
            auto outcome = attempt([&]() -> std::optional<std::string> {
                if (!dailies) throw Error::failure("Frame.io uploads are not available here.");
                return dailies->uploadDaily(file, name, account, folder, token->text, task->flag());
            });
            // Wiped whether the upload succeeded or threw.
            token->wipe();
            return outcome;
        },
        [fileName](Model& m, Outcome<std::optional<std::string>> outcome) {
            // The value is the service's optional view text; without it the file name is reported.
            if (auto& view = outcome.value) {
                m.setWorkflowReport(WorkflowReport("Frame.io upload sent", view->value_or(fileName)));
            } else {
                const std::string& message = *outcome.error;
                m.setErrorMessage(message.empty() ? std::string("The upload failed.") : message);
            }
            m.setBackgroundOperation(std::nullopt);
        });
    return task;
}

// Plans a rough cut of a snapshot of the open shoot in the background, cancellable through the
// returned handle. It returns null when the desk is busy. No busy label is set. done is called
// only when the task was not cancelled by then.
std::shared_ptr<TaskHandle> OrvaneViewModel::buildRoughCut(const RoughSettings& settings,
                                                           std::function<void(Outcome<RoughPlan>)> done) {
    if (deskBusy()) return nullptr;
    auto task = std::make_shared<TaskHandle>();
    runInBackground<Outcome<RoughPlan>>(
        [cuts = environment_.desk.cuts, shoot = session_, settings, options = nleOptions_, task] {
            return attempt(
                [&] { return cuts->roughCut(shoot, settings, options, [task] { return task->isCancelled(); }); });
        },
        [task, done = std::move(done)](Model&, Outcome<RoughPlan> result) {
            if (!task->isCancelled() && done) done(std::move(result));
        });
    return task;
}

// Returns nullopt when there is no prompter or no folder was chosen, otherwise the Outcome of
// writing the cut. The cut is named after the shoot, kDot, then "Rough Cut".
std::optional<Outcome<std::vector<Url>>> OrvaneViewModel::exportRoughCut(const RoughPlan& plan,
                                                            const NLEExportOptions& options) {
    if (!environment_.prompter) return std::nullopt;
    const auto chosen = environment_.prompter->chooseFolders({.prompt = "Export Here", .canCreateFolders = true});
    if (chosen.empty()) return std::nullopt;
    const std::string name = session_.name + kDot + "Rough Cut";
    return attempt([&] { return environment_.desk.cuts->writeRoughCut(plan, name, options, nleTarget_, chosen.front()); });
}

}  // namespace orvane::app
