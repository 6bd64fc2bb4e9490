/*
 * Tests how ASCMHLWriter reads and verifies ASC MHL history: parsing the chain file and a
 * manifest's hash list, the guard that resolves listed paths inside a roll, and verifyHistory.
 * verifyHistory checks the roll's files against the newest manifest and the older manifests
 * against the chain. Roll writes real files and a history with the writer itself; replaceManifest
 * then swaps in hand-built manifest text and rewrites the chain's C4 ID so that the chain stays
 * intact. The chain, link, manifest and hash helpers build minimal XML for the reader cases, and
 * failureOf turns a thrown Error into a comparable domain-and-code string.
 */
#include "offload/ASCMHLWriter.h"
#include "platform/core/AsciiText.h"
#include "offload/C4Identifier.h"

#include "offload/OffloadErrors.h"
#include "platform/crypto/XXHash64.h"
#include "platform/core/Error.h"
#include "platform/xml/XmlDocument.h"
#include "support/ThrownError.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempFolder;
using testing::writeFile;

constexpr int badReceipt = OffloadErrors::Code::badReceipt;

// The domain and code an action throws, or "none".
std::string failureOf(const std::function<void()>& action) {
    // Only Error is caught; any other exception escapes and fails the test.
    try {
        action();
    } catch (const Error& error) {
        return error.domain() + " " + std::to_string(error.code());
    }
    return "none";
}
// The domain and code that these tests expect for a refused chain, manifest or path, formatted as
// failureOf formats them.
const std::string receiptError = std::string(OffloadErrors::ascmhlDomain) + " 2";
// Any code: the parser's numbers are its own.
const std::string parserError = std::string(XmlDocument::parserErrorDomain) + " ";

// Wraps hashlist entries in the version 2 directory root that a chain file uses.
std::string chain(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ascmhldirectory xmlns=\"urn:ASC:MHL:DIRECTORY:v2.0\">\n" +
           body + "</ascmhldirectory>\n";
}
// One chain entry; the c4 element holds fixed text, and the reader cases here never compare it
// against a file.
std::string link(const std::string& number, const std::string& path = "m.mhl") {
    return "<hashlist sequencenr=\"" + number + "\"><path>" + path + "</path><c4>c4x</c4></hashlist>\n";
}
// Wraps hash entries in a version 2 hashlist with empty creatorinfo and processinfo, which is
// enough for the manifest reader.
std::string manifest(const std::string& hashes) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<hashlist version=\"2.0\" xmlns=\"urn:ASC:MHL:v2.0\">\n"
           "<creatorinfo/><processinfo/>" + hashes + "</hashlist>\n";
}
// One file entry with an xxh64 digest; the size attribute is always 1.
std::string hash(const std::string& path, const std::string& digest) {
    return "<hash><path size=\"1\">" + path + "</path><xxh64>" + digest + "</xxh64></hash>";
}

// A roll written by the writer: three real files and one manifest.
struct Roll {
    TempFolder folder;
    // The roll lives one level down, so the temporary folder itself can serve as the place outside
    // the roll in later tests.
    fs::path root = folder / "A001";
    std::vector<fs::path> urls;

    // The seed starts at 7 and grows by one for each path, so every file gets its own size and
    // random content (4103 bytes, then 4104, and so on).
    explicit Roll(std::vector<std::string> paths = {"b.mov", "A/c.mov", "a.mov"}) {
        std::vector<ASCMHLWriter::Entry> entries;
        std::uint64_t seed = 7;
        for (const auto& path : paths) {
            const auto bytes = testing::randomBytes(4096 + seed, seed);
            ++seed;
            writeFile(root / path, bytes);
            entries.push_back({.relativePath = path, .fileSize = static_cast<std::int64_t>(bytes.size()),
                               .lastModified = Date{}, .xxh64 = XXHash64::hash(bytes), .hashedAt = Date{}});
        }
        // replaceManifest and the tests rely on urls[0] being the newest manifest and urls[1] the
        // chain file.
        urls = ASCMHLWriter::writeHistory({.root = root, .entries = entries, .toolVersion = "1.0.0",
                                           .process = "transfer"});
    }
    // Replaces the newest manifest and fixes up its C4 ID in the chain, so that only the content is under test.
    void replaceManifest(const std::string& text) const {
        writeFile(urls[0], text);
        // The bytes are read back from disk so that the C4 ID covers exactly what was written.
        const auto bytes = readFile(urls[0]);
        auto items = ASCMHLWriter::parseChain(urls[1]);
        // Only the last chain item is updated, the one that refers to the newest manifest.
        items.back().c4 = C4Identifier::id(bytes);
        writeFile(urls[1], ASCMHLWriter::buildChainXML(items));
    }
};

