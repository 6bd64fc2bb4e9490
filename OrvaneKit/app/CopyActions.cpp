// Work on copies made earlier: verifying and repairing a roll, relinking moved media, the
// deferred analysis of copied clips and the card verdicts of a catalogued shoot.

#include "app/ActionSupport.h"
#include "app/OrvaneViewModel.h"
#include "catalog/ShootCatalog.h"
#include "platform/core/FileUrl.h"

namespace orvane::app {


// Runs change on every shoot the catalog lists. Only shoots for which change returns true are
// saved. The open shoot is edited from session_ rather than reread, and is reinstalled after its
// save. A shoot whose read fails with the catalog's damaged-shoot error is skipped and its message
// collected. Any other read error, or any save error, propagates out. Shoots handled before that
// point stay saved, and the collected messages are then not shown.
void OrvaneViewModel::changeCatalogShoots(const std::function<bool(ShootSession&)>& change) {
    // Messages of damaged shoots, shown together one per line once every listed shoot has been
    // tried.
    std::vector<std::string> unreadable;
    for (const auto& row : catalog().listShoots()) {
        // The open shoot may hold edits whose queued save failed: change it as it stands.
        const bool open = row.id == session_.id;
        // Stays empty for the open shoot, which never goes through openShoot.
        std::optional<ShootSession> stored;
        if (!open) {
            try {
                stored = catalog().openShoot(row.id);
            } catch (const Error& error) {
                // The other shoots are still changed; this one is named.
                if (error.domain() != ShootCatalog::errorDomain || error.code() != ShootCatalog::damagedShoot) throw;
                unreadable.push_back(error.message());
                continue;
            }
            // A shoot that is listed but no longer opens is passed over without a message.
            if (!stored) continue;
        }
        // For the open shoot this is a copy of session_. session_ itself changes only after the
        // save below succeeds.
        ShootSession shoot = open ? session_ : std::move(*stored);
        // change returning false means nothing changed: no save, and the open shoot is left as it
        // is.
        if (!change(shoot)) continue;
        catalog().save(shoot);
        if (open) {
            // The saved copy becomes the open shoot, and the live card list is emptied after it.
            setSession(std::move(shoot));
            setLiveCards({});
        }
    }
    if (!unreadable.empty()) setErrorMessage(joinedLines(unreadable));
}

// Hands roll, damaged and reason to every catalogued shoot's invalidateCopy, then refreshes the
// catalog. Callers pass nullopt for damaged when the whole copy is to be invalidated, and a path
// set otherwise. An exception from changeCatalogShoots propagates, and the refresh is then
// skipped.
void OrvaneViewModel::invalidateCatalogCopy(const Url& roll, const std::optional<std::set<std::string>>& damaged,
                                            const std::string& reason) {
    changeCatalogShoots([&](ShootSession& shoot) { return shoot.invalidateCopy(roll, damaged, reason); });
    refreshCatalog();
}

// Verifies a roll folder's ASC MHL history in the background, marks failing copies in the catalog,
// and shows a report. The busy check follows the picker, so a run started while the dialog was
// open still blocks this one.
void OrvaneViewModel::verifyExistingCopy() {
    const auto folder = pickFolder("Verify Roll Folder");
    if (!folder) return;
    if (isRunningPipeline_ || backgroundOperation_) return;
    // Marks the model busy: actions that check backgroundOperation_ refuse until finish clears it
    // on every exit below.
    setBackgroundOperation(std::string("Verifying copy"));
    // The keep-awake activity is captured by the completion and finished on each of its exits.
    auto activity = beginKeepAwake();
    // The engine pointer is captured by value, so the background work reads nothing from the
    // model.
    auto rolls = environment_.engines.rolls;
    runInBackground<Outcome<ASCMHLWriter::VerificationReport>>(
        [rolls, root = *folder] {
            // On failure the Outcome has no value and carries the error text plus the errnum and
            // path that markDriveLeftBehind receives.
            return attempt([&] { return rolls->verifyHistory(root); });
        },
        [root = *folder, activity](OrvaneViewModel& model, Outcome<ASCMHLWriter::VerificationReport> outcome) {
            // The copy is identified in the catalog by the folder's file URL.
            const Url roll = FileUrl::of(root);
            const auto finish = [&] {
                model.setBackgroundOperation(std::nullopt);
                activity->finish();
            };
            // Verification could not run, so every copy of this roll is invalidated whole with the
            // error as the reason. If that invalidation throws, its message is shown instead of
            // the verification error.
            if (!outcome.value) {
                model.markDriveLeftBehind(outcome.errnum, outcome.path);
                const std::string message = *outcome.error;
                try {
                    model.invalidateCatalogCopy(roll, std::nullopt, "Verification incomplete: " + message);
                    model.setErrorMessage(message);
                } catch (const std::exception& error) {
                    model.setErrorMessage(std::string(error.what()));
                }
                return finish();
            }
            const auto& report = *outcome.value;
            // A pass needs an intact chain, no missing or mismatched file and at least one
            // verified file. For example, an intact chain with zero files verified still counts as
            // "Verification failed".
            const bool passed = report.chainIntact && report.missingPaths.empty() && report.mismatchedPaths.empty() &&
                                report.verifiedCount >= 1;
            // Files no history vouches for, or vouches for only in a format this build cannot
            // compute, are neither verified nor damaged: never "passed" while any remain.
            const char* headline = !passed ? "Verification failed"
                                   : !report.extraPaths.empty() || !report.unverifiablePaths.empty()
                                       ? "Verification incomplete"
                                       : "Verification passed";
            // The report opens with the headline, folder, chain state and count. It then lists one
            // line per path, grouped in the order missing, mismatched, unverifiable, extra.
            std::vector<std::string> lines{headline, root.string(),
                                           std::string("Manifest chain ") + (report.chainIntact ? "intact" : "damaged"),
                                           std::to_string(report.verifiedCount) + " files verified"};
            for (const auto& path : report.missingPaths) lines.push_back("Missing · " + path);
            for (const auto& path : report.mismatchedPaths) lines.push_back("Checksum mismatch · " + path);
            for (const auto& path : report.unverifiablePaths) lines.push_back("Not verifiable · " + path);
            for (const auto& path : report.extraPaths) lines.push_back("Not in the ASC MHL history · " + path);
            // Only a failure touches the catalog; an incomplete result (extras or unverifiable
            // files only) leaves it as it is.
            if (!passed) {
                std::optional<std::set<std::string>> damaged;
                // With an intact chain only the missing and mismatched paths are named. A damaged
                // chain leaves damaged empty, the same whole-copy form used when verification
                // could not finish.
                if (report.chainIntact) {
                    damaged.emplace(report.missingPaths.begin(), report.missingPaths.end());
                    damaged->insert(report.mismatchedPaths.begin(), report.mismatchedPaths.end());
                }
                try {
                    model.invalidateCatalogCopy(roll, damaged, "Later verification failed on " + root.string() + ".");
                } catch (const std::exception& first) {
                    std::string message = first.what();
                    try {
                        model.invalidateCatalogCopy(roll, std::nullopt, "Verification incomplete: " + message);
                    } catch (const std::exception& second) {
                        message = second.what();
                    }
                    model.setErrorMessage(message);
                    return finish();
                }
            }
            // Reached only once the catalog holds the result, or needed no change.
            model.setWorkflowReport(WorkflowReport("Existing Copy Verification", joinedLines(lines)));
            finish();
        });
}

// Verifies the damaged roll, marks it in the catalog, then hands off to repairChecked for planning
// and applying. The busy check comes before both pickers. Cancelling either picker stops before
// anything is marked busy. The busy label and keep-awake activity stay held across every stage
// until one of them stops.
void OrvaneViewModel::repairRoll() {
    if (isRunningPipeline_ || backgroundOperation_) return;
    const auto roll = pickFolder("Select Roll to Repair");
    if (!roll) return;
    const auto source = pickFolder("Select Healthy Source Roll");
    if (!source) return;
    setBackgroundOperation(std::string("Checking repair source and destination"));
    auto activity = beginKeepAwake();
    auto rolls = environment_.engines.rolls;
    runInBackground<Outcome<ASCMHLWriter::VerificationReport>>(
        [rolls, root = *roll] {
            return attempt([&] { return rolls->verifyHistory(root); });
        },
        [roll = *roll, source = *source, activity](OrvaneViewModel& model,
                                                   Outcome<ASCMHLWriter::VerificationReport> outcome) {
            // Ends this stage: shows an optional message, clears busy and finishes the activity.
            // Every exit that does not hand on to repairChecked calls it.
            const auto stop = [&](std::optional<std::string> message) {
                if (message) model.setErrorMessage(std::move(*message));
                model.setBackgroundOperation(std::nullopt);
                activity->finish();
            };
            // The roll could not be verified, so the whole copy is invalidated and repair does not
            // start. The verification error is shown unless the invalidation throws, and then its
            // message is.
            if (!outcome.value) {
                model.markDriveLeftBehind(outcome.errnum, outcome.path);
                std::string message = *outcome.error;
                try {
                    model.invalidateCatalogCopy(FileUrl::of(roll), std::nullopt, "Verification incomplete before repair.");
                } catch (const std::exception& error) {
                    message = error.what();
                }
                return stop(message);
            }
            const auto& report = *outcome.value;
            // Missing and mismatched paths together; the set drops a path reported under both.
            std::set<std::string> bad(report.missingPaths.begin(), report.missingPaths.end());
            bad.insert(report.mismatchedPaths.begin(), report.mismatchedPaths.end());
            // The catalog is marked before any file is touched: only the bad paths when the chain
            // is intact, otherwise the whole copy. A damaged chain is marked even with no bad
            // path.
            if (!bad.empty() || !report.chainIntact) {
                try {
                    model.invalidateCatalogCopy(FileUrl::of(roll), report.chainIntact ? std::optional(bad) : std::nullopt,
                                                "Failed verification before repair.");
                } catch (const std::exception& error) {
                    return stop(std::string(error.what()));
                }
            }
            // Runs even when nothing was found bad; planRepair and the leftovers check decide
            // whether there is work.
            model.repairChecked(roll, source, report, activity);
        });
}

// Plans the repair in the background, confirms it on the model's side, then applies it in a second
// background task. It next records the new hashes in every catalogued shoot and reports. It
// expects the caller to have set the background operation and begun the activity, and every path
// here ends with stop.
void OrvaneViewModel::repairChecked(const std::filesystem::path& roll, const std::filesystem::path& source,
                                    const ASCMHLWriter::VerificationReport& report,
                                    std::shared_ptr<OffloadActivity> activity) {
    auto rolls = environment_.engines.rolls;
    runInBackground<Outcome<RollRepair>>(
        [rolls, roll, source, report] {
            return attempt([&] { return rolls->planRepair(roll, source, report); });
        },
        [roll, source, report, activity](OrvaneViewModel& model, Outcome<RollRepair> planned) {
            const auto stop = [&](std::optional<std::string> message) {
                if (message) model.setErrorMessage(std::move(*message));
                model.setBackgroundOperation(std::nullopt);
                activity->finish();
            };
            if (!planned.value) {
                model.markDriveLeftBehind(planned.errnum, planned.path);
                return stop(*planned.error);
            }
            const RollRepair repair = *planned.value;
            // Only staging files a stopped repair left need clearing: nothing to confirm.
            const bool leftoversOnly = repair.paths.empty() && holdsRepairLeftovers(report);
            // Nothing to copy and nothing to clear: only a banner, and the catalog marks made
            // before planning stay.
            if (repair.paths.empty() && !leftoversOnly) {
                model.setStatusBanner(std::string("All files on the destination already verify."));
                return stop(std::nullopt);
            }
            // The confirmation text is the source, the destination, a blank line, then one
            // repaired path per line.
            std::vector<std::string> lines{"Source: " + source.string(), "Destination: " + roll.string(), ""};
            lines.insert(lines.end(), repair.paths.begin(), repair.paths.end());
            // The title counts the planned paths, e.g. three paths give "Repair 3 files?".
            // Declining ends the repair with no message.
            if (!leftoversOnly && !model.confirm("Repair " + std::to_string(repair.paths.size()) + " files?",
                                                 joinedLines(lines), "Repair Files"))
                return stop(std::nullopt);
            model.setBackgroundOperation(std::string("Repairing and verifying the roll"));
            // Read from the model again, as this completion captures no engine.
            auto rolls = model.environment().engines.rolls;
            model.runInBackground<Outcome<int>>(
                [rolls, repair] { return attempt([&] { return rolls->applyRepair(repair); }); },
                [roll, repair, activity](OrvaneViewModel& model, Outcome<int> applied) {
                    const auto stop = [&](std::optional<std::string> message) {
                        if (message) model.setErrorMessage(std::move(*message));
                        model.setBackgroundOperation(std::nullopt);
                        activity->finish();
                    };
                    // Applying failed: the invalidation recorded before planning stays in the
                    // catalog.
                    if (!applied.value) {
                        model.markDriveLeftBehind(applied.errnum, applied.path);
                        return stop(*applied.error);
                    }
                    const Url rollURL = FileUrl::of(roll);
                    try {
                        // Each shoot's recordRepairedRoll decides from the roll URL whether it
                        // changes; only those returning true are saved.
                        model.changeCatalogShoots(
                            [&](ShootSession& shoot) { return shoot.recordRepairedRoll(rollURL, repair.hashes); });
                    } catch (const std::exception& error) {
                        // A catalog failure skips the refresh, the interrupted-job list and the
                        // report.
                        return stop(std::string(error.what()));
                    }
                    model.refreshCatalog();
                    // A finished offload kept for what this roll lacked completes its finish now.
                    const auto& environment = model.environment();
                    model.showInterruptedJobs(environment.engines.jobs->pendingJobs(
                        environment.interruptedOffloadsFolder(), environment.engines.drives.roots));
                    // The count is what applyRepair returned, e.g. 4 gives "4 files repaired. The
                    // complete roll passed verification." and then the roll path.
                    model.setWorkflowReport(WorkflowReport(
                        "Roll Verified", std::to_string(*applied.value) +
                                             " files repaired. The complete roll passed verification.\n" + roll.string()));
                    stop(std::nullopt);
                });
        });
}

// Matches the stored shoot's clips against a folder by checksum in the background. The matches are
// then written into the shoot as it stands when the search ends. Unlike the roll actions, this
// holds no keep-awake activity. A relink failure here is not passed to markDriveLeftBehind.
void OrvaneViewModel::relinkMedia(const Uuid& shootID) {
    if (isRunningPipeline_ || backgroundOperation_) return;
    // openStoredShoot shows any read error itself.
    const auto shoot = openStoredShoot(shootID);
    if (!shoot) return;
    const auto folder = pickFolder("Find Media Here");
    if (!folder) return;
    setBackgroundOperation(std::string("Checking media checksums"));
    auto ingest = environment_.engines.ingest;
    runInBackground<Outcome<std::map<Uuid, Url>>>(
        [ingest, clips = shoot->clips, folder = *folder] {
            return attempt([&] { return ingest->relinkMatches(clips, folder); });
        },
        [shootID](OrvaneViewModel& model, Outcome<std::map<Uuid, Url>> outcome) {
            // Shows an optional message and clears the busy state; every exit of the completion
            // goes through it.
            const auto end = [&](std::optional<std::string> message) {
                if (message) model.setErrorMessage(std::move(*message));
                model.setBackgroundOperation(std::nullopt);
            };
            if (!outcome.value) return end(*outcome.error);
            std::optional<ShootSession> stored;
            try {
                // The shoot is reread because it may have been saved or deleted while the search
                // ran.
                stored = model.catalog().openShoot(shootID);
            } catch (const std::exception& error) {
                return end(std::string(error.what()));
            }
            if (!stored) return end(std::string("Shoot is unavailable."));
            // The open shoot takes the new addresses as it stands now, keeping edits not yet saved.
            const bool open = stored->id == model.session().id;
            ShootSession shoot = open ? model.session() : std::move(*stored);
            const auto& found = *outcome.value;
            for (auto& clip : shoot.clips)
                if (const auto it = found.find(clip.id); it != found.end()) clip.relinkedURL = it->second;
            try {
                model.catalog().save(shoot);
            } catch (const std::exception& error) {
                return end(std::string(error.what()));
            }
            // Only the open shoot is reinstalled; other shoots live in the catalog alone.
            if (open) model.setSession(shoot);
            model.refreshCatalog();
            // matched counts every returned match, including ids no longer in the shoot, so it can
            // exceed clips. The clamp below then gives 0, e.g. 5 matched of 4 clips reports 0
            // unmatched.
            const std::size_t matched = found.size();
            const std::size_t clips = shoot.clips.size();
            model.setWorkflowReport(WorkflowReport(
                "Relink Media", shoot.name + "\n" + std::to_string(matched) + " of " + std::to_string(clips) +
                                    " clips matched by checksum.\n" +
                                    std::to_string(clips >= matched ? clips - matched : 0) + " unmatched or ambiguous."));
            end(std::nullopt);
        });
}

// Runs the deferred analysis of the open shoot's copied clips in a cancellable run. It keeps the
// result only if the open shoot is unchanged since the start. The snapshot before is both the
// analysis input and the comparison. On success the shoot is saved and installed, the cull tab
// opens, the run ends and the board refreshes, and review media may be prepared.
void OrvaneViewModel::analyzePending() {
    if (isRunningPipeline_ || backgroundOperation_) return;
    const ShootSession before = session_;
    const bool speech = enableOnDeviceSpeech_;
    const std::string locale = transcriptLocale_;
    // The run begins before speech authorization is sought, so the desk counts as busy from this
    // point.
    beginRun(RunKind::deferred);
    setStatusBanner(std::string("Analyzing copied clips…"));
    auto task = std::make_shared<TaskHandle>();
    // Cancelling the active task sets the handle the background predicate polls.
    setActiveTask(task);
    authorizeSpeechIfNeeded(speech, [this, before, speech, locale, task] {
        OrvaneViewModel& model = *this;
        auto ingest = model.environment().engines.ingest;
        DeferredRun run{.shoot = before, .speech = speech, .locale = locale,
                        .thumbnailsDirectory = model.environment().thumbnailsFolder()};
        model.runInBackground<Outcome<ShootSession>>(
            [ingest, run, task] {
                return attempt(
                    [&] { return ingest->analyzeDeferred(run, [task] { return task->isCancelled(); }); });
            },
            [before](OrvaneViewModel& model, Outcome<ShootSession> outcome) {
                const auto fail = [&](const std::string& message) {
                    model.setStatusBanner(std::nullopt);
                    model.setErrorMessage(message);
                    model.endRun();
                };
                // Cancellation is checked before the value, so a cancelled run never saves.
                if (outcome.cancelled) {
                    model.showNotice("Deferred analysis cancelled.");
                    model.endRun();
                    return;
                }
                if (!outcome.value) return fail(*outcome.error);
                // Any edit to the open shoot during the analysis discards the result rather than
                // overwriting that edit.
                if (!(model.session() == before))
                    return fail("Shoot changed during analysis. Run analysis again to use the latest edits.");
                const ShootSession& shoot = *outcome.value;
                try {
                    model.catalog().save(shoot);
                } catch (const std::exception& error) {
                    // The result was not saved, so it is not installed either.
                    return fail(error.what());
                }
                // Installed only after the catalog save succeeded.
                model.installIngestedShoot(shoot);
                model.refreshCatalog();
                model.setActiveTab(WorkspaceTab::cull);
                // The desk's preparation refuses to start while a run is shown: end the run first.
                model.endRun();
                model.refreshBoard();
                if (model.autoPrepare()) model.prepareReviewMedia(true);
                model.setStatusBanner("Analysis complete for " + shoot.name + ".");
            });
    });
}

// Shows one block per recorded card: source, file count with reason, primary path, then backup
// when present. Blocks are separated by a blank line. A shoot with no card list, or an empty one,
// gets the fixed sentence.
void OrvaneViewModel::showCardDetails(const Uuid& shootID) {
    const auto shoot = openStoredShoot(shootID);
    if (!shoot) return;
    std::vector<std::string> blocks;
    for (const auto& card : shoot->cardVerifications.value_or(std::vector<CardVerification>{})) {
        std::vector<std::string> lines{pathText(card.source),
                                       std::to_string(card.files) + " files · " + card.reason,
                                       pathText(card.primary)};
        if (card.backup) lines.push_back(pathText(*card.backup));
        blocks.push_back(joinedLines(lines));
    }
    const std::string text = blocks.empty() ? "No per-card verification details were recorded for this shoot."
                                            : joinedLines(blocks, "\n\n");
    setWorkflowReport(WorkflowReport(shoot->name, text));
}

}  // namespace orvane::app
