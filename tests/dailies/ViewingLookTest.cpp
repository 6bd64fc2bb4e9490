/*
 * Tests ViewingLook in four areas: parsing .cube 3D LUT bytes into a float RGBA table, turning
 * camera log and gamut wording into profile names, loading the bundled look tables from a folder,
 * and choosing or detecting a clip's look from its settings, movie tags or sidecar files. Cube
 * errors are checked by message, domain and code. Table contents are read back as raw floats from
 * the byte buffer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "../../tools/looks/LookMath.h"
#include "dailies/ViewingLook.h"
#include "platform/media/ColorCube.h"
#include "platform/media/MovieWriter.h"
#include "support/TempFolder.h"
#include "support/ThrownError.h"

namespace orvane {
namespace {

using testing::TempFolder;

std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// Identity rows of a size-2 cube, with red changing fastest. Each row is six bytes, so substr(6)
// drops the first row and substr(12) drops the first two.
const std::string eightRows = "0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";

// Reads float number index from rgba, which holds four-byte floats back to back. memcpy avoids
// reading the byte buffer through a float pointer.
float floatAt(const ViewingLook& look, std::size_t index) {
    float v = 0;
    std::memcpy(&v, look.rgba.data() + index * 4, 4);
    return v;
}

TEST(ViewingLookCube, EdgeCases) {
    const std::string size2 = "LUT_3D_SIZE 2\n";
    struct Case {
        const char* name;
        std::string text;
        const char* error;  // nullptr: accepted
    };
    // Every rejection is expected under domain Orvane.Offload with code 8. Rows are counted
    // against the size cubed, so a ninth row fails as a bad row rather than a bad size. Unknown or
    // lower-case keywords are expected to fail as rows too.
    const std::vector<Case> cases = {
        {"identity of size 2", size2 + eightRows, nullptr},
        {"one row only", size2 + "0 0 0\n", "Incomplete 3D LUT."},
        {"no size line", eightRows.substr(0, 0), "Incomplete 3D LUT."},
        {"size 1", "LUT_3D_SIZE 1\n", "Invalid 3D LUT size."},
        {"size 129", "LUT_3D_SIZE 129\n", "Invalid 3D LUT size."},
        {"second size line, same size", size2 + size2 + eightRows, "Invalid 3D LUT size."},
        {"size with two numbers", "LUT_3D_SIZE 2 2\n" + eightRows, "Invalid 3D LUT size."},
        {"size not a number", "LUT_3D_SIZE two\n", "Invalid 3D LUT size."},
        {"size with a leading plus", "LUT_3D_SIZE +2\n" + eightRows, nullptr},
        {"row before the size", "0 0 0\n" + size2 + eightRows, "Invalid 3D LUT row."},
        {"row of two numbers", size2 + "0 0\n", "Invalid 3D LUT row."},
        {"row of four numbers", size2 + "0 0 0 0\n", "Invalid 3D LUT row."},
        {"row with a word", size2 + "0 red 0\n", "Invalid 3D LUT row."},
        {"row with a number only in part", size2 + "0 1.0f 0\n", "Invalid 3D LUT row."},
        {"row with infinity", size2 + "0 inf 0\n", "Invalid 3D LUT row."},
        {"row with NaN", size2 + "nan 0 0\n", "Invalid 3D LUT row."},
        {"row overflowing to infinity", size2 + "0 1e39 0\n", "Invalid 3D LUT row."},
        {"negative and above one kept", size2 + "-0.5 1.5 +0.25\n" + eightRows.substr(6), nullptr},
        {"underflow reads as zero", size2 + "1e-50 0 0\n" + eightRows.substr(6), nullptr},
        {"one row too many", size2 + eightRows + "0 0 0\n", "Invalid 3D LUT row."},
        {"domain written with decimals", "DOMAIN_MIN 0.0 0.00 0\nDOMAIN_MAX 1.0 1 1.000\n" + size2 + eightRows, nullptr},
        {"domain max of two values", "DOMAIN_MAX 1 1\n" + size2 + eightRows, "This LUT requires a nonstandard input domain."},
        {"domain min not zero", "DOMAIN_MIN 0.1\n" + size2 + eightRows, "This LUT requires a nonstandard input domain."},
        {"domain max overflowing", "DOMAIN_MAX 1 1 1 1e39\n" + size2 + eightRows, "This LUT requires a nonstandard input domain."},
        {"title with a hash", "TITLE \"grade # one\"\n" + size2 + eightRows, nullptr},
        {"row with a remark", size2 + "0 0 0 # black\n" + eightRows.substr(6), nullptr},
        {"white space line", "   \t \n" + size2 + eightRows, nullptr},
        {"CR LF line ends", "LUT_3D_SIZE 2\r\n0 0 0\r\n1 0 0\r\n0 1 0\r\n1 1 0\r\n0 0 1\r\n1 0 1\r\n0 1 1\r\n1 1 1\r\n", nullptr},
        {"one-dimensional size", "LUT_1D_SIZE 2\n" + size2 + eightRows, "Invalid 3D LUT row."},
        {"lower-case keyword", "lut_3d_size 2\n" + eightRows, "Invalid 3D LUT row."},
        {"input range keyword", "LUT_3D_INPUT_RANGE 0 1\n" + size2 + eightRows, "Invalid 3D LUT row."},
        {"not UTF-8", size2 + "0 0 0\xff\n", "Choose a UTF-8 3D .cube LUT."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> data = bytesOf(c.text);
        if (!c.error) {
            EXPECT_NO_THROW(ViewingLook::cube(data));
            continue;
        }
        const Error e = testing::thrownError([&] { ViewingLook::cube(data); });
        EXPECT_EQ(e.message(), c.error);
        EXPECT_EQ(e.domain(), "Orvane.Offload");
        EXPECT_EQ(e.code(), 8);
    }
}

TEST(ViewingLookCube, IdentityEntriesAndUnchangedValues) {
    const ViewingLook look = ViewingLook::cube(bytesOf("LUT_3D_SIZE 2\n" + eightRows));
    EXPECT_EQ(look.dimension, 2);
    // The table is 128 bytes: 2 × 2 × 2 entries of four floats of four bytes each. Entry 1 (floats
    // 4 to 7) is the second identity row, red 1, with alpha set to 1.
    ASSERT_EQ(look.rgba.size(), 128u);
    EXPECT_EQ(floatAt(look, 4), 1.0f);
    EXPECT_EQ(floatAt(look, 5), 0.0f);
    EXPECT_EQ(floatAt(look, 6), 0.0f);
    EXPECT_EQ(floatAt(look, 7), 1.0f);

    // Values outside 0 to 1 are kept as written. 1e-50, below float range, is expected to read as
    // exactly 0 in entry 1's red.
    const ViewingLook odd = ViewingLook::cube(bytesOf("LUT_3D_SIZE 2\n-0.5 1.5 +0.25\n1e-50 0 0\n" + eightRows.substr(12)));
    EXPECT_EQ(floatAt(odd, 0), -0.5f);
    EXPECT_EQ(floatAt(odd, 1), 1.5f);
    EXPECT_EQ(floatAt(odd, 2), 0.25f);
    EXPECT_EQ(floatAt(odd, 4), 0.0f);
}

TEST(ViewingLookCube, SizeLimitComesBeforeParsing) {
    // 47,999,999 spaces are still parsed and fail for having no size line. One more byte reaches
    // the limit and is rejected before parsing, with the UTF-8 message.
    std::vector<std::uint8_t> atLimit(47'999'999, ' ');
    EXPECT_EQ(testing::thrownError([&] { ViewingLook::cube(atLimit); }).message(), "Incomplete 3D LUT.");
    atLimit.push_back(' ');
    EXPECT_EQ(testing::thrownError([&] { ViewingLook::cube(atLimit); }).message(), "Choose a UTF-8 3D .cube LUT.");
}

TEST(ViewingLookProfile, CameraWords) {
    // A log curve on its own, an unknown version or a partial name gives no profile. Spelling,
    // case, separators and a maker's prefix may vary.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"S-Log3/S-Gamut3.Cine", "S-Log3 S-Gamut3.Cine"},
        {"SLOG3 SGAMUT3", "S-Log3 S-Gamut3"},
        {"S-Log3", std::nullopt},
        {"Apple Log 2", std::nullopt},
        {"Apple Log", "Apple Log"},
        {"C-Log2", "CanonLog2 CinemaGamut D55"},
        {"canon_log_3", "CanonLog3 CinemaGamut D55"},
        {"Panasonic V-Log", "V-Log V-Gamut"},
        {"RED Log3G10", "Log3G10 REDWideGamutRGB"},
        {"Blackmagic Design Film Gen 5", "BMDFilm WideGamut Gen5"},
        {"Blackmagic Design Film", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ViewingLook::profile(text), expected);
    }
    // Each canonical name maps to itself, so profile accepts its own output.
    for (const std::string& name : ViewingLook::profiles()) EXPECT_EQ(ViewingLook::profile(name), name);
}

TEST(ViewingLookBuiltIn, GeneratedTables) {
    const auto looks = ViewingLook::loadLooks(ORVANE_LOOKS_DIR);
    ASSERT_EQ(looks.size(), 8u);
    const double grey = looks::displayGrey;
    for (const looks::Camera& camera : looks::cameras()) {
        SCOPED_TRACE(camera.name);
        const ViewingLook& look = looks.at(camera.name);
        // 574,992 bytes is a 33-point cube: 33³ = 35,937 entries of four four-byte floats.
        EXPECT_EQ(look.rgba.size(), 574'992u);
        std::vector<float> table(look.rgba.size() / 4);
        std::memcpy(table.data(), look.rgba.data(), look.rgba.size());
        // Neutral axis: grey stays grey and never falls.
        float previous = -1;
        for (int i = 0; i < 33; ++i) {
            // Entry i·(1 + 33 + 33²) is the grid point where red, green and blue all equal i. The
            // loop therefore walks the neutral diagonal from black to white, starting previous at
            // -1 so the first value passes.
            const std::size_t entry = (static_cast<std::size_t>(i) * (1 + 33 + 33 * 33)) * 4;
            EXPECT_GE(table[entry], previous);
            EXPECT_NEAR(table[entry], table[entry + 1], 1e-4);
            EXPECT_NEAR(table[entry], table[entry + 2], 1e-4);
            previous = table[entry];
        }
        // The white end must lie more than half a unit above black, which rules out a flat
        // diagonal.
        EXPECT_GT(previous, table[0] + 0.5f);
        // The maker's 18 % grey signal comes out at the common display grey.
        EXPECT_NEAR(camera.decode(camera.publishedGrey), 0.18, 0.01);
        // The published grey signal is rounded to an 8-bit code and passed through the 33-point
        // table. Red and blue must land within 0.02 of the display grey.
        const auto code = static_cast<std::uint8_t>(std::lround(camera.publishedGrey * 255));
        media::Image patch = media::Image::filled(1, 1, code, code, code);
        media::applyColorCube(patch, 33, table);
        EXPECT_NEAR(patch.rgba[0] / 255.0, grey, 0.02);
        EXPECT_NEAR(patch.rgba[2] / 255.0, grey, 0.02);
    }
}

TEST(ViewingLookBuiltIn, ShortFileIsLeftOut) {
    TempFolder folder;
    std::filesystem::copy(ORVANE_LOOKS_DIR, folder.path());
    // The file is one byte short of a full table, so it is expected to be skipped rather than fail
    // the whole load.
    std::filesystem::resize_file(folder / "V-Log V-Gamut.lut", 574'991);
    const auto looks = ViewingLook::loadLooks(folder.path());
    EXPECT_EQ(looks.size(), 7u);
    EXPECT_FALSE(looks.contains("V-Log V-Gamut"));
}

TEST(ViewingLookSelected, ChoiceOfLook) {
    // The bundled tables are read from this folder, so it is set before any lookup.
    ViewingLook::setLooksFolder(ORVANE_LOOKS_DIR);
    VideoClip clip;
    clip.colorProfile = "V-Log V-Gamut";
    clip.customLook = bytesOf("LUT_3D_SIZE 2\n" + eightRows);
    // lookDisabled is expected to win over both the custom cube and the profile.
    clip.lookDisabled = true;
    EXPECT_FALSE(ViewingLook::selected(clip));
    clip.lookDisabled = false;
    EXPECT_EQ(ViewingLook::selected(clip)->dimension, 2);
    // A custom cube that fails to parse gives no look rather than falling back to the clip's
    // profile.
    clip.customLook = bytesOf("LUT_3D_SIZE 2\n0 0 0\n");
    EXPECT_FALSE(ViewingLook::selected(clip));
    clip.customLook.reset();
    ASSERT_TRUE(ViewingLook::selected(clip));
    // Without a custom cube, the clip's profile picks the bundled table of the same name.
    EXPECT_EQ(ViewingLook::selected(clip)->rgba, ViewingLook::bundled().at("V-Log V-Gamut").rgba);
    clip.colorProfile = "No Such Look";
    EXPECT_FALSE(ViewingLook::selected(clip));
}

TEST(ViewingLookDetect, TagsAndSidecars) {
    TempFolder folder;
    // Writes a two-frame movie with the given metadata tags into the folder and returns its file
    // URL.
    const auto movie = [&](const std::string& name, std::vector<std::pair<std::string, std::string>> tags) {
        media::MovieRecipe recipe;
        recipe.video = media::VideoTrackRecipe{};
        recipe.video->frameCount = 2;
        recipe.tags = std::move(tags);
        media::writeMovie(folder / name, recipe);
        return Url::fileURL((folder / name).string());
    };
    EXPECT_EQ(ViewingLook::detect(movie("tagged.mov", {{"comment", "Gamma: S-Log3 / Gamut: S-Gamut3.Cine"}})),
              "S-Log3 S-Gamut3.Cine");
    const Url plain = movie("C0001.mov", {});
    EXPECT_EQ(ViewingLook::detect(plain), std::nullopt);

    // A sidecar of exactly the limit is read; one byte more is not.
    std::string sidecar = "<CaptureGammaEquation value=\"v-log\"/>";
    // Padding with spaces after the tag brings the sidecar to exactly 2,000,000 bytes.
    sidecar.resize(2'000'000, ' ');
    testing::writeFile(folder / "C0001.XML", sidecar);
    EXPECT_EQ(ViewingLook::detect(plain), "V-Log V-Gamut");
    sidecar.push_back(' ');
    testing::writeFile(folder / "C0001.XML", sidecar);
    EXPECT_EQ(ViewingLook::detect(plain), std::nullopt);

    // The sidecar beside the card's file counts when the copy has none.
    TempFolder card;
    testing::writeFile(card / "C0001.rmd", std::string("Log3G10 REDWideGamutRGB"));
    // The copy's XML is still one byte over the limit here, so only the .rmd beside the card's
    // C0001.MP4 can supply the profile. It is found by the shared stem, not the extension.
    EXPECT_EQ(ViewingLook::detect(plain, Url::fileURL((card / "C0001.MP4").string())), "Log3G10 REDWideGamutRGB");
}

}  // namespace
}  // namespace orvane