TEST(ASCMHLVerification, IntactRollVerifiesEveryFile) {
    Roll roll;
    const auto report = ASCMHLWriter::verifyHistory(roll.root);
    // The report gives a canonical path, so the expected path is canonicalized as well.
    EXPECT_EQ(report.manifestURL, fs::canonical(roll.urls[0]));
    EXPECT_EQ(report.verifiedCount, 3);
    EXPECT_TRUE(report.chainIntact);
    EXPECT_TRUE(report.mismatchedPaths.empty());
    EXPECT_TRUE(report.missingPaths.empty());
    EXPECT_TRUE(report.extraPaths.empty());
    ASSERT_EQ(report.expectedHashes.size(), 3u);
    // expectedHashes is keyed by the relative path as listed, and its value is the manifest's
    // digest.
    EXPECT_EQ(report.expectedHashes.at("A/c.mov"), XXHash64::hash(readFile(roll.root / "A/c.mov")));
}

TEST(ASCMHLVerification, FindsChangedMissingAndExtraFiles) {
    Roll roll({"a.mov", "b.mov", "c.mov", "d.mov"});
    auto bytes = readFile(roll.root / "b.mov");
    // Flipping one bit in the middle of the file is enough to cause a mismatch.
    bytes[2048] ^= 0x01;
    writeFile(roll.root / "b.mov", bytes);
    fs::remove(roll.root / "c.mov");
    writeFile(roll.root / "Z/new.mov", std::string("added later"));
    writeFile(roll.root / ".DS_Store", std::string("litter"));
    // Dotfiles such as .DS_Store and the staging folder are not reported as extra; only Z/new.mov
    // is.
    writeFile(roll.root / ".orvane-stage-JOB/0.orvane-partial", std::string("staging"));

    const auto report = ASCMHLWriter::verifyHistory(roll.root);
    // Of the four listed files, a and d verify, b mismatches and c is missing.
    EXPECT_EQ(report.verifiedCount, 2);
    EXPECT_EQ(report.mismatchedPaths, std::vector<std::string>{"b.mov"});
    EXPECT_EQ(report.missingPaths, std::vector<std::string>{"c.mov"});
    EXPECT_EQ(report.extraPaths, std::vector<std::string>{"Z/new.mov"});
    EXPECT_TRUE(report.chainIntact);
}

// A link whose target is gone is no file: a listed one is missing, an unlisted one is no content.
TEST(ASCMHLVerification, DanglingLinksInTheRollAreMissingNotAnError) {
    Roll roll({"a.mov", "b.mov"});
    fs::remove(roll.root / "b.mov");
    fs::create_symlink(roll.root / "gone.mov", roll.root / "b.mov");
    fs::create_symlink(roll.root / "never.mov", roll.root / "stray.mov");

    const auto report = ASCMHLWriter::verifyHistory(roll.root);
    // b.mov, now a link to nothing, counts as missing rather than mismatched, and the unlisted
    // stray.mov link is listed among the extra paths.
    EXPECT_EQ(report.verifiedCount, 1);
    EXPECT_EQ(report.missingPaths, std::vector<std::string>{"b.mov"});
    EXPECT_TRUE(report.mismatchedPaths.empty());
    EXPECT_EQ(report.extraPaths, std::vector<std::string>{"stray.mov"});
    EXPECT_TRUE(report.chainIntact);
}

