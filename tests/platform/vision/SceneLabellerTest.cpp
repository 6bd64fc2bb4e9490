/*
 * Checks that classifyScene turns painted 320x180 pictures into scene labels by colour and
 * brightness, ordered by confidence. paint fills every pixel through a callback and rgb sets one
 * pixel. names joins the identifiers with commas, so each whole result compares as one string.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/vision/Vision.h"

using namespace orvane;

namespace {

vision::RgbImage paint(const std::function<void(int x, int y, std::uint8_t* p)>& f) {
    vision::RgbImage image(320, 180);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) f(x, y, image.pixel(x, y));
    return image;
}

void rgb(std::uint8_t* p, int r, int g, int b) {
    p[0] = static_cast<std::uint8_t>(r);
    p[1] = static_cast<std::uint8_t>(g);
    p[2] = static_cast<std::uint8_t>(b);
}

std::string names(const std::vector<vision::SceneLabel>& labels) {
    std::string s;
    // Puts a comma before every identifier but the first; an empty list gives an empty string.
    for (const auto& l : labels) s += (s.empty() ? "" : ",") + l.identifier;
    return s;
}

}  // namespace

TEST(SceneLabeller, LabelsFromColourAndBrightness) {
    // Each case pairs a picture with the exact comma-joined labels expected. The first two split
    // the frame into a top and bottom half, and the street lights only 6x6 blocks on an 80x60
    // grid.
    const struct {
        const char* name;
        vision::RgbImage image;
        std::string expected;  // labels, most confident first
    } cases[] = {
        {"blue sky over a meadow",
         paint([](int, int y, std::uint8_t* p) { y < 90 ? rgb(p, 110, 160, 230) : rgb(p, 60, 140, 50); }), "outdoor,sky"},
        {"orange glow over a dark shore",
         paint([](int, int y, std::uint8_t* p) { y < 90 ? rgb(p, 240, 120, 40) : rgb(p, 30, 20, 20); }),
         "sunset,outdoor"},
        {"dark street with a few lamps",
         paint([](int x, int y, std::uint8_t* p) {
             (x % 80 < 6 && y % 60 < 6) ? rgb(p, 255, 230, 180) : rgb(p, 12, 12, 20);
         }),
         "night"},
        {"grey wall", paint([](int, int, std::uint8_t* p) { rgb(p, 128, 128, 128); }), ""},
        {"black frame", paint([](int, int, std::uint8_t* p) { rgb(p, 0, 0, 0); }), ""},
    };
    // Flat grey and black frames must get no labels at all, and every label given must have a
    // confidence from 0.28 to 1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto labels = vision::classifyScene(c.image);
        EXPECT_EQ(names(labels), c.expected);
        for (const auto& l : labels) {
            EXPECT_GE(l.confidence, 0.28f);
            EXPECT_LE(l.confidence, 1.0f);
        }
    }
    // An empty image gives no labels instead of failing.
    EXPECT_TRUE(vision::classifyScene(vision::RgbImage()).empty());
}
