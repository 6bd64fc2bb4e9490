// Whatever a shoot holds (names, notes, comments, timecodes, rates), the written projects stay
// well-formed XML and the file name stays one harmless component.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "export/AssemblyPlan.h"
#include "export/NLEProjectExporter.h"
#include "export/ProjectWriters.h"
#include "export/RoughCutExporter.h"
#include "framerate/FrameRate.h"
#include "platform/xml/XmlDocument.h"

using namespace orvane;

// Each run turns the bytes into four numbers and five texts, builds a one-clip shoot from them and
// renders it with every project writer shown here.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    // Numbers first, then texts separated by NUL.
    double numbers[4] = {};
    // A number is read only when sizeof(double) bytes remain, so short input leaves it and later
    // ones at zero; raw bytes may also give NaN or infinity, which reach the clip's rate and times
    // unchanged.
    for (double& n : numbers) {
        if (input.size() < sizeof n) break;
        std::memcpy(&n, input.data(), sizeof n);
        input.remove_prefix(sizeof n);
    }
    std::string texts[5];
    for (auto& t : texts) {
        // Without a NUL, find gives npos, so the text takes the rest and the whole rest is
        // dropped; every later text then stays empty.
        const auto end = input.find('\0');
        t = std::string(input.substr(0, end));
        input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    }

    (void)NLEProjectExporter::timecodeToFrames(texts[0], 30);
    (void)NLEProjectExporter::timecodeToFrames(texts[0], 24);
    // A leading dot rules out hidden names as well as "." and "..", and with no slash or NUL the
    // result stays one path component.
    const std::string base = NLEProjectExporter::sanitized(texts[1]);
    if (base.empty() || base.front() == '.' || base.find('/') != std::string::npos || base.find('\0') != std::string::npos)
        __builtin_trap();

    VideoClip clip;
    clip.fileName = texts[2];
    // The same free text becomes the media path, so odd characters reach the file URL too.
    clip.sourceURL = Url::fileURL("/media/" + texts[2]);
    clip.fps = numbers[0];
    clip.duration = numbers[1];
    clip.cleanIn = numbers[2];
    clip.cleanOut = numbers[3];
    clip.startTimecode = texts[0];
    clip.takeNumber = 1;
    clip.takeScore = TakeScoreBreakdown{.totalScore = numbers[2], .rationale = texts[3]};
    clip.audio.hasAudioTrack = true;
    // Comments, notes and people carry the free texts and raw times into every writer's output.
    clip.audio.crewComments = {CrewComment{.id = {}, .timestamp = numbers[3], .text = texts[4], .sentiment = {}, .scoreDelta = 0}};
    clip.directorNotes = std::vector<DirectorNote>{DirectorNote{.id = {}, .second = numbers[1], .text = texts[3], .circled = true}};
    ShootSession shoot;
    shoot.name = texts[1];
    shoot.clips = {clip};
    shoot.people = std::vector<ShootPerson>{ShootPerson{.id = {}, .name = texts[4]}};
    // Both ids are value-initialised, so the track names the one listed person, whose name is
    // texts[4].
    shoot.clips[0].faceTracks = std::vector<FaceTrack>{FaceTrack{.id = {}, .person = Uuid{}}};

    NLEExportOptions options;
    const auto plan = NLEProjectExporter::buildAssemblyPlan(shoot, options);
    // The parsed document is discarded; only whether the writer's output gets through the parser
    // matters.
    XmlDocument::parse(NLEProjectExporter::renderFCPXML(shoot, shoot.clips, plan, options));
    XmlDocument::parse(NLEProjectExporter::renderPremiereXMEML(shoot, shoot.clips, plan, options));
    RoughPlan rough;
    // The second edit lies inside the first on another lane and is a punch-in, with source times
    // taken from the raw numbers.
    rough.edits = {RoughEdit{.clip = clip, .start = 0, .length = 10, .source = numbers[2], .lane = 1, .punch = false},
                   RoughEdit{.clip = clip, .start = 2, .length = 4, .source = numbers[3], .lane = 2, .punch = true}};
    // The shoot name goes to the rough-cut writers as given, not sanitised.
    XmlDocument::parse(RoughCutExporter::fcpxml(rough, texts[1], options));
    XmlDocument::parse(RoughCutExporter::premiere(rough, texts[1], options));
    return 0;
}