TEST(ASCMHLVerification, BrokenOlderManifestIsReportedNotThrown) {
    // Deleting an older manifest and changing one of its bytes each only clear chainIntact: the
    // newest manifest is still used and all three files verify.
    for (const bool deleteIt : {true, false}) {
        SCOPED_TRACE(deleteIt ? "deleted" : "one byte changed");
        Roll roll;
        const fs::path older = roll.urls[0];
        // A second write with no entries makes the first manifest the older one.
        roll.urls = ASCMHLWriter::writeHistory({.root = roll.root,
                                                .entries = {},
                                                .toolVersion = "1.0.0",
                                                .process = "transfer"});
        // The newest manifest lists the files again; the empty one above is only a link in the chain.
        const auto olderBytes = readFile(older);
        // Copying the older manifest's bytes into the newest one gives it the three files again,
        // and replaceManifest fixes the chain entry for the newest manifest only.
        roll.replaceManifest(std::string(olderBytes.begin(), olderBytes.end()));
        if (deleteIt) {
            fs::remove(older);
        } else {
            auto bytes = readFile(older);
            // Flipping bit 0x20 of one byte changes the older manifest, so it no longer matches
            // its C4 ID in the chain.
            bytes[10] ^= 0x20;
            writeFile(older, bytes);
        }
        const auto report = ASCMHLWriter::verifyHistory(roll.root);
        EXPECT_FALSE(report.chainIntact);
        EXPECT_EQ(report.verifiedCount, 3);
        EXPECT_EQ(report.manifestURL, fs::canonical(roll.urls[0]));
    }
}

TEST(ASCMHLVerification, MissingHistoryAndMissingNewestManifest) {
    TempFolder folder;
    const Error noChain = testing::thrownError([&] { ASCMHLWriter::verifyHistory(folder.path()); });
    EXPECT_EQ(noChain.domain(), OffloadErrors::ascmhlDomain);
    EXPECT_EQ(noChain.code(), OffloadErrors::Code::noChain);
    // With no ascmhl folder the error is noChain, and its message names the folder it looked for.
    EXPECT_EQ(noChain.message(), "No ASC MHL chain found at " + (folder / "ascmhl").string() + ".");

    Roll roll;
    fs::remove(roll.urls[0]);
    // When the chain exists but its newest manifest is gone, the error carries the file system's
    // ENOENT instead of a receipt code.
    EXPECT_EQ(testing::thrownError([&] { ASCMHLWriter::verifyHistory(roll.root); }).errnum(), ENOENT);
}

TEST(ASCMHLVerification, ChainReaderCases) {
    struct Case {
        std::string name, text, expected;
    };
    // Sequence numbers must run from 1 with no gap or repeat, in either order, and two entries may
    // not name the same manifest. Numbers are strict: one plus sign is accepted, but a space, two
    // signs, an empty value or a value past 64 bits is refused. The root must be ascmhldirectory
    // with only hashlist children that each have a number, a plain path and a c4; namespace
    // prefixes are accepted. Any DOCTYPE text is refused, even inside a comment, and malformed XML
    // fails in the parser's domain.
    const std::vector<Case> cases = {
        {"valid 1 2", chain(link("1", "a.mhl") + link("2")), "none"},
        {"reverse order is valid", chain(link("2", "b.mhl") + link("1")), "none"},
        {"one manifest listed twice", chain(link("1") + link("2")), receiptError},
        {"plus sign", chain(link("+1")), "none"},
        {"prefixed names", "<d:ascmhldirectory xmlns:d=\"urn:x\"><d:hashlist d:sequencenr=\"1\"><d:path>m</d:path>"
                           "<d:c4/></d:hashlist></d:ascmhldirectory>", "none"},
        {"no children", chain(""), receiptError},
        {"gap", chain(link("1") + link("3")), receiptError},
        {"repeat", chain(link("1") + link("1")), receiptError},
        {"from zero", chain(link("0") + link("1")), receiptError},
        {"leading space", chain(link(" 1")), receiptError},
        {"two signs", chain(link("+-1")), receiptError},
        {"beyond 64 bits", chain(link("99999999999999999999")), receiptError},
        {"empty number", chain(link("")), receiptError},
        {"no number", chain("<hashlist><path>m</path><c4>c</c4></hashlist>"), receiptError},
        {"slash in path", chain(link("1", "../m.mhl")), receiptError},
        {"no c4", chain("<hashlist sequencenr=\"1\"><path>m</path></hashlist>"), receiptError},
        {"no path", chain("<hashlist sequencenr=\"1\"><c4>c</c4></hashlist>"), receiptError},
        {"other child", chain(link("1") + "<note/>"), receiptError},
        {"wrong root", "<hashlist/>", receiptError},
        {"doctype in comment", "<!-- <!DOCTYPE x> -->" + chain(link("1")), receiptError},
        {"entity doctype", "<!DOCTYPE d [<!ENTITY e \"x\">]><ascmhldirectory/>", receiptError},
        {"not XML", "<ascmhldirectory>", parserError},
        {"undefined entity", chain("<hashlist sequencenr=\"1\"><path>&e;</path><c4/></hashlist>"),
         parserError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // parseChainText works on text alone, so these cases need no files.
        const std::string failure = failureOf([&] { ASCMHLWriter::parseChainText(c.text); });
        EXPECT_TRUE(c.expected == parserError ? failure.starts_with(parserError) : failure == c.expected) << failure;
    }
    // Items keep document order, not sequence order: entity references in the path are decoded,
    // and +1 reads as 1.
    const auto items = ASCMHLWriter::parseChainText(chain(link("2", "b&amp;c") + link("+1")));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].sequenceNr, 2);
    EXPECT_EQ(items[0].path, "b&c");
    EXPECT_EQ(items[1].sequenceNr, 1);
}

