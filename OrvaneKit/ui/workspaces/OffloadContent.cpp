/*
 * Works out, without any widget, what the offload page shows from the view model: which controls
 * take input, the telemetry bar's share and colour, the header's speed and stopping or failure
 * texts, the feed rows, the warning lines, the card verdicts and the path labels. Each function
 * reads the model or a telemetry value and returns flags, numbers or strings, keeping no state of
 * its own, so callers may use them in any order. Several build on others: shownThroughput uses
 * failing and throughputText, feedRows uses sharpnessText, and verdictTitle and resumeTitle use
 * lastComponent.
 */
#include "ui/workspaces/OffloadContent.h"

#include "analysis/ShootWarnings.h"
#include "platform/core/CharacterClasses.h"
#include "platform/core/Graphemes.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace orvane::ui::offload {

// Two gates are mixed here: `running` locks what would change the run itself, while `busy` locks
// the preset and check rows. `ready` needs at least one queued card and a primary destination, and
// only then can the main button or the check before copying act. The shoot name stays editable in
// every state.
Controls controls(const app::OrvaneViewModel& model, const std::string& presetName) {
    const bool running = model.isRunningPipeline();
    const bool busy = model.deskBusy();
    const bool ready = !model.queuedCardURLs().empty() && model.primaryDestinationURL().has_value();
    Controls c;
    c.demo = !running;
    c.shootName = true;
    c.presetRow = !busy;
    // A name of only spaces trims to empty and cannot be saved.
    c.savePreset = !busy && !Unicode::trimmedWhitespace(presetName).empty();
    c.checkRow = !busy;
    c.checkBeforeCopying = !busy && ready;
    // Checking the gate needs clips already in the session.
    c.gate = !running && !model.session().clips.empty();
    c.frameRate = !running;
    c.options = !running;
    c.main = !running && ready;
    c.inPlace = !running;
    // Asked once: the button waits, disabled, for the run to wind down. The demo cannot be stopped.
    c.stop = running && model.runKind() != app::RunKind::demo && !model.stopRequested();
    return c;
}

std::string mainButtonText(bool analyzeDuringCopy) {
    return analyzeDuringCopy ? "Offload + Analyze" : "Copy Now, Analyze Later";
}

// Examples: not running with no ending, or a succeeded one, gives 1. Otherwise bytes come first,
// so 300 of 1200 bytes gives 0.25; with no byte total it falls back to files, 1 of 4 also 0.25;
// with neither it stays 0. The clamp holds a copied count above its total at 1.
double progressFraction(const IngestTelemetry& telemetry, bool running, std::optional<app::RunEnding> ending) {
    const bool endedWell = !ending || *ending == app::RunEnding::succeeded;
    if (!running && endedWell) return 1;
    double fraction = 0;
    if (telemetry.totalBytes >= 1)
        fraction = static_cast<double>(telemetry.bytesCopied) / static_cast<double>(telemetry.totalBytes);
    else if (telemetry.totalFiles >= 1)
        fraction = static_cast<double>(telemetry.filesCopied) / static_cast<double>(telemetry.totalFiles);
    return std::clamp(fraction, 0.0, 1.0);
}

app::Colour telemetryColour(bool running, std::optional<app::RunEnding> ending, bool failing) {
    // Tested first, so a run still going after a failure is rose rather than emerald.
    if (running && failing) return app::OrvaneTheme::accentRose;
    if (running || !ending) return app::OrvaneTheme::accentEmerald;
    switch (*ending) {
        case app::RunEnding::succeeded: return app::OrvaneTheme::accentEmerald;
        case app::RunEnding::failed: return app::OrvaneTheme::accentRose;
        case app::RunEnding::cancelled: return app::OrvaneTheme::accentAmber;
    }
    // Reached only for an ending outside the three listed.
    return app::OrvaneTheme::accentRose;
}

