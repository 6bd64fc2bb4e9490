/*
 * Builds an FCPXML cut from a board's script lines. Each line the CoverageBoard marks Covered adds
 * one format and one asset to a resources writer and one asset-clip to a spine writer, placed end
 * to end in sequence frames. Both writers are then spliced raw into the final document, which is
 * written to the destination in one step. A line whose take has no usable timing is left out
 * instead of failing the export.
 */
#include <algorithm>
#include <cmath>
#include <string>

#include "framerate/FrameRate.h"
#include "framerate/ProjectText.h"
#include "platform/core/Error.h"
#include "platform/fs/FileContents.h"
#include "production/ScriptCoverage.h"
#include "production/ScriptCut.h"
#include "words/ProductionMedia.h"

namespace orvane::ScriptCut {
namespace {

using NLEProjectExporter::RationalRate;

// Rational time in FCPXML form: num 1001 and den 30000 give "1001/30000s".
std::string rateForm(const RationalRate& rate) {
    return std::to_string(rate.num) + "/" + std::to_string(rate.den) + "s";
}

// Rounds to the nearest 1/600000 of a second, so 1.5 s gives "900000/600000s"; every caller passes
// only finite seconds.
std::string secondsForm(double seconds) {
    return std::to_string(std::llround(seconds * 600000.0)) + "/600000s";
}

bool finite(double v) { return std::isfinite(v); }

}  // namespace

void exportCut(const ShootSession& board, const std::vector<VideoClip>& clips, const NLEExportOptions& options,
               const std::filesystem::path& destination) {
    const RationalRate sequence = NLEProjectExporter::rationalRate(options.sequenceFPS);
    XmlWriter resources(XmlWriter::Layout::compact);
    XmlWriter spine(XmlWriter::Layout::compact);
    std::int64_t total = 0;

    // A board without script lines places nothing and ends in the error below.
    const std::vector<ScriptLine> noLines;
    const auto& lines = board.scriptLines ? *board.scriptLines : noLines;
    // One board for the whole export, so each transcript is split once however many lines there
    // are.
    ProductionMedia::CoverageBoard coverage(clips);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const ScriptLine& line = lines[i];
        const auto covered = coverage.coverage(line);
        // Lines with any other status are left out of the cut.
        if (covered.status != "Covered" || !covered.clip) continue;
        const VideoClip& clip = *covered.clip;
        // Seconds that are not finite cannot be placed on a timeline: such a line is left out.
        if (!(clip.duration > 0) || !finite(clip.duration) || !finite(clip.cleanIn) || !finite(clip.cleanOut)) continue;

        // Rates under 1, zero included, are raised to 1. A start timecode that gives no frame
        // count counts as frame 0, and clipStart is that frame count times the frame duration
        // num/den.
        const RationalRate rate = NLEProjectExporter::rationalRate(std::max(clip.fps, 1.0));
        const double clipStart =
            static_cast<double>(NLEProjectExporter::timecodeToFrames(clip.startTimecode, rate.timebase).value_or(0)) *
            static_cast<double>(rate.num) / static_cast<double>(rate.den);

        double from = 0;
        double to = 0;
        // Prefer the span where the take speaks the line; otherwise use the clean range, which
        // runs to the clip's end when cleanOut does not lie after cleanIn.
        if (const auto spoken = ProductionMedia::phrase(line.text, clip)) {
            from = spoken->first;
            to = spoken->second;
        } else {
            from = clip.cleanIn;
            to = clip.cleanOut > clip.cleanIn ? clip.cleanOut : clip.duration;
        }
        if (!finite(from) || !finite(to) || !finite(clipStart) || !(from < to)) continue;

        // The guard keeps an exact n-frame range at n frames despite rounding in the seconds.
        const std::int64_t frames = NLEProjectExporter::secondsToFrames(to - from, sequence);
        const std::int64_t placed = std::max<std::int64_t>(frames, 1);
        // Ids come from the line index, so two lines cut from one take get separate format and
        // asset entries and no id repeats.
        const std::string n = std::to_string(i);

        resources.start("format").attr("id", "f" + n).attr("frameDuration", rateForm(rate));
        resources.attr("width", std::to_string(std::max<std::int64_t>(clip.width, 1)));
        resources.attr("height", std::to_string(std::max<std::int64_t>(clip.height, 1))).empty();
        resources.start("asset").attr("id", "r" + n).escapedAttr("name", clip.editorialName());
        resources.attr("start", secondsForm(clipStart)).attr("duration", secondsForm(clip.duration));
        resources.attr("format", "f" + n).attr("hasVideo", "1").attr("hasAudio", clip.audio.hasAudioTrack ? "1" : "0");
        resources.open();
        resources.start("media-rep").attr("kind", "original-media").escapedAttr("src", clip.playbackURL().text).empty();
        resources.close("asset");

        std::string title = line.beat ? *line.beat + " \xC2\xB7 " + line.text : line.text;
        spine.start("asset-clip").attr("ref", "r" + n).escapedAttr("name", title);
        spine.attr("offset", NLEProjectExporter::timeText(total, sequence.num, sequence.den));
        // The asset's own time begins at clipStart, so the spoken span is shifted by it.
        spine.attr("start", secondsForm(from + clipStart));
        spine.attr("duration", NLEProjectExporter::timeText(placed, sequence.num, sequence.den)).empty();
        // total is the running offset in sequence frames, so each clip starts where the previous
        // one ends.
        total += placed;
    }
    // Reached only when no line was placed, since each placed line adds at least one frame.
    if (total < 1) throw Error("Orvane.Offload", 8, "Confirm a take for at least one script line first.");

    XmlWriter doc(XmlWriter::Layout::compact);
    doc.raw("<?xml version=\"1.0\"?>");
    doc.start("fcpxml").attr("version", "1.10").open();
    doc.open("resources");
    // The sequence format uses the export options' rate and size, not any clip's.
    doc.start("format").attr("id", "seq").attr("frameDuration", rateForm(sequence));
    doc.attr("width", std::to_string(options.sequenceWidth)).attr("height", std::to_string(options.sequenceHeight));
    doc.empty();
    doc.raw(resources.text());
    doc.close("resources");
    doc.open("library");
    doc.start("event").attr("name", "Script").open();
    doc.start("project").escapedAttr("name", board.name).open();
    doc.start("sequence").attr("format", "seq");
    doc.attr("duration", NLEProjectExporter::timeText(total, sequence.num, sequence.den));
    doc.attr("tcStart", "0s").attr("tcFormat", "NDF").open();
    doc.open("spine");
    doc.raw(spine.text());
    FileSystem::writeAtomically(destination, doc.finish());
}

}  // namespace orvane::ScriptCut