TEST(ASCMHLVerification, ManifestReaderCases) {
    const std::string digest = "0123456789abcdef";
    struct Case {
        std::string name, text, expected;
    };
    // A digest must be exactly 16 hex digits in either case, with no padding. A path may appear
    // only once, where composed and decomposed spellings count as the same path but a difference
    // in case does not. Exactly one hashes element is needed, and one holding only whitespace is
    // refused, while one holding only a directoryhash is accepted. Each hash needs a path and an
    // xxh64; an md5 alone is refused, directoryhash entries are skipped, and a record marked
    // failed is still read.
    const std::vector<Case> cases = {
        {"valid", manifest("<hashes>" + hash("a", digest) + hash("b", "0123456789ABCDEF") + "</hashes>"), "none"},
        {"15 digits", manifest("<hashes>" + hash("a", digest.substr(1)) + "</hashes>"), receiptError},
        {"17 digits", manifest("<hashes>" + hash("a", digest + "0") + "</hashes>"), receiptError},
        {"not hex", manifest("<hashes>" + hash("a", "g123456789abcdef") + "</hashes>"), receiptError},
        {"padded", manifest("<hashes>" + hash("a", " " + digest.substr(1)) + "</hashes>"), receiptError},
        {"same path", manifest("<hashes>" + hash("a", digest) + hash("a", digest) + "</hashes>"), receiptError},
        {"same path composed and decomposed",
         manifest("<hashes>" + hash("D\u00EDa", digest) + hash("Di\u0301a", digest) + "</hashes>"), receiptError},
        {"case differs", manifest("<hashes>" + hash("a", digest) + hash("A", digest) + "</hashes>"), "none"},
        {"empty hashes", manifest("<hashes>  </hashes>"), receiptError},
        {"no hashes", manifest(""), receiptError},
        {"two hashes", manifest("<hashes>" + hash("a", digest) + "</hashes><hashes>" + hash("b", digest) + "</hashes>"),
         receiptError},
        {"md5 only", manifest("<hashes><hash><path>a</path><md5>00</md5></hash></hashes>"), receiptError},
        {"no path", manifest("<hashes><hash><xxh64>" + digest + "</xxh64></hash></hashes>"), receiptError},
        {"directory hashes ignored",
         manifest("<hashes>" + hash("A/a", digest) +
                  "<directoryhash><path>A</path><content><xxh64>0000000000000000</xxh64></content></directoryhash>"
                  "</hashes>"),
         "none"},
        {"only a directory hash", manifest("<hashes><directoryhash><path>A</path></directoryhash></hashes>"), "none"},
        {"failed record", manifest("<hashes><hash><path>a</path><xxh64 action=\"failed\">" + digest +
                                   "</xxh64></hash></hashes>"),
         "none"},
        {"wrong root", "<ascmhldirectory><hashes>" + hash("a", digest) + "</hashes></ascmhldirectory>", receiptError},
        {"doctype in comment", manifest("<!-- <!DOCTYPE hashlist> --><hashes>" + hash("a", digest) + "</hashes>"),
         receiptError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureOf([&] { ASCMHLWriter::parseManifestHashes(c.text); }), c.expected);
    }
    // Text is all the text inside the element, entities decoded, comments skipped, nothing trimmed.
    const auto pairs = ASCMHLWriter::parseManifestHashes(
        manifest("<hashes><hash><path> A&amp;<!-- c -->B&#x20;<![CDATA[<1>]]></path><xxh64>" + digest +
                 "</xxh64></hash></hashes>"));
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].first, " A&B <1>");
    EXPECT_EQ(pairs[0].second, digest);
}