std::optional<std::string> throughputText(const IngestTelemetry& telemetry) {
    // Written as a negation so that NaN, which fails `> 0`, also gives nothing. The format rounds
    // to whole units: 812.6 becomes "813 MB/s · xxHash64".
    if (!(telemetry.throughputMBps > 0)) return std::nullopt;
    return fmt::format("{:.0f} MB/s · xxHash64", telemetry.throughputMBps);
}

std::optional<std::string> shownThroughput(const app::OrvaneViewModel& model) {
    const auto& telemetry = model.telemetry();
    if (!telemetry) return std::nullopt;
    if (model.isRunningPipeline()) {
        // Only a run that copies has a speed, and only until it is asked to stop or fails.
        const auto kind = model.runKind();
        // In-place and deferred runs only analyse, so they have no copy speed.
        const bool copies = kind != app::RunKind::inPlace && kind != app::RunKind::deferred;
        if (!copies || model.stopRequested() || failing(model)) return std::nullopt;
    } else if (model.runEnding() && *model.runEnding() != app::RunEnding::succeeded) {
        return std::nullopt;
    }
    return throughputText(*telemetry);
}

std::string countsText(const IngestTelemetry& telemetry, const std::vector<VideoClip>& liveClips) {
    // Only clips that were measured count, as their feed rows say.
    const auto analysed = std::count_if(liveClips.begin(), liveClips.end(),
                                        [](const VideoClip& clip) { return !clip.analysisPending.value_or(false); });
    // A clip whose analysisPending is unset counts as analysed, the same as false.
    return fmt::format("{}/{} files · {} clips analyzed in RAM", telemetry.filesCopied, telemetry.totalFiles, analysed);
}

std::optional<std::string> stoppingText(const app::OrvaneViewModel& model) {
    if (!model.isRunningPipeline() || !model.stopRequested()) return std::nullopt;
    const auto kind = model.runKind();
    // A run with no recorded kind gets the plain text.
    if (!kind) return "Stopping…";
    switch (*kind) {
        case app::RunKind::offload:
            // An offload analyses the clips it copied while it copies.
            if (model.analyzeDuringCopy()) return "Stopping… waiting for the clips already copied to finish their analysis";
            return "Stopping… waiting for the copy to halt";
        case app::RunKind::inPlace:
        case app::RunKind::deferred: return "Stopping… waiting for the analysis of the current clip to finish";
        // A demo run is never offered the stop button, so it has nothing to wait for.
        case app::RunKind::demo: return std::nullopt;
    }
    return std::nullopt;
}

// Only a running pipeline can be failing; once it ends, telemetryColour reads the run ending
// instead of this.
bool failing(const app::OrvaneViewModel& model) {
    return model.isRunningPipeline() && model.telemetry() && !model.telemetry()->failure.empty();
}

std::optional<std::string> failingText(const app::OrvaneViewModel& model) {
    if (!failing(model)) return std::nullopt;
    if (model.analyzeDuringCopy()) return "Offload failed · finishing the analysis of the clips already copied";
    return "Offload failed";
}

std::string sharpnessText(double meanSharpness) {
    // Only a value inside the range of a 64-bit integer has a whole number.
    if (!std::isfinite(meanSharpness) || std::fabs(meanSharpness) >= 9.2e18) return "—";
    return std::to_string(static_cast<std::int64_t>(std::trunc(meanSharpness)));
}

