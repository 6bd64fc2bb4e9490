/*
 * Exercises the JPEG encoder and decoder, writing a JPEG through a staging file, reading image
 * files, and RgbImage's crop and scale. Each test builds its input in memory or in a TempFolder
 * and pushes it through the codec. Checks cover sizes, the JPEG start marker and colours within a
 * lossy tolerance, never exact bytes.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/vision/ImageCodec.h"
#include "support/AstronautImage.h"
#include "support/TempFolder.h"

using namespace orvane;

TEST(ImageCodec, JpegRoundTripKeepsSizeAndColours) {
    vision::RgbImage image(64, 48);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            auto* p = image.pixel(x, y);
            p[0] = 200;
            // Green ramps with x, so at x = 32 it is 128, the value checked after decoding, while
            // red stays 200 everywhere.
            p[1] = static_cast<std::uint8_t>(x * 4);
            p[2] = 40;
        }
    for (double quality : {0.72, 0.84}) {
        const auto jpeg = vision::encodeJpeg(image, quality);
        ASSERT_TRUE(jpeg);
        ASSERT_GE(jpeg->size(), 4u);
        // Every JPEG begins with the start-of-image marker FF D8.
        EXPECT_EQ((*jpeg)[0], 0xFF);
        EXPECT_EQ((*jpeg)[1], 0xD8);
        const auto back = vision::decodeJpeg(*jpeg);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->width, 64);
        EXPECT_EQ(back->height, 48);
        // A tolerance of 8 absorbs compression loss at both quality settings.
        EXPECT_NEAR(back->pixel(32, 24)[0], 200, 8);
        EXPECT_NEAR(back->pixel(32, 24)[1], 128, 8);
    }
    // An empty image cannot be encoded, and a start marker followed by junk does not decode.
    EXPECT_FALSE(vision::encodeJpeg(vision::RgbImage(), 0.8));
    EXPECT_FALSE(vision::decodeJpeg(Bytes{0xFF, 0xD8, 0xFF, 0x00}));
}

TEST(ImageCodec, WritesThroughAStagingFileAndReportsFailure) {
    orvane::testing::TempFolder folder;
    const auto path = folder.path() / "thumb.jpg";
    ASSERT_TRUE(vision::writeJpeg(vision::RgbImage(16, 16), path, 0.84));
    const auto read = vision::readImageFile(path);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->width, 16);
    // A missing parent folder makes the write fail; it is not created.
    EXPECT_FALSE(vision::writeJpeg(vision::RgbImage(16, 16), folder.path() / "missing" / "x.jpg", 0.84));
    EXPECT_FALSE(vision::writeJpeg(vision::RgbImage(), folder.path() / "empty.jpg", 0.84));
    // Only thumb.jpg may remain, so neither failed write leaves a staging file or an empty output
    // behind.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder.path())) ++entries;
    EXPECT_EQ(entries, 1u);
}

TEST(ImageCodec, ReadsTheBundledPngAndRefusesOtherFiles) {
    const auto& image = orvane::testing::astronaut();
    EXPECT_EQ(image.width, 512);
    EXPECT_EQ(image.height, 512);
    EXPECT_EQ(image.pixels.size(), 512u * 512u * 3u);
    EXPECT_FALSE(vision::readImageFile(ORVANE_SOURCE_DIR "/CMakeLists.txt"));
    EXPECT_FALSE(vision::readImageFile("/nonexistent/picture.png"));
}

TEST(RgbImage, CropClipsToTheImageAndScaleAverages) {
    vision::RgbImage image(10, 10);
    image.pixel(9, 9)[0] = 255;
    // The 5x5 rectangle at (8,8) is clipped to the 2x2 corner inside the 10x10 image, so the set
    // pixel (9,9) lands at (1,1).
    const auto corner = image.cropped({8, 8, 5, 5});
    EXPECT_EQ(corner.width, 2);
    EXPECT_EQ(corner.height, 2);
    EXPECT_EQ(corner.pixel(1, 1)[0], 255);
    // A rectangle lying wholly outside gives an empty image.
    EXPECT_TRUE(image.cropped({20, 20, 5, 5}).empty());
    vision::RgbImage grey(4, 4);
    for (auto& v : grey.pixels) v = 100;
    // Averaging a uniform image keeps its value, whether shrinking 4x4 to 2x2 or enlarging to 8x8
    // below.
    const auto small = grey.scaled(2, 2);
    EXPECT_EQ(small.pixel(1, 1)[2], 100);
    EXPECT_EQ(grey.scaled(8, 8).pixel(7, 7)[1], 100);
}
