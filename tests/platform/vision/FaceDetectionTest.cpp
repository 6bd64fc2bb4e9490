#include <gtest/gtest.h>

#include <cmath>

#include "platform/vision/Vision.h"
#include "support/AstronautImage.h"

using namespace orvane;
using orvane::testing::astronaut;

namespace {

double distance(const std::vector<float>& a, const std::vector<float>& b) {
    double s = 0;
    for (std::size_t i = 0; i < a.size(); ++i) s += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(s);
}

}  // namespace

TEST(FaceDetection, FindsTheAstronautsFaceWithBoxAndLandmarks) {
    ASSERT_EQ(astronaut().width, 512);
    const auto faces = vision::detectFaces(astronaut());
    ASSERT_EQ(faces.size(), 1u);
    const auto& face = faces[0];
    // Lower-left origin: the face's top edge near row 83 of 512 is at y + height ≈ 1 - 83/512.
    EXPECT_NEAR(face.boundingBox.x, 179 / 512.0, 0.03);
    EXPECT_NEAR(face.boundingBox.maxY(), 1 - 83 / 512.0, 0.03);
    EXPECT_NEAR(face.boundingBox.width, 88 / 512.0, 0.03);
    EXPECT_NEAR(face.boundingBox.height, 88 / 512.0, 0.03);
    ASSERT_TRUE(face.leftEye && face.rightEye && face.outerLips);
    EXPECT_EQ(face.leftEye->size(), 6u);
    EXPECT_EQ(face.rightEye->size(), 6u);
    EXPECT_EQ(face.outerLips->size(), 12u);
    // Eyes in the upper half of the box, the image-left eye left of the other; lips in the lower part.
    for (const auto& p : *face.leftEye) EXPECT_GT(p.y, 0.5);
    EXPECT_LT(face.leftEye->front().x, face.rightEye->back().x);
    for (const auto& p : *face.outerLips) EXPECT_LT(p.y, 0.4);
    ASSERT_TRUE(face.yaw && face.roll);
    EXPECT_LT(std::abs(*face.roll), 0.25);
    EXPECT_LT(std::abs(*face.yaw), 0.45);
    EXPECT_FALSE(face.captureQuality);
}

TEST(FaceDetection, FindsAFaceOfAbout44PixelsAndNothingInAFlatPicture) {
    // At half size the face is about 44 pixels.
    const auto half = astronaut().scaled(256, 256);
    const auto faces = vision::detectFaces(half);
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_NEAR(faces[0].boundingBox.width * 256, 44, 8);
    EXPECT_TRUE(vision::detectFaces(vision::RgbImage(320, 180)).empty());
    EXPECT_TRUE(vision::detectFaces(vision::RgbImage()).empty());
}

TEST(FaceDetection, FindsFacesOfEightPercentOfTheFrameHeight) {
    // Analysis frames of 640 × 360 over a busy background, the face at 8 % of the height (about 29
    // pixels) in eight places, and the background alone.
    auto frame = [](int side, int left, int top) {
        vision::RgbImage out(640, 360);
        for (int y = 0; y < out.height; ++y)
            for (int x = 0; x < out.width; ++x) {
                const auto v = static_cast<std::uint8_t>(((x / 3) ^ (y / 3)) * 3 % 120 + 40);
                std::uint8_t* p = out.pixel(x, y);
                p[0] = v, p[1] = static_cast<std::uint8_t>(v * 0.8), p[2] = 90;
            }
        if (side == 0) return out;
        const auto picture = astronaut().scaled(side, side);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                if (left + x < out.width && top + y < out.height) std::copy_n(picture.pixel(x, y), 3, out.pixel(left + x, top + y));
        return out;
    };
    const int side = static_cast<int>(0.08 * 360 * 512 / 88);  // the face box is 88 / 512 of the picture
    int found = 0;
    for (int k = 0; k < 8; ++k) {
        const auto faces = vision::detectFaces(frame(side, 20 + k * 70, 10 + (k * 37) % 170));
        for (const auto& f : faces) found += std::abs(f.boundingBox.height - 0.08) < 0.03;
    }
    EXPECT_GE(found, 7);
    EXPECT_TRUE(vision::detectFaces(frame(0, 0, 0)).empty());
}