std::vector<FeedRow> feedRows(const std::vector<VideoClip>& liveClips) {
    std::vector<FeedRow> rows;
    // Takes the first eight clips in the order given, so the caller's list decides which are
    // shown.
    const std::size_t count = std::min(liveClips.size(), feedLength);
    rows.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const VideoClip& clip = liveClips[i];
        FeedRow row{.id = clip.id, .fileName = clip.fileName, .bin = clip.bin};
        // One finding per row, in order of precedence: not analysed, then a crew comment, then
        // flags, then sharpness.
        if (clip.analysisPending.value_or(false)) {
            // Its copy could not be measured (its drive went away): no finding is the clip's.
            row.kind = FeedRow::Finding::notAnalysed;
            row.finding = "Not analysed";
        } else if (!clip.audio.crewComments.empty()) {
            row.kind = FeedRow::Finding::crewComment;
            // Only the first crew comment is shown, quoted after a microphone sign.
            row.finding = "\U0001F399 \"" + clip.audio.crewComments.front().text + "\"";
        } else if (!clip.flags.empty()) {
            row.kind = FeedRow::Finding::flags;
            for (std::size_t f = 0; f < clip.flags.size(); ++f) {
                if (f > 0) row.finding += " · ";
                // All flags by their raw values, joined with " · ".
                row.finding += rawValue(clip.flags[f]);
            }
        } else {
            row.kind = FeedRow::Finding::sharpness;
            row.finding = "Sharp " + sharpnessText(clip.visual.meanSharpness) + " · " + clip.trimmedSummary();
        }
        // Counted in characters: a hash is ASCII hexadecimal, but a damaged one must not split a character.
        if (clip.xxHash64)
            row.hash = "xxH64:" + clip.xxHash64->substr(0, Unicode::graphemeOffset(*clip.xxHash64, 10)) + "…";
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<std::string> warningList(const app::OrvaneViewModel& model) {
    const bool running = model.isRunningPipeline();
    std::vector<std::string> lines =
        ShootWarnings::items(running ? model.liveStreamClips() : model.session().clips, model.nleOptions().sequenceFPS);
    if (running) {
        // Recorder lines come per live card while running, from the session afterwards.
        for (const CardVerification& card : model.liveCards())
            if (card.recorderWarnings) lines.insert(lines.end(), card.recorderWarnings->begin(), card.recorderWarnings->end());
    } else if (const auto& recorder = model.session().recorderWarnings) {
        lines.insert(lines.end(), recorder->begin(), recorder->end());
    }
    return lines;
}

std::vector<CardVerification> displayedVerdicts(const app::OrvaneViewModel& model) {
    const auto& shown = model.displayedJobID();
    // With no shown job, or the session's own, its stored verdicts (an empty list when it has
    // none); any other job shows the live cards.
    if (!shown || *shown == model.session().id) return model.session().cardVerifications.value_or(std::vector<CardVerification>{});
    return model.liveCards();
}

std::string lastComponent(const Url& url) {
    const auto path = url.path();
    // A URL without a path returns its whole text.
    return path ? lastComponent(std::filesystem::path(*path)) : url.text;
}

std::string pathText(const Url& url) { return url.path().value_or(url.text); }

std::string lastComponent(const std::filesystem::path& path) {
    // A path ending in a separator has an empty filename, so "/Volumes/A001/" comes back whole.
    const std::string name = path.filename().string();
    return name.empty() ? path.string() : name;
}

std::string pathText(const std::filesystem::path& path) { return path.string(); }

std::string verdictTitle(const CardVerification& card) {
    return lastComponent(card.primary) + " · " + std::to_string(card.files) + " files · " +
           (card.safe ? "Copies verified" : "Format safety unconfirmed");
}

std::vector<std::string> verdictLines(const CardVerification& card) {
    std::vector<std::string> lines{card.reason, "Source · " + pathText(card.source), "Primary · " + pathText(card.primary)};
    if (card.backup) lines.push_back("Backup · " + pathText(*card.backup));
    return lines;
}

// Example: job "Day 2" with cards A001 and B002 gives "Day 2 · A001, B002 · " then the first eight
// characters of the job's id, or all of it if shorter.
std::string resumeTitle(const OffloadJob& job) {
    std::string cards;
    for (std::size_t i = 0; i < job.cards.size(); ++i) {
        if (i > 0) cards += ", ";
        cards += lastComponent(job.cards[i]);
    }
    return job.name + " · " + cards + " · " + job.id.text().substr(0, 8);
}

// True as soon as one session clip is still marked pending; unset counts as not pending.
bool hasPendingAnalysis(const app::OrvaneViewModel& model) {
    const auto& clips = model.session().clips;
    return std::any_of(clips.begin(), clips.end(), [](const VideoClip& c) { return c.analysisPending.value_or(false); });
}

}  // namespace orvane::ui::offload
