// The synced export on generated media: a recorder file, a camera with a timecode track, and a
// copy-only camera whose length is measured from its movie.

#include <gtest/gtest.h>

#include "platform/media/MediaInfo.h"
#include "platform/media/WaveWriter.h"
#include "platform/media/MovieWriter.h"
#include "platform/xml/XmlDocument.h"
#include "production/SyncedCameraExport.h"
#include "support/ProjectChecks.h"
#include "support/TempFolder.h"

using namespace orvane;
using namespace orvane::testing;

namespace {

// Writes a 64x36 movie at a rate numerator of 24 with `frames` frames and, when given, a timecode
// track. Here 48 frames last 2 s and 36 frames 1.5 s.
void camera(const std::filesystem::path& path, std::optional<std::string> timecode, std::int64_t frames) {
    media::VideoTrackRecipe video;
    video.width = 64;
    video.height = 36;
    video.rateNumerator = 24;
    video.frameCount = frames;
    video.timecode = std::move(timecode);
    media::writeMovie(path, media::MovieRecipe{video, {}, {}});
}

// A plain 16-bit mono WAVE file at 48 kHz, as a recorder without a "bext" chunk writes it.
void recorderFile(const std::filesystem::path& path, int seconds) {
    // Every sample holds the same value, so the file length alone sets the duration: 48000 samples
    // per second.
    const std::vector<std::int16_t> samples(48000u * static_cast<std::size_t>(seconds), 0x1010);
    writeText(path, media::waveFile({.sampleRate = 48000}, samples));
}

TEST(SyncedOnMedia, CamerasStartAtTheirTimecodeAndUnmeasuredOnesAreMeasured) {
    TempFolder root;
    recorderFile(root / "R1.wav", 4);
    camera(root / "hero.mov", "01:00:00:00", 48);
    camera(root / "copy.mov", std::nullopt, 36);

    ShootSession shoot;
    shoot.name = "Synced";
    VideoClip hero;
    hero.id = Uuid::random();
    hero.fileName = "hero.mov";
    hero.sourceURL = Url::fileURL((root / "hero.mov").string());
    hero.fps = 24;
    hero.duration = 2;
    // The copy starts as a copy of hero. Zeroing its fps and duration then makes the export
    // measure copy.mov from the movie itself.
    VideoClip copy = hero;
    copy.id = Uuid::random();
    copy.fileName = "copy.mov";
    copy.sourceURL = Url::fileURL((root / "copy.mov").string());
    copy.fps = 0;
    copy.duration = 0;
    shoot.clips = {hero, copy};
    const Url recorder = Url::fileURL((root / "R1.wav").string());
    shoot.syncMatches = std::vector<SyncMatch>{
        SyncMatch{.clipID = hero.id, .recorder = recorder, .offset = 1, .method = SyncMethod::manual, .score = 1, .approved = true},
        SyncMatch{.clipID = copy.id, .recorder = recorder, .offset = 0.25, .method = SyncMethod::manual, .score = 1, .approved = true}};
    NLEExportOptions options;
    options.sequenceFPS = 60;
    options.sequenceWidth = 1280;

    // The recorder must probe at about 4 s before its length is used below.
    ASSERT_GT(media::probeMedia(root / "R1.wav").duration.value_or(0), 3.9);
    // With no media argument, the export measures the real files.
    ProductionSync::exportSequence(shoot, root / "Synced.fcpxml", options, false);
    const auto fcp = XmlDocument::parse(readText(root / "Synced.fcpxml"));
    // There is one gap for the single recorder: sound at lane -1, and the two cameras on lanes 1
    // and 2.
    EXPECT_EQ(fcp.select("//spine/gap/asset-clip/@lane"), (std::vector<std::string>{"-1", "1", "2"}));
    // 2160000000/600000s is 3600 s, the 01:00:00:00 timecode written into hero.mov.
    EXPECT_EQ(fcp.select("//asset[@name='hero.mov']/@start"), std::vector<std::string>{"2160000000/600000s"});
    // 900000/600000s is 1.5 s, the 36 frames at 24 fps measured from copy.mov.
    EXPECT_EQ(fcp.select("//asset[@name='copy.mov']/@duration"), std::vector<std::string>{"900000/600000s"});
    // 24000/6000s is the recorder's 4 s.
    EXPECT_EQ(fcp.select("//spine/gap/@duration"), std::vector<std::string>{"24000/6000s"});
    const std::string dtd = fcpxmlDTD();
    if (!dtd.empty()) {
        EXPECT_EQ(xmllintDTDStatus(root / "Synced.fcpxml", dtd), 0);
    }

    ProductionSync::exportSequence(shoot, root / "Synced.xml", options, false);
    const auto xml = XmlDocument::parse(readText(root / "Synced.xml"));
    // The starts are the offsets in frames at 60 fps: hero's 1 s is 60 and the copy's 0.25 s is
    // 15.
    EXPECT_EQ(xml.select("/xmeml/sequence/media/video/track/clipitem/start"),
              (std::vector<std::string>{"60", "15"}));
    // The single recorder gives one audio clip item.
    EXPECT_EQ(xml.select("/xmeml/sequence/media/audio/track/clipitem").size(), 1u);
    EXPECT_EQ(xml.select("/xmeml/sequence/rate/timebase"), std::vector<std::string>{"60"});
}

}  // namespace