TEST(ASCMHLVerification, PathGuardKeepsEveryPathInsideTheBase) {
    TempFolder folder;
    const fs::path base = folder / "roll";
    fs::create_directories(base / "A");
    fs::create_directories(folder / "outside");
    fs::create_directory_symlink(folder / "outside", base / "away");
    fs::create_directory_symlink(base / "A", base / "alias");
    // Expected results are built on the canonical base because the guard returns resolved paths.
    const fs::path canonicalBase = fs::canonical(base);

    struct Case {
        std::string path;
        std::optional<fs::path> expected;
    };
    // Accepted paths resolve through ., doubled slashes and a link that stays inside the roll.
    // Refused paths are empty or absolute paths, any path resolving to the base or above it, a
    // link leading out, and an embedded NUL byte. A/../../roll/a.mov is refused too, although it
    // climbs out and comes back to a file inside.
    const std::vector<Case> cases = {
        {"a.mov", canonicalBase / "a.mov"},
        {"A/./b.mov", canonicalBase / "A/b.mov"},
        {"alias/c.mov", canonicalBase / "A/c.mov"},
        {"A//d.mov", canonicalBase / "A/d.mov"},
        {"", std::nullopt},
        {"/etc/passwd", std::nullopt},
        {"..", std::nullopt},
        {"A/../../roll/a.mov", std::nullopt},
        {"A/..", std::nullopt},
        {".", std::nullopt},
        {"away/secret", std::nullopt},
        {std::string("a\0b", 3), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        if (c.expected) {
            EXPECT_EQ(ASCMHLWriter::containedFile(c.path, base), *c.expected);
        } else {
            EXPECT_EQ(failureOf([&] { ASCMHLWriter::containedFile(c.path, base); }), receiptError);
        }
    }
}

TEST(ASCMHLVerification, PathsLeavingTheRollFailTheWholeCall) {
    const std::string digest = "0123456789abcdef";
    // A listed path that climbs out, is absolute, or names the link to the folder outside fails
    // the whole verifyHistory call, not just its own entry.
    for (const std::string& path : {std::string("../A001/a.mov"), std::string("/etc/hostname"), std::string("out")}) {
        SCOPED_TRACE(path);
        Roll roll;
        // out links to the temporary folder, where x is written, so targets through out exist but
        // lie outside the roll.
        fs::create_directory_symlink(roll.folder.path(), roll.root / "out");
        writeFile(roll.folder / "x", std::string("outside the roll"));
        roll.replaceManifest(manifest("<hashes>" + hash("a.mov", digest) + hash(path, digest) + "</hashes>"));
        EXPECT_EQ(failureOf([&] { ASCMHLWriter::verifyHistory(roll.root); }), receiptError);
    }
    for (const std::string& name : {std::string(".."), std::string(".")}) {
        SCOPED_TRACE(name);
        Roll roll;
        // A chain entry naming . or .. as its manifest is refused as well.
        writeFile(roll.urls[1], chain(link("1", name)));
        EXPECT_EQ(failureOf([&] { ASCMHLWriter::verifyHistory(roll.root); }), receiptError);
    }
}

// A folder of the roll that is a link out of it, at any depth, or a file where a folder belongs:
// the files listed beyond it are not in the roll, and are missing, even where the link leads to
// copies that would match; nothing beyond the link is read.
TEST(ASCMHLVerification, FilesBeyondAFolderThatLeavesTheRollAreMissing) {
    const std::string bytes = "outside the roll";
    // The digest of the outside file, so that following the link would find a matching copy.
    const std::string digest = XXHash64::hash(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    struct Case {
        const char* name;
        const char* listed;
        std::function<void(const fs::path& root, const fs::path& outside)> plant;
    };
    const std::vector<Case> cases = {
        {"a link out", "out/x",
         [](const fs::path& root, const fs::path& outside) { fs::create_directory_symlink(outside, root / "out"); }},
        {"a link out below a folder", "A/out/x",
         [](const fs::path& root, const fs::path& outside) { fs::create_directory_symlink(outside, root / "A/out"); }},
        {"a link out on the way to a deeper folder", "out/deep/x",
         [](const fs::path& root, const fs::path& outside) {
             fs::create_directories(outside / "deep");
             fs::copy_file(outside / "x", outside / "deep/x");
             fs::create_directory_symlink(outside, root / "out");
         }},
        {"a file where a folder belongs", "A/c.mov/x", [](const fs::path&, const fs::path&) {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Roll roll;
        const fs::path outside = roll.folder / "outside";
        writeFile(outside / "x", bytes);
        c.plant(roll.root, outside);
        // a.mov gets its real digest so that one entry verifies and the planted entry is the only
        // one left to judge.
        const std::string a = XXHash64::hash(readFile(roll.root / "a.mov"));
        roll.replaceManifest(manifest("<hashes>" + hash("a.mov", a) + hash(c.listed, digest) + "</hashes>"));
        const auto report = ASCMHLWriter::verifyHistory(roll.root);
        EXPECT_EQ(report.verifiedCount, 1);
        // The listed path is missing and nothing mismatches, so the matching copy outside was not
        // counted.
        EXPECT_EQ(report.missingPaths, std::vector<std::string>{c.listed});
        EXPECT_TRUE(report.mismatchedPaths.empty());
        EXPECT_TRUE(report.chainIntact);
    }
}

// The listed files are found as the path guard finds them, links and all: through a folder link
// that stays inside, a file is read; a file that is a link out of the roll, met after its folder
// was already looked up for another file, fails the call.
TEST(ASCMHLVerification, ListedFilesResolveThroughLinksAsThePathGuardDoes) {
    Roll roll({"A/c.mov"});
    const std::string digest = XXHash64::hash(readFile(roll.root / "A/c.mov"));
    fs::create_directory_symlink(roll.root / "A", roll.root / "alias");
    // Three spellings of one file verify, including the one through alias, which resolves inside
    // the roll; gone/x.mov is missing.
    roll.replaceManifest(manifest("<hashes>" + hash("A/c.mov", digest) + hash("alias/c.mov", digest) +
                                  hash("A//./c.mov", digest) + hash("gone/x.mov", digest) + "</hashes>"));
    const auto report = ASCMHLWriter::verifyHistory(roll.root);
    EXPECT_EQ(report.verifiedCount, 3);
    EXPECT_EQ(report.missingPaths, std::vector<std::string>{"gone/x.mov"});
    EXPECT_TRUE(report.mismatchedPaths.empty());

    writeFile(roll.folder / "secret", std::string("outside the roll"));
    // leak.mov is a file link out, in folder A that was already resolved for A/c.mov. It fails the
    // call, unlike a folder link out, which only makes its entries missing.
    fs::create_symlink(roll.folder / "secret", roll.root / "A/leak.mov");
    roll.replaceManifest(manifest("<hashes>" + hash("A/c.mov", digest) + hash("A/leak.mov", digest) + "</hashes>"));
    EXPECT_EQ(failureOf([&] { ASCMHLWriter::verifyHistory(roll.root); }), receiptError);
}

TEST(ASCMHLVerification, UpperCaseDigestVerifiesAndIsReportedLowerCase) {
    Roll roll({"a.mov"});
    const std::string lower = XXHash64::hash(readFile(roll.root / "a.mov"));
    const std::string upper = Ascii::uppercased(lower);
    ASSERT_NE(upper, lower);
    // An upper-case digest in the manifest still verifies, and the report gives it in lower case.
    roll.replaceManifest(manifest("<hashes>" + hash("a.mov", upper) + "</hashes>"));
    const auto report = ASCMHLWriter::verifyHistory(roll.root);
    EXPECT_EQ(report.verifiedCount, 1);
    EXPECT_EQ(report.expectedHashes.at("a.mov"), lower);
}

TEST(ASCMHLVerification, NewestManifestThatIsNotUtf8IsAReadingError) {
    Roll roll({"a.mov"});
    // 0xFF never appears in valid UTF-8, so reading the newest manifest fails in the file domain
    // rather than with the receipt error.
    roll.replaceManifest(manifest("<hashes>" + hash("a\xFF.mov", "0123456789abcdef") + "</hashes>"));
    EXPECT_EQ(failureOf([&] { ASCMHLWriter::verifyHistory(roll.root); }),
              std::string(OffloadErrors::fileDomain) + " 261");
}

}  // namespace
}  // namespace orvane
