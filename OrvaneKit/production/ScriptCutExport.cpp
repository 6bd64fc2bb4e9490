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

using namespace NLEProjectExporter::ProjectXml;

std::string rateForm(const RationalRate& rate) {
    return std::to_string(rate.num) + "/" + std::to_string(rate.den) + "s";
}

std::string secondsForm(double seconds) {
    return std::to_string(std::llround(seconds * 600000.0)) + "/600000s";
}

bool finite(double v) { return std::isfinite(v); }

}  // namespace

void exportCut(const ShootSession& board, const std::vector<VideoClip>& clips, const NLEExportOptions& options,
               const std::filesystem::path& destination) {
    const RationalRate sequence = NLEProjectExporter::rationalRate(options.sequenceFPS);
    std::string resources;
    std::string spine;
    std::int64_t total = 0;

    const std::vector<ScriptLine> noLines;
    const auto& lines = board.scriptLines ? *board.scriptLines : noLines;
    ProductionMedia::CoverageBoard coverage(clips);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const ScriptLine& line = lines[i];
        const auto covered = coverage.coverage(line);
        if (covered.status != "Covered" || !covered.clip) continue;
        const VideoClip& clip = *covered.clip;
        // Seconds that are not finite cannot be placed on a timeline: such a line is left out.
        if (!(clip.duration > 0) || !finite(clip.duration) || !finite(clip.cleanIn) || !finite(clip.cleanOut)) continue;

        const RationalRate rate = NLEProjectExporter::rationalRate(std::max(clip.fps, 1.0));
        const double clipStart =
            static_cast<double>(NLEProjectExporter::timecodeToFrames(clip.startTimecode, rate.timebase).value_or(0)) *
            static_cast<double>(rate.num) / static_cast<double>(rate.den);

        double from = 0;
        double to = 0;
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
        const std::string n = std::to_string(i);

        resources += "<format";
        attr(resources, "id", "f" + n);
        attr(resources, "frameDuration", rateForm(rate));
        attr(resources, "width", std::to_string(std::max<std::int64_t>(clip.width, 1)));
        attr(resources, "height", std::to_string(std::max<std::int64_t>(clip.height, 1)));
        resources += "/><asset";
        attr(resources, "id", "r" + n);
        escapedAttr(resources, "name", clip.editorialName());
        attr(resources, "start", secondsForm(clipStart));
        attr(resources, "duration", secondsForm(clip.duration));
        attr(resources, "format", "f" + n);
        attr(resources, "hasVideo", "1");
        attr(resources, "hasAudio", clip.audio.hasAudioTrack ? "1" : "0");
        resources += "><media-rep";
        attr(resources, "kind", "original-media");
        escapedAttr(resources, "src", clip.playbackURL().text);
        resources += "/></asset>";

        std::string title = line.beat ? *line.beat + " \xC2\xB7 " + line.text : line.text;
        spine += "<asset-clip";
        attr(spine, "ref", "r" + n);
        escapedAttr(spine, "name", title);
        attr(spine, "offset", NLEProjectExporter::timeText(total, sequence.num, sequence.den));
        attr(spine, "start", secondsForm(from + clipStart));
        attr(spine, "duration", NLEProjectExporter::timeText(placed, sequence.num, sequence.den));
        spine += "/>";
        total += placed;
    }
    if (total < 1) throw Error("Orvane.Offload", 8, "Confirm a take for at least one script line first.");

    std::string doc = "<?xml version=\"1.0\"?><fcpxml";
    attr(doc, "version", "1.10");
    doc += "><resources><format";
    attr(doc, "id", "seq");
    attr(doc, "frameDuration", rateForm(sequence));
    attr(doc, "width", std::to_string(options.sequenceWidth));
    attr(doc, "height", std::to_string(options.sequenceHeight));
    doc += "/>";
    doc += resources;
    doc += "</resources><library><event";
    attr(doc, "name", "Script");
    doc += "><project";
    escapedAttr(doc, "name", board.name);
    doc += "><sequence";
    attr(doc, "format", "seq");
    attr(doc, "duration", NLEProjectExporter::timeText(total, sequence.num, sequence.den));
    attr(doc, "tcStart", "0s");
    attr(doc, "tcFormat", "NDF");
    doc += "><spine>";
    doc += spine;
    doc += "</spine></sequence></project></event></library></fcpxml>";
    FileSystem::writeAtomically(destination, doc);
}

}  // namespace orvane::ScriptCut
