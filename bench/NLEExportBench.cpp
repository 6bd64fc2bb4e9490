// Renders the FCPXML and xmeml projects of synthetic shoots of 2,000 and 20,000 clips (take groups of
// three, director and crew notes, named people; no media) and parses the same text with libxml2 in
// the same run, as an editor's import would. Prints times, sizes and the two ratios the renderer is
// held to: rendering at most as slow as parsing, and a time per clip at 20,000 clips within 1.2 times
// the time per clip at 2,000.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <limits>
#include <malloc.h>
#include <string>

#include "export/AssemblyPlan.h"
#include "export/ProjectWriters.h"
#include "platform/xml/XmlDocument.h"

using namespace orvane;
using namespace orvane::NLEProjectExporter;

namespace {

ShootSession syntheticShoot(int clips) {
    ShootSession shoot = ShootSession::untitled();
    shoot.name = "Bench & \"Shoot\"";
    std::vector<ShootPerson> people;
    for (int p = 0; p < 20; ++p) people.push_back(ShootPerson{.id = Uuid::random(), .name = "Person " + std::to_string(p)});
    shoot.people = people;
    constexpr ShotBin bins[] = {ShotBin::interviews, ShotBin::closeUp, ShotBin::wide, ShotBin::drone,
                                ShotBin::goldenHour, ShotBin::bRoll, ShotBin::garbage};
    for (int c = 0; c < clips; ++c) {
        const std::string name = "A" + std::to_string(c / 500) + "_C" + std::to_string(1000 + c) + ".mov";
        VideoClip clip;
        clip.id = Uuid::random();
        clip.fileName = name;
        clip.sourceURL = Url::fileURL("/media/Card A/CLIP/" + name);
        clip.primaryCopyURL = Url::fileURL("/dest/Shoot Day 1/A001/CLIP/" + name);
        clip.cardName = "A001";
        clip.width = c % 5 == 0 ? 1920 : 3840;
        clip.height = c % 5 == 0 ? 1080 : 2160;
        clip.fps = c % 7 == 0 ? 25 : 23.976;
        clip.duration = 20 + (c % 40);
        clip.startTimecode = "01:" + std::to_string(10 + c % 50) + ":00:00";
        clip.captureDate = Date{800000000.0 + c};
        clip.xxHash64 = "0123456789abcdef";
        clip.audio.hasAudioTrack = c % 9 != 0;
        clip.audio.channels = 2;
        clip.bin = bins[c % 7];
        clip.cleanIn = 1.5;
        clip.cleanOut = clip.duration - 2;
        clip.flags = c % 11 == 0 ? std::vector<QualityFlag>{QualityFlag::shaky} : std::vector<QualityFlag>{};
        clip.faceTracks = std::vector<FaceTrack>{FaceTrack{.id = Uuid{}, .person = people[c % 20].id}};
        clip.directorNotes = std::vector<DirectorNote>{
            DirectorNote{.id = Uuid{}, .second = 4.5, .text = "Nice & \"calm\"", .circled = c % 4 == 0}};
        clip.audio.crewComments = {CrewComment{.id = Uuid{}, .timestamp = 6, .text = "great take", .sentiment = {}, .scoreDelta = 5}};
        if (c % 3 < 2 && clip.bin != ShotBin::garbage) {
            clip.takeNumber = c % 3 + 1;
            clip.takeRank = c % 3 + 1;
            clip.takeScore = TakeScoreBreakdown{.totalScore = 60.0 + c % 40, .rationale = "Steady eye line"};
        }
        shoot.clips.push_back(std::move(clip));
    }
    for (int g = 0; g + 2 < clips; g += 3) {
        const auto& a = shoot.clips[static_cast<std::size_t>(g)];
        const auto& b = shoot.clips[static_cast<std::size_t>(g) + 1];
        const auto& c = shoot.clips[static_cast<std::size_t>(g) + 2];
        shoot.takeGroups.push_back(TakeGroup{.label = "Line " + std::to_string(g / 3 + 1),
                                             .clipIDs = {a.id, b.id, c.id}, .heroClipID = a.id});
    }
    return shoot;
}

// The fastest of a few runs, in seconds.
double best(int runs, const std::function<void()>& work) {
    double fastest = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        fastest = std::min(fastest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return fastest;
}

struct Figures {
    double cold = 0, render = 0, parse = 0;
    std::size_t bytes = 0;
};

Figures measure(int clips) {
    const ShootSession shoot = syntheticShoot(clips);
    const NLEExportOptions options;
    std::string fcpxml, xmeml;
    Figures f;
    // The first run meets fresh memory: every page of the shoot's copies and of the documents is
    // faulted in by the kernel, as in an export. Repeated runs find the memory (and, at 2,000 clips,
    // much of the data) already in place.
    f.cold = best(1, [&] {
        const AssemblyPlan plan = buildAssemblyPlan(shoot, options);
        fcpxml = renderFCPXML(shoot, shoot.clips, plan, options);
        xmeml = renderPremiereXMEML(shoot, shoot.clips, plan, options);
    });
    f.render = best(3, [&] {
        const AssemblyPlan plan = buildAssemblyPlan(shoot, options);
        fcpxml = renderFCPXML(shoot, shoot.clips, plan, options);
        xmeml = renderPremiereXMEML(shoot, shoot.clips, plan, options);
    });
    f.parse = best(3, [&] {
        const auto a = XmlDocument::parse(fcpxml);
        const auto b = XmlDocument::parse(xmeml);
    });
    f.bytes = fcpxml.size() + xmeml.size();
    std::printf("%6d clips: render %8.1f ms (first run %8.1f ms), parse %8.1f ms, %7.1f MB (FCPXML %.1f MB, "
                "xmeml %.1f MB), render/parse %.2f, render %.2f us/clip\n",
                clips, f.render * 1e3, f.cold * 1e3, f.parse * 1e3, static_cast<double>(f.bytes) / 1e6,
                static_cast<double>(fcpxml.size()) / 1e6, static_cast<double>(xmeml.size()) / 1e6, f.render / f.parse,
                f.render / clips * 1e6);
    return f;
}

}  // namespace

int main() {
    // Keep freed memory in the process. Otherwise documents beyond the allocator's mapping threshold
    // (the 20,000-clip ones) go back to the kernel after every run and each repeat pays for page
    // faults that the 2,000-clip runs, which reuse their memory, never see.
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
    const Figures small = measure(2000);
    const Figures large = measure(20000);
    std::printf("render/parse at 20,000 clips: %.2f (goal <= 1)\n", large.render / large.parse);
    std::printf("time per clip, 20,000 over 2,000: first runs %.2f, repeated runs %.2f (goal <= 1.2)\n",
                (large.cold / 20000) / (small.cold / 2000), (large.render / 20000) / (small.render / 2000));
    return 0;
}
