/*
 * Tests writeRecorderWave. It writes a 16-bit PCM Broadcast WAV with a bext chunk and turns each
 * envelope value into 80 samples of a square wave. The tests check the header layout, how levels
 * are clamped, a round trip through ProductionSync's envelope measurement, and the length limit.
 */
#include "platform/core/Error.h"
#include "platform/core/Url.h"
#include "platform/fs/FileContents.h"
#include "selftest/RecorderWave.h"
#include "soundalign/ProductionSync.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace orvane::selftest {
namespace {
using orvane::testing::TempFolder;

// Reads a little-endian 32-bit value at the given byte offset.
std::uint32_t u32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value |= std::uint32_t(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return value;
}

std::int16_t sample(const std::string& bytes, std::size_t index) {
    // Samples start after the 654-byte header and are 2 little-endian bytes each.
    const std::size_t at = 654 + 2 * index;
    return static_cast<std::int16_t>(static_cast<unsigned char>(bytes[at]) | (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

TEST(RecorderWave, EmptyEnvelopeIsAHeaderStartingAtOneHour) {
    const TempFolder temp;
    writeRecorderWave(temp / "empty.wav", {});
    const std::string bytes = FileSystem::readContents(temp / "empty.wav");
    ASSERT_EQ(bytes.size(), 654u);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    // The RIFF size excludes its own 8-byte header: 654 - 8 = 646.
    EXPECT_EQ(u32(bytes, 4), 646u);
    EXPECT_EQ(bytes.substr(36, 4), "bext");
    // The bext chunk starts at 36, so 36 + 8 + 602 = 646, which is where the data chunk begins.
    EXPECT_EQ(u32(bytes, 40), 602u);
    EXPECT_EQ(bytes.substr(382, 8), std::string("\x00\x74\xB7\x01\x00\x00\x00\x00", 8));
    EXPECT_EQ(bytes.substr(646, 4), "data");
    EXPECT_EQ(u32(bytes, 650), 0u);
    // The start time stored in bext reads back as one hour.
    EXPECT_EQ(ProductionSync::bwfStart(temp / "empty.wav"), 3600.0);
}

TEST(RecorderWave, LevelsAreClampedSquareWaves) {
    const TempFolder temp;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float value;
        std::int16_t level;
    } cases[] = {{0, 0}, {-1, 0}, {nan, 0}, {inf, 32000}, {10, 32000}, {std::log(1.0f + 32000 / 327.68f) + 1e-4f, 32000}, {1, 563}};
    std::vector<float> envelope;
    for (const auto& c : cases) envelope.push_back(c.value);
    writeRecorderWave(temp / "levels.wav", envelope);
    const std::string bytes = FileSystem::readContents(temp / "levels.wav");
    // Each value adds 160 bytes: 80 samples of 2 bytes each.
    ASSERT_EQ(bytes.size(), 654u + 160 * envelope.size());
    EXPECT_EQ(u32(bytes, 4), 646u + 160 * envelope.size());
    for (std::size_t k = 0; k < envelope.size(); ++k)
        for (std::size_t j = 0; j < 80; ++j)
            ASSERT_EQ(sample(bytes, 80 * k + j), (j & 2) ? -cases[k].level : cases[k].level) << "value " << k << " sample " << j;
}

TEST(RecorderWave, WrittenEnvelopeMeasuresBack) {
    const TempFolder temp;
    std::vector<float> envelope;
    // Three plateaus of 100 values each, including a return to silence, check that levels and
    // edges both survive the round trip.
    for (int i = 0; i < 300; ++i) envelope.push_back(i < 100 ? 0.5f : i < 200 ? 2.5f : 0.0f);
    writeRecorderWave(temp / "Field recorder.wav", envelope);
    const auto measured = ProductionSync::envelope(temp / "Field recorder.wav", 0, std::nullopt);
    ASSERT_EQ(measured.size(), envelope.size());
    for (std::size_t i = 0; i < envelope.size(); ++i) EXPECT_NEAR(measured[i], envelope[i], 0.01) << i;
}

TEST(RecorderWave, EnvelopeTooLongForTheFormatThrows) {
    const TempFolder temp;
    // One value past the format's limit.
    const std::vector<float> envelope(kMaxRecorderEnvelope + 1, 0.0f);
    EXPECT_THROW(writeRecorderWave(temp / "long.wav", envelope), Error);
    // A refused envelope leaves no partial file behind.
    EXPECT_FALSE(std::filesystem::exists(temp / "long.wav"));
}

}  // namespace
}  // namespace orvane::selftest
