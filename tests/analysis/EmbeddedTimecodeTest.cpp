/*
 * Checks VideoMetadataReader against small QuickTime movies built in memory. Each timecode case
 * assembles tracks with the box helpers, writes them to a temporary file and compares the reader's
 * EmbeddedTimecode with an expected value or with no result. Further tests pin the errors for
 * unreadable input, the timecode label text, the codec name fallback and how saveJPEG reports
 * failure.
 */
#include <gtest/gtest.h>

#include <string>

#include "IsoBmffBuilder.h"
#include "analysis/VideoMetadataReader.h"
#include "platform/core/Error.h"
#include "platform/media/MediaInfo.h"
#include "support/TempFolder.h"

using namespace orvane;
using namespace orvane::testing;
using VideoMetadataReader::EmbeddedTimecode;
namespace box = orvane::testing::isobmff;

namespace {

// Every call rewrites the same tc.mov in the folder. Cases in a loop therefore run one after
// another, and each sees only its own bytes.
std::optional<EmbeddedTimecode> read(const TempFolder& folder, const std::string& bytes) {
    const auto path = folder / "tc.mov";
    writeFile(path, bytes);
    return VideoMetadataReader::embeddedTimecode(path);
}

TEST(EmbeddedTimecode, FirstUsableSampleOfTheFirstTimecodeTrack) {
    TempFolder folder;
    using box::Description;
    using box::Sample;
    using box::Track;
    // The default description is the one the cases expect to read as 25 fps with 0.04 s per frame.
    const Description tc25{};
    const Description tc64{"tc64", 0, 24, 1, 24};
    const Description df30{"tmcd", 1, 30000, 1001, 30};
    // The two broken descriptions each zero a different field, as their names say. 'other' has a
    // format the reader does not take as timecode, so samples that point at any of the three are
    // passed over.
    const Description noQuanta{"tmcd", 0, 25, 1, 0};
    const Description noDuration{"tmcd", 0, 25, 0, 25};
    const Description other{"abcd", 0, 25, 1, 25};
    // This is a video track with a non-timecode description. The cases expect the search to step
    // past it rather than stop at it.
    const Track video{.handler = "vide", .descriptions = {other}, .samples = {{"frame"}}};

    // Worked offsets: with emptyEdit 1200, the 90050-frame sample reads as 90000, which is 50
    // frames or two seconds earlier at 25 fps, so the result is the timecode at time zero. The
    // 10-frame sample would go below zero, so it is held at 0. In the 'bad first samples' and
    // 'more than a day' cases, each passed-over sample moves the result back 25 frames: 100 − 75
    // after three, and 25 × 3600 + 25 − 25 after one. A failing first timecode track ends the
    // search even when a later one is good.
    const struct {
        const char* name;
        std::vector<Track> tracks;
        std::optional<EmbeddedTimecode> expected;
    } cases[] = {
        {"starts 2 s after time zero", {{.emptyEdit = 1200, .samples = {{box::tmcdValue(90050)}}}}, EmbeddedTimecode{90000, 0.04, 25, false}},
        {"64-bit sample", {{.descriptions = {tc64}, .samples = {{box::tc64Value(86412)}}}}, EmbeddedTimecode{86412, 1.0 / 24, 24, false}},
        {"drop-frame flag", {{.mediaTimeScale = 30000, .descriptions = {df30}, .samples = {{box::tmcdValue(1800), 1, 1001}}}},
         EmbeddedTimecode{1800, 1001.0 / 30000, 30, true}},
        {"value below the offset", {{.emptyEdit = 1200, .samples = {{box::tmcdValue(10)}}}}, EmbeddedTimecode{0, 0.04, 25, false}},
        {"bad first samples skipped",
         {{.descriptions = {noQuanta, noDuration, other, tc25},
           .samples = {{box::tmcdValue(5), 1}, {box::tmcdValue(6), 2}, {box::tmcdValue(7), 3}, {box::tmcdValue(100), 4},
                       {box::tmcdValue(500), 4}}}},
         EmbeddedTimecode{100 - 75, 0.04, 25, false}},
        {"value worth more than a day skipped",
         {{.samples = {{box::tmcdValue(25 * 86'501)}, {box::tmcdValue(25 * 3600 + 25)}}}}, EmbeddedTimecode{25 * 3600, 0.04, 25, false}},
        {"sample too short for its format", {{.samples = {{std::string("\x01\x02", 2)}}}}, std::nullopt},
        {"no acceptable sample", {{.descriptions = {noQuanta}, .samples = {{box::tmcdValue(5)}, {box::tmcdValue(6)}}}}, std::nullopt},
        {"only the first timecode track",
         {video, {.descriptions = {noQuanta}, .samples = {{box::tmcdValue(5)}}}, {.samples = {{box::tmcdValue(250)}}}},
         std::nullopt},
        {"after a video track", {video, {.samples = {{box::tmcdValue(250)}}}}, EmbeddedTimecode{250, 0.04, 25, false}},
        {"no timecode track", {video}, std::nullopt},
        {"timecode track without samples", {{.samples = {}}}, std::nullopt},
    };
    // SCOPED_TRACE tags any failure with the case name, because all cases share this one loop and
    // folder.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read(folder, box::movie(c.tracks)), c.expected);
    }
}

// There are three bad inputs: text that is no movie at all, an ftyp box followed by a moov header
// whose 32-bit size claims 255 bytes with nothing after it, and a path that does not exist. Each
// must throw Error rather than return nullopt.
TEST(EmbeddedTimecode, UnreadableMoviesThrow) {
    TempFolder folder;
    EXPECT_THROW(read(folder, "just some text"), Error);
    EXPECT_THROW(read(folder, box::box("ftyp", "qt  ") + std::string("\0\0\0\xff", 4) + "moov"), Error);
    EXPECT_THROW(VideoMetadataReader::embeddedTimecode(folder / "missing.mov"), Error);
}

TEST(EmbeddedTimecode, LabelsCountDropFrameAndWrapHours) {
    // At 30 fps the drop-frame labels skip two frame numbers each minute except every tenth, and
    // four at 60 fps. So 1800 frames read 00:01:00;02, 17982 = 18000 − 18 reads 00:10:00;00, and
    // 107892 = 108000 − 108 reads 01:00:00;00. At 24, 25 and 29 fps the flag only turns the
    // separator into ';', so 1800 frames at 24 fps is plainly 75 s. Hours wrap after 24, and at
    // 120 fps the frame field grows to three digits.
    const struct {
        std::int64_t frames;
        std::int64_t rate;
        bool drop;
        const char* label;
    } cases[] = {
        {86'412, 24, false, "01:00:00:12"}, {1'800, 30, true, "00:01:00;02"},    {17'982, 30, true, "00:10:00;00"},
        {1'799, 30, true, "00:00:59;29"},   {3'600, 60, true, "00:01:00;04"},    {25, 25, true, "00:00:01;00"},
        {1'800, 29, true, "00:01:02;02"},   {1'800, 24, true, "00:01:15;00"},    {25 * 86'400 + 5, 25, false, "00:00:00:05"},
        {119, 120, false, "00:00:00:119"},  {100, 120, false, "00:00:00:100"},   {0, 30, false, "00:00:00:00"},
        {107'892, 30, true, "01:00:00;00"}, {215'784, 60, true, "01:00:00;00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ((EmbeddedTimecode{c.frames, 1.0 / c.rate, c.rate, c.drop}.label()), c.label);
    }
    // 90000 frames × 0.04 s = 3600 s, so startSeconds is the frame count times the frame duration.
    EXPECT_DOUBLE_EQ((EmbeddedTimecode{90000, 0.04, 25, false}.startSeconds()), 3600.0);
}

TEST(CodecNames, TableThenTheCodeItself) {
    // Codes in the table give their product names. The lookup is case-sensitive, as 'APCO' comes
    // back as itself. Four spaces give 'Video', while other unknown codes return their four
    // characters, including the trailing space of 'abc '.
    const struct {
        std::uint32_t code;
        std::string name;
    } cases[] = {
        {media::fourCC("apco"), "ProRes 422 Proxy"},
        {media::fourCC("APCO"), "APCO"},
        {media::fourCC("ap4x"), "ProRes 4444 XQ"},
        {media::fourCC("aprh"), "ProRes RAW"},
        {media::fourCC("hev1"), "HEVC / H.265"},
        {media::fourCC("avc3"), "H.264 / AVC"},
        {media::fourCC("xd59"), "XDCAM HD422"},
        {media::fourCC("AVdn"), "DNxHD / DNxHR"},
        {media::fourCC("    "), "Video"},
        {0x09200920u, "Video"},
        {0xA0202020u, "Video"},
        {media::fourCC("abc "), "abc "},
        {media::fourCC("mp4v"), "mp4v"},
        {0x61E96300u, std::string("a\xC3\xA9" "c\0", 5)},  // bytes above 0x7F are their Latin-1 characters
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VideoMetadataReader::friendlyCodecName(c.code), c.name);
    }
}

TEST(SaveJPEG, CreatesTheFolderAndReportsFailureAsFalse) {
    TempFolder folder;
    const auto target = folder / "Thumbnails" / "new" / "A-thumb.jpg";
    // Both missing folder levels under the fresh temporary folder are created. A file over 100
    // bytes shows that an encoded image was actually written.
    EXPECT_TRUE(VideoMetadataReader::saveJPEG(media::Image::filled(32, 18, 10, 20, 30), target, 0.84));
    EXPECT_GT(std::filesystem::file_size(target), 100u);
    // An empty image, an empty path and a path whose parent is a plain file each yield false
    // instead of throwing.
    EXPECT_FALSE(VideoMetadataReader::saveJPEG(media::Image{}, folder / "x.jpg", 0.84));
    EXPECT_FALSE(VideoMetadataReader::saveJPEG(media::Image::filled(8, 8, 0, 0, 0), std::filesystem::path(), 0.5));
    writeFile(folder / "blocker", std::string("a file where a folder should be"));
    EXPECT_FALSE(
        VideoMetadataReader::saveJPEG(media::Image::filled(8, 8, 0, 0, 0), folder / "blocker" / "x.jpg", 0.5));
}

}  // namespace
