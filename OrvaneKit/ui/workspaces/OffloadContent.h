#pragma once

#include "app/OrvaneTheme.h"
#include "app/OrvaneViewModel.h"
#include "model/CardVerification.h"
#include "model/ShotBin.h"
#include "model/VideoClip.h"
#include "offload/OffloadJob.h"
#include "platform/core/Url.h"
#include "platform/core/Uuid.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// What the offload page shows, worked out from the controller without any widget, so that each
// rule can be checked as a table.
namespace orvane::ui::offload {

// Which controls take input. Buttons that are not shown (the start pair during a run, the stop
// button when idle) are listed as disabled.
struct Controls {
    bool demo = false;
    bool shootName = false;
    bool presetRow = false;
    bool savePreset = false;
    bool checkRow = false;
    bool checkBeforeCopying = false;
    bool gate = false;
    bool frameRate = false;
    // The six toggles and the language picker.
    bool options = false;
    bool main = false;
    bool inPlace = false;
    bool stop = false;
    bool operator==(const Controls&) const = default;
};
Controls controls(const app::OrvaneViewModel& model, const std::string& presetName);

std::string mainButtonText(bool analyzeDuringCopy);

// The telemetry bar's value from 0 to 1: full once the run has ended well; a failed or cancelled
// run keeps the share it got through.
double progressFraction(const IngestTelemetry& telemetry, bool running, std::optional<app::RunEnding> ending);
// The colour of the telemetry's header, bar and outline: the success colour while a run goes on or
// after it ended well, never for one that failed or was cancelled, nor for a run still finishing
// after a failure (`failing`).
app::Colour telemetryColour(bool running, std::optional<app::RunEnding> ending, bool failing = false);
// "813 MB/s · xxHash64" in any locale; nothing while the throughput is not above 0.
std::optional<std::string> throughputText(const IngestTelemetry& telemetry);
// The speed the header shows: that of a run that copies, until it is asked to stop, and what a run
// that ended well left; none while an analysis runs, nor after a run failed or was stopped.
std::optional<std::string> shownThroughput(const app::OrvaneViewModel& model);
// "1/4 files · 3 clips analyzed in RAM": the clips counted are those the feed shows as analysed.
std::string countsText(const IngestTelemetry& telemetry, const std::vector<VideoClip>& liveClips);
// What a run asked to stop still waits for, while it does; nothing otherwise.
std::optional<std::string> stoppingText(const app::OrvaneViewModel& model);
// Whether the running pipeline has failed and only finishes what it has in hand.
bool failing(const app::OrvaneViewModel& model);
// What such a run still does, while it does; nothing otherwise.
std::optional<std::string> failingText(const app::OrvaneViewModel& model);

// One line of the analysed feed.
struct FeedRow {
    enum class Finding { crewComment, flags, sharpness, notAnalysed };
    Uuid id;
    std::string fileName;
    ShotBin bin = ShotBin::bRoll;
    Finding kind = Finding::sharpness;
    std::string finding{};
    std::optional<std::string> hash{};
    bool operator==(const FeedRow&) const = default;
};
inline constexpr std::size_t feedLength = 8;
// The newest clips first, at most eight.
std::vector<FeedRow> feedRows(const std::vector<VideoClip>& liveClips);
// A mean sharpness as a whole number toward zero; "—" when it has none.
std::string sharpnessText(double meanSharpness);

// The shoot's warning lines: those of the clips, then the recorder lines.
std::vector<std::string> warningList(const app::OrvaneViewModel& model);
// The card verdicts of the job whose results are shown.
std::vector<CardVerification> displayedVerdicts(const app::OrvaneViewModel& model);
std::string verdictTitle(const CardVerification& card);
// The expanded row: the reason, then the source, primary and (if any) backup paths.
std::vector<std::string> verdictLines(const CardVerification& card);
std::string resumeTitle(const OffloadJob& job);
bool hasPendingAnalysis(const app::OrvaneViewModel& model);

// The last component of a URL's path ("A001" for ".../A001"); the URL's text when it has no path.
std::string lastComponent(const Url& url);
std::string pathText(const Url& url);
// The same for a folder held as a path.
std::string lastComponent(const std::filesystem::path& path);
std::string pathText(const std::filesystem::path& path);

}  // namespace orvane::ui::offload
