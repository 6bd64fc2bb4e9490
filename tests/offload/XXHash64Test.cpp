/*
 * Checks the streaming XXHash64 hasher against published vectors and the reference xxhash library,
 * including that chunking never changes the digest and that `finalize` leaves the stream usable.
 * It also checks C4Identifier's fixed-width encoding and `hashFileBypassingCache`, which returns
 * byte count, xxh64 and sha256 of a whole file. Its read errors, EINTR retries and cancellation
 * are driven by replacing `read` through a ScopedSysCalls seam.
 */
#include <gtest/gtest.h>

#include "offload/C4Identifier.h"
#include "offload/FileHashes.h"
#include "platform/crypto/XXHash64.h"
#include "platform/core/Error.h"
#include "platform/crypto/Sha.h"
#include "support/ThrownError.h"
#include "support/SysCallSeam.h"
#include "support/TempFolder.h"

#include <xxhash.h>

#include <cerrno>
#include <numeric>
#include <string_view>

using orvane::hashFileBypassingCache;
using orvane::XXHash64;
using orvane::hashFileBypassingCache;
using namespace orvane::testing;

namespace {

// A view over the characters without a terminator; it is valid only as long as `text` is, which
// holds for the string literals passed here.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Bytes 0, 1, 2 and so on; the values would wrap after 256, but no test here asks for that many.
std::vector<std::uint8_t> counting(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
    return bytes;
}

// Formats a numeric digest like the strings `hash` returns, so reference-library results can be
// compared as text.
std::string hexOf(std::uint64_t v) { return XXHash64::hexText(v); }

// Digests of empty input, used again for the zero-length file.
constexpr std::string_view emptyXXH = "ef46db3751d8e999";
constexpr std::string_view emptySha = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

}  // namespace

TEST(XXHash64, PublishedVectors) {
    EXPECT_EQ(XXHash64::hash({}), emptyXXH);
    EXPECT_EQ(XXHash64::hash(bytesOf("abc")), "44bc2cf5ad770999");
    // A seed-0 hasher that was never fed anything gives the same digest as `hash` on empty input.
    EXPECT_EQ(XXHash64(0).hex(), emptyXXH);
    // With a seed: the reference library decides.
    EXPECT_EQ(XXHash64::hash(bytesOf("abc"), 2654435761u), hexOf(XXH64("abc", 3, 2654435761u)));
}

TEST(XXHash64, ResultDoesNotDependOnHowInputIsSplit) {
    const auto bytes = counting(100);
    const std::string whole = XXHash64::hash(bytes);
    // The splits cover an uneven cut, single-byte pieces, empty updates at both ends, cuts on
    // 32-byte stripe boundaries and a last piece of one byte.
    const std::vector<std::vector<std::size_t>> splits = {
        {19, 47, 34}, {31, 1, 32, 36}, {1, 1, 1, 97}, {0, 100, 0}, {32, 32, 32, 4}, {99, 1}};
    for (const auto& chunks : splits) {
        XXHash64 state;
        std::size_t at = 0;
        for (const std::size_t chunk : chunks) {
            state.update(bytes.data() + at, chunk);
            at += chunk;
        }
        ASSERT_EQ(at, bytes.size());
        EXPECT_EQ(state.hex(), whole) << ::testing::PrintToString(chunks);
    }
}

TEST(XXHash64, FinalizeLeavesTheStreamGoing) {
    const auto bytes = counting(70);
    XXHash64 state;
    state.update(bytes.data(), 40);
    const auto first = state.finalize();
    EXPECT_EQ(state.finalize(), first);
    EXPECT_EQ(hexOf(first), XXHash64::hash({bytes.data(), 40}));
    XXHash64 copy = state;  // a value: the copy evolves on its own
    state.update(bytes.data() + 40, 30);
    EXPECT_EQ(state.hex(), XXHash64::hash(bytes));
    // The copy kept the 40-byte state even though the original went on to 70 bytes.
    EXPECT_EQ(copy.finalize(), first);
}

// Lengths around the stripe and tail boundaries, and large random inputs fed in random chunks,
// against the reference library.
TEST(XXHash64, EqualsReferenceLibraryOnRandomInputs) {
    std::vector<std::size_t> lengths;
    // Every length up to 130 reaches each tail length across several 32-byte stripes; the larger
    // ones add page and chunk sizes and one input over a mebibyte.
    for (std::size_t n = 0; n <= 130; ++n) lengths.push_back(n);
    for (const std::size_t n : {255u, 256u, 257u, 1000u, 4095u, 4096u, 65537u, 1048576u + 13u}) lengths.push_back(n);
    std::mt19937_64 random(42);
    for (const std::size_t length : lengths) {
        const auto bytes = randomBytes(length, length * 31 + 1);
        // Every third length uses seed 0 and the rest use a random seed. The engine is seeded with
        // 42, so each run feeds the same seeds and chunk sizes.
        const std::uint64_t seed = length % 3 == 0 ? 0 : random();
        const std::string expected = hexOf(XXH64(bytes.data(), bytes.size(), seed));
        EXPECT_EQ(XXHash64::hash(bytes, seed), expected) << length;
        XXHash64 state(seed);
        for (std::size_t at = 0; at < length;) {
            // `random() % 97` may be 0, so zero-length updates are mixed in; `min` keeps the last
            // chunk inside the input.
            const std::size_t chunk = std::min<std::size_t>(length - at, random() % 97);
            state.update(bytes.data() + at, chunk);
            at += chunk;
        }
        EXPECT_EQ(state.hex(), expected) << "chunks, length " << length;
    }
}