// Faces from 7 % to 60 % of an analysis frame's height from hairline to chin, as shot and mirrored,
// in three places each: found in at least two of the three (a close-up mirrored was found on few
// frames, a face of 7 or 9 % on none). The astronaut's face box is 88 of the 105 pixels from her
// hairline to her chin.
TEST(FaceDetection, FindsFacesFrom7To60PercentOfTheHeightMirroredOrNot) {
    const double places[3][2] = {{0.35, 0.42}, {0.5, 0.5}, {0.62, 0.46}};
    for (const double hairlineToChin : {0.07, 0.08, 0.09, 0.40, 0.60})
        for (const bool mirrored : {false, true}) {
            const double height = hairlineToChin * 88 / 105;
            int found = 0;
            for (const auto& place : places) {
                const auto faces = vision::detectFaces(orvane::testing::astronautFrame(height, place[0], place[1], mirrored));
                for (const auto& f : faces)
                    found += std::abs(f.boundingBox.x + f.boundingBox.width / 2 - place[0]) < 0.05 &&
                             std::abs(f.boundingBox.height - height) < 0.35 * height;
            }
            EXPECT_GE(found, 2) << "face " << hairlineToChin * 100 << " % of the height" << (mirrored ? ", mirrored" : "");
        }
}

// The round patch on the astronaut's suit draws the detector in the mirrored picture with the face at
// 16 % of the height, and the second look at small faces in the picture as shot with the face at 7 %
// (hairline to chin); its landmarks outline no clear face there, so only the face is kept.
TEST(FaceDetection, ARoundPatchOnASuitIsNoFace) {
    for (const auto& [height, mirrored] : {std::pair{0.16, true}, std::pair{0.07 * 88 / 105, false}}) {
        int faces = 0, others = 0;
        for (const double cx : {0.3, 0.4, 0.5, 0.6, 0.7}) {
            for (const auto& f : vision::detectFaces(orvane::testing::astronautFrame(height, cx, 0.3, mirrored))) {
                const bool face = std::abs(f.boundingBox.x + f.boundingBox.width / 2 - cx) < 0.02 &&
                                  std::abs(f.boundingBox.maxY() - (1 - 0.3 + height / 2)) < height / 2;
                faces += face ? 1 : 0;
                others += face ? 0 : 1;
            }
        }
        EXPECT_GE(faces, 4) << "face " << height << " of the height";
        EXPECT_EQ(others, 0) << "face " << height << " of the height";
    }
}

TEST(FacePrint, UnitLengthAndStableUnderSmallChanges) {
    const auto& image = astronaut();
    // The crop the tracker cuts: the face box grown by a quarter on every side.
    const vision::PixelRect crop{157, 61, 132, 132};
    const auto a = vision::facePrint(image.cropped(crop));
    ASSERT_TRUE(a);
    double sum = 0;
    for (float f : *a) sum += static_cast<double>(f) * f;
    EXPECT_NEAR(sum, 1.0, 1e-4);

    // Shifted by a few pixels, larger and smaller, and darker: still well below 0.42.
    const vision::RgbImage shifted = image.cropped({161, 58, 132, 132});
    const vision::RgbImage zoomed = image.scaled(600, 600).cropped({184, 71, 155, 155});
    vision::RgbImage darker = image.cropped(crop);
    for (auto& v : darker.pixels) v = static_cast<std::uint8_t>(v * 0.75);
    for (const vision::RgbImage* other : {&shifted, &zoomed, static_cast<const vision::RgbImage*>(&darker)}) {
        const auto b = vision::facePrint(*other);
        ASSERT_TRUE(b);
        EXPECT_LT(distance(*a, *b), 0.3);
    }
    // A flat crop has no outline to describe.
    EXPECT_FALSE(vision::facePrint(vision::RgbImage(90, 90)));
    EXPECT_FALSE(vision::facePrint(vision::RgbImage()));
}

TEST(FacePrint, AFaceAndItsMirrorImageAndASmallFaceAreOnePerson) {
    const auto crop = astronaut().cropped({157, 61, 132, 132});
    vision::RgbImage mirrored = crop;
    for (int y = 0; y < crop.height; ++y)
        for (int x = 0; x < crop.width; ++x) std::copy_n(crop.pixel(crop.width - 1 - x, y), 3, mirrored.pixel(x, y));
    const auto a = vision::facePrint(crop);
    const auto b = vision::facePrint(mirrored);
    ASSERT_TRUE(a && b);
    EXPECT_LT(distance(*a, *b), 0.3);

    // The same face 30 pixels high, as 8 % of an analysis frame shows it.
    const auto small = astronaut().scaled(175, 175);
    const auto faces = vision::detectFaces(small);
    ASSERT_EQ(faces.size(), 1u);
    const auto& box = faces[0].boundingBox;
    const vision::PixelRect face{static_cast<int>(box.x * 175), static_cast<int>((1 - box.maxY()) * 175),
                                 static_cast<int>(box.width * 175), static_cast<int>(box.height * 175)};
    const auto c = vision::facePrint(small, face);
    ASSERT_TRUE(c);
    EXPECT_LT(distance(*a, *c), 0.42);
}

TEST(FacePrint, LoadsTheModelsOnce) {
    EXPECT_TRUE(vision::loadFaceModels());
    EXPECT_TRUE(vision::loadFaceModels());
}
