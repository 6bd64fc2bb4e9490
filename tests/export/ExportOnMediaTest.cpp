// The export on generated movies: each clip starts where its media's timecode track says.

#include <gtest/gtest.h>

#include "export/NLEProjectExporter.h"
#include "platform/media/MovieWriter.h"
#include "support/ProjectChecks.h"
#include "support/TempFolder.h"

using namespace orvane;
using namespace orvane::testing;
using namespace orvane::NLEProjectExporter;

namespace {

// Ten frames at rate 25 last 0.4 s, the duration that clip() stores. A nullopt timecode writes a
// movie with no timecode track.
void movie(const std::filesystem::path& path, std::optional<std::string> timecode) {
    media::VideoTrackRecipe video;
    video.width = 64;
    video.height = 36;
    video.rateNumerator = 25;
    video.frameCount = 10;
    video.timecode = std::move(timecode);
    media::writeMovie(path, media::MovieRecipe{video, {}, {}});
}

// The stored startTimecode is the value the media's own timecode track is expected to replace;
// each clip is marked keep.
VideoClip clip(const char* name, const std::filesystem::path& media, std::string stored) {
    VideoClip c;
    c.id = Uuid::random();
    c.fileName = name;
    c.sourceURL = Url::fileURL(media.string());
    c.fps = 25;
    c.duration = 0.4;
    c.cleanOut = 0.4;
    c.width = 64;
    c.height = 36;
    c.startTimecode = std::move(stored);
    c.decision = CullDecision::keep;
    return c;
}

// At rate 25, 01:02:03:04 is 90000 + 2·1500 + 3·25 + 4 = 93079 frames. The plain movie has no
// timecode track and starts at zero. The missing file and the text file keep their stored starts.
// The stored 14:09:01:00 appears in neither project, and the shoot itself keeps it.
TEST(ExportOnMedia, TimecodeTracksDecideAndOfflineMediaKeepTheirStart) {
    TempFolder root;
    movie(root / "plain.mov", std::nullopt);
    movie(root / "stamped.mov", "01:02:03:04");
    writeText(root / "notes.txt", "not a movie");
    ShootSession shoot;
    shoot.name = "Media";
    shoot.clips = {clip("plain.mov", root / "plain.mov", "14:09:01:00"),
                   clip("stamped.mov", root / "stamped.mov", "14:09:01:00"),
                   clip("offline.mov", root / "gone.mov", "10:00:00:00"),
                   clip("notes.txt", root / "notes.txt", "11:00:00:00")};
    NLEExportOptions options;
    options.sequenceFPS = 25;
    options.sequenceWidth = 64;
    options.sequenceHeight = 36;
    const auto first = exportProject(shoot, NLETarget::all, root / "out", options);
    // The test reads the first written file as the FCPXML project and the second as the XML one.
    const std::string fcp = readText(*first.writtenURLs[0].path());
    const std::string xml = readText(*first.writtenURLs[1].path());
    EXPECT_NE(fcp.find("name=\"plain.mov\" start=\"0s\""), std::string::npos);
    EXPECT_NE(xml.find("<string>00:00:00:00</string>"), std::string::npos);
    EXPECT_NE(xml.find("<string>01:02:03:04</string><frame>93079</frame>"), std::string::npos);
    EXPECT_NE(xml.find("<string>10:00:00:00</string>"), std::string::npos);
    EXPECT_NE(xml.find("<string>11:00:00:00</string>"), std::string::npos);
    EXPECT_EQ(xml.find("14:09:01"), std::string::npos);
    EXPECT_EQ(fcp.find("14:09:01"), std::string::npos);
    EXPECT_EQ(shoot.clips[0].startTimecode, "14:09:01:00");

    // A second export into the same folder replaces the first one's files.
    shoot.name = "Media";
    // Dropping the notes.txt clip makes 11:00:00:00 vanish from the second export, showing that
    // its files replace the first export's rather than adding to them.
    shoot.clips.pop_back();
    const auto second = exportProject(shoot, NLETarget::all, root / "out", options);
    EXPECT_EQ(second.writtenURLs, first.writtenURLs);
    EXPECT_EQ(readText(*second.writtenURLs[1].path()).find("11:00:00:00"), std::string::npos);
}

}  // namespace
