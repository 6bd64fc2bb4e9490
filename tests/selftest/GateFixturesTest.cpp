/*
 * Tests writeDamagedPayload. It copies a movie file and overwrites the payload bytes of its mdat
 * atom with 0xFF, leaving every other byte in place. It refuses a file with no mdat atom, or one
 * whose mdat has no payload bytes present, and writes no output in that case.
 */
#include "platform/core/Error.h"
#include "platform/fs/FileContents.h"
#include "selftest/GateSuite.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>

namespace orvane::selftest {
namespace {
using orvane::testing::TempFolder;

// Builds an atom with a 32-bit big-endian size, the type "mdat", then the payload; for example,
// size 14 gives the bytes 00 00 00 0E.
std::string atom(std::uint32_t size, std::string_view payload) {
    std::string bytes{static_cast<char>(size >> 24), static_cast<char>(size >> 16), static_cast<char>(size >> 8),
                      static_cast<char>(size)};
    return bytes + "mdat" + std::string(payload);
}

TEST(GateFixtures, DamagedPayloadFillsOnlyTheMediaAtom) {
    const TempFolder temp;
    // The atom claims more than the file holds: the payload is cut at the file's end.
    FileSystem::writeAtomically(temp / "in.mov", std::string("\0\0\0\x0C", 4) + "ftypqt  " + atom(14, "abcdef") + "tail");
    // The 12-byte ftyp atom is skipped, and size 14 covers the 8 header bytes plus "abcdef". Only
    // those six bytes become 0xFF, so "tail" after the atom survives.
    writeDamagedPayload(temp / "in.mov", temp / "out.mov");
    EXPECT_EQ(FileSystem::readContents(temp / "out.mov"),
              std::string("\0\0\0\x0C", 4) + "ftypqt  " + atom(14, "\xFF\xFF\xFF\xFF\xFF\xFF") + "tail");

    // Only the 3 payload bytes present are overwritten, and the output keeps the input's length.
    FileSystem::writeAtomically(temp / "long.mov", atom(100, "abc"));
    writeDamagedPayload(temp / "long.mov", temp / "long out.mov");
    EXPECT_EQ(FileSystem::readContents(temp / "long out.mov"), atom(100, "\xFF\xFF\xFF"));
}

TEST(GateFixtures, DamagedPayloadRefusesAtomsWithoutPayload) {
    const TempFolder temp;
    // "mdat at the start" has no size field before the type, so it is not an atom. Size 8 is a
    // header with nothing after it, and atom(16, "") claims payload bytes that the file does not
    // hold.
    const struct {
        std::string bytes;
        std::string sentence;
    } cases[] = {
        {"no media atom here", "Missing media atom."},
        {"mdat at the start", "Missing media atom."},
        // 1 announces a 64-bit size; below 8 the atom would end before its own header.
        {atom(1, "payload"), "Empty media payload."},
        {atom(0, "payload"), "Empty media payload."},
        {atom(7, "payload"), "Empty media payload."},
        {atom(8, "payload"), "Empty media payload."},
        {atom(16, ""), "Empty media payload."},
    };
    for (const auto& c : cases) {
        FileSystem::writeAtomically(temp / "in.mov", c.bytes);
        try {
            writeDamagedPayload(temp / "in.mov", temp / "out.mov");
            // Reaching this line means the call returned instead of throwing.
            ADD_FAILURE() << "no error for " << c.sentence;
        } catch (const Error& error) {
            EXPECT_NE(std::string(error.what()).find(c.sentence), std::string::npos) << error.what();
        }
        // A refused input never leaves an output file behind.
        EXPECT_FALSE(std::filesystem::exists(temp / "out.mov"));
    }
}

}  // namespace
}  // namespace orvane::selftest