TEST(C4Identifier, KnownIdentifiers) {
    const std::vector<std::uint8_t> zeros(64, 0);
    EXPECT_EQ(orvane::C4Identifier::encode(zeros), "c4" + std::string(88, '1'));
    EXPECT_EQ(orvane::C4Identifier::id({}),
              "c459dsjfscH38cYeXXYogktxf4Cd9ibshE3BHUo6a58hBXmRQdZrAkZzsWcbWtDg5oQstpDuni4Hirj75GEmTc1sFT");
    EXPECT_EQ(orvane::C4Identifier::id(bytesOf("foo")),
              "c45xZeXwMSpqXjpDumcHMA6mhoAmGHkUo7r9WmN2UgSEQzj9KjgseaQdkEJ11fGb5S1WEENcV3q8RFWwEeVpC7Fjk2");
    // The largest 64-byte value still fits the same 90 characters as the all-zero one, so the
    // width does not depend on the digest.
    const std::vector<std::uint8_t> ones(64, 0xFF);
    const std::string top = orvane::C4Identifier::encode(ones);
    EXPECT_EQ(top.size(), 90u);
    EXPECT_EQ(top.substr(0, 2), "c4");
}

class HashFileBypassingCache : public ::testing::Test {
protected:
    // Each test gets a new folder, so files never carry over between tests.
    TempFolder folder;
};

TEST_F(HashFileBypassingCache, HashesWholeFilesOfEverySizeAroundTheChunk) {
    constexpr std::size_t chunk = 65536;
    // Sizes cover an empty file, one byte, one short of a chunk, an exact chunk, one byte into a
    // second chunk and several full chunks.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, chunk - 1, chunk, chunk + 1, 5 * chunk}) {
        SCOPED_TRACE(size);
        const auto bytes = randomBytes(size, size + 3);
        writeFile(folder / "clip.mov", bytes);
        const auto hashes = hashFileBypassingCache(folder / "clip.mov", chunk);
        EXPECT_EQ(hashes.byteCount, static_cast<std::int64_t>(size));
        EXPECT_EQ(hashes.xxh64, XXHash64::hash(bytes));
        EXPECT_EQ(hashes.sha256, orvane::Sha256::hex(bytes));
        if (size == 0) {
            EXPECT_EQ(hashes.xxh64, emptyXXH);
            EXPECT_EQ(hashes.sha256, emptySha);
        }
    }
}

TEST_F(HashFileBypassingCache, MissingFileNamesItInTheMessage) {
    // The message carries the file name alone, not the folder path, and the error keeps the POSIX
    // domain and ENOENT.
    const auto error = thrownError([&] { hashFileBypassingCache(folder / "A001.MOV", 4194304); });
    EXPECT_EQ(error.domain(), "Orvane.POSIX");
    EXPECT_EQ(error.code(), ENOENT);
    EXPECT_EQ(error.message(), "Cannot open A001.MOV for read-back verification.");
}

namespace {
ssize_t failingRead(int, void*, std::size_t) {
    errno = EIO;
    return -1;
}
int interruptions = 0;
// While the counter is positive, each call fails with EINTR; after that, reads go to the real
// system call.
ssize_t readAfterInterruptions(int fd, void* buffer, std::size_t count) {
    if (interruptions-- > 0) {
        errno = EINTR;
        return -1;
    }
    return orvane::FileSystem::defaultSysCalls().read(fd, buffer, count);
}
}  // namespace

TEST_F(HashFileBypassingCache, ReadErrorsAndInterruptions) {
    const auto bytes = randomBytes(200000, 9);
    writeFile(folder / "B.MOV", bytes);
    {
        // The braces end the first seam before the second is installed, so each part sees only its
        // own `read`.
        ScopedSysCalls calls;
        calls->read = failingRead;
        const auto error = thrownError([&] { hashFileBypassingCache(folder / "B.MOV", 65536); });
        EXPECT_EQ(error.code(), EIO);
        EXPECT_EQ(error.message(), "Read error while verifying B.MOV.");
    }
    ScopedSysCalls calls;
    calls->read = readAfterInterruptions;
    // Three interruptions and then real reads must still give the whole file's digest, so EINTR is
    // retried and taken neither as an error nor as end of file.
    interruptions = 3;
    EXPECT_EQ(hashFileBypassingCache(folder / "B.MOV", 65536).xxh64, XXHash64::hash(bytes));
}

// The predicate returns true on its first poll in the first call and on its third in the second.
// With 65536-byte chunks, 300000 bytes take five reads, so the third poll falls mid-file. Poll
// counts of exactly 1 and 3 show that no polling follows once it says stop.
TEST_F(HashFileBypassingCache, CancellationBeforeAnyReadAndMidFile) {
    writeFile(folder / "C.MOV", randomBytes(300000, 1));
    int polls = 0;
    EXPECT_THROW(hashFileBypassingCache(folder / "C.MOV", 65536, [&] { return ++polls >= 1; }),
                 orvane::Cancelled);
    EXPECT_EQ(polls, 1);
    polls = 0;
    EXPECT_THROW(hashFileBypassingCache(folder / "C.MOV", 65536, [&] { return ++polls >= 3; }),
                 orvane::Cancelled);
    EXPECT_EQ(polls, 3);
}
