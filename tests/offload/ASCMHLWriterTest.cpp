/*
 * Tests ASCMHLWriter: the exact text of its manifest and chain builders, root-name sanitizing and
 * date formatting, and writeHistory run end to end on temporary rolls. makeRoll writes real files
 * and returns matching entries, and write runs writeHistory and checks both returned files against
 * the XSD schemas through xmllint. The end-to-end tests cover several things: successive writes
 * extend the chain, leftovers from stopped runs are replaced, bad names or a bad chain are refused
 * before anything lands on disk, and verifyHistory reports on the result.
 */
#include "offload/ASCMHLWriter.h"

#include "offload/OffloadErrors.h"
#include "platform/crypto/XXHash64.h"
#include "platform/core/Error.h"
#include "platform/core/Uuid.h"
#include "platform/fs/FileHandle.h"
#include "platform/host/Host.h"
#include "platform/xml/XmlText.h"
#include "support/ThrownError.h"
#include "support/SchemaCheck.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <regex>

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempFolder;
using testing::writeFile;

const Date june1 = Date::fromUnixSeconds(1748787930);       // 2025-06-01T14:25:30Z
// The .75 fraction is there to show that hash dates drop sub-second parts: the expected manifest
// prints this instant as 23:59:59Z.
const Date leapDay = Date::fromUnixSeconds(1709251199.75);  // 2024-02-29T23:59:59.75Z

// Reads the whole file as raw bytes, so carriage returns and invalid UTF-8 come back unchanged.
std::string text(const fs::path& path) {
    const auto bytes = readFile(path);
    return {bytes.begin(), bytes.end()};
}

// A roll with real files and the entries an offload would hand over for them.
std::vector<ASCMHLWriter::Entry> makeRoll(const fs::path& root, const std::vector<std::string>& paths) {
    std::vector<ASCMHLWriter::Entry> entries;
    std::uint64_t seed = 1;
    for (const auto& path : paths) {
        // Each file gets a different size and content: seeds 1, 2 and 3 give 1037, 1074 and 1111
        // bytes, each filled from its own seed.
        const auto bytes = testing::randomBytes(1000 + 37 * seed, seed);
        ++seed;
        writeFile(root / path, bytes);
        // sha256 is a recognisable filler so tests can check that the manifest never carries it;
        // only xxh64 is written.
        entries.push_back({.relativePath = path,
                           .fileSize = static_cast<std::int64_t>(bytes.size()),
                           .lastModified = june1,
                           .xxh64 = XXHash64::hash(bytes),
                           .sha256 = std::string(64, 'e'),
                           .hashedAt = june1});
    }
    return entries;
}

// Element 0 of the result is the new manifest and element 1 the chain file; at() makes a short
// result fail loudly instead of reading past the end. Exit status 0 from xmllint means the file is
// schema-valid.
std::vector<fs::path> write(const fs::path& root, std::vector<ASCMHLWriter::Entry> entries) {
    const auto urls = ASCMHLWriter::writeHistory(
        {.root = root, .entries = std::move(entries), .toolVersion = "1.0.0", .process = "transfer"});
    EXPECT_EQ(testing::xmllintSchemaStatus(urls.at(0), "ascmhl/ASCMHL.xsd"), 0) << urls.at(0);
    EXPECT_EQ(testing::xmllintSchemaStatus(urls.at(1), "ascmhl/ASCMHLDirectory.xsd"), 0) << urls.at(1);
    return urls;
}

// Builds the manifest directly with fixed host, login and time, so the whole text can be compared
// byte for byte.
TEST(ASCMHLWriter, ManifestTextIsExactAndEscaped) {
    const std::vector<ASCMHLWriter::Entry> entries = {
        {.relativePath = "A&B <1>.mov", .fileSize = 1234567890123, .lastModified = june1,
         .xxh64 = "0123456789abcdef", .sha256 = std::string(64, 'a'), .hashedAt = leapDay},
        {.relativePath = "Clips/empty \"q\".wav", .fileSize = 0, .lastModified = leapDay,
         .xxh64 = "ef46db3751d8e999", .sha256 = std::nullopt, .hashedAt = june1},
    };
    const std::string xml = ASCMHLWriter::buildManifestXML({.entries = entries,
                                                            .createdAt = june1,
                                                            .toolVersion = "1.0\"beta\"",
                                                            .process = "transfer",
                                                            .hostName = "edit<&>bay",
                                                            .loginName = "o'neil"});
    // Ampersands, angle brackets and double quotes are escaped in both element text and
    // attributes, while the apostrophe in the login stays literal. A size above 32 bits prints in
    // full, and only xxh64 appears as a hash.
    EXPECT_EQ(xml,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<hashlist version=\"2.0\" xmlns=\"urn:ASC:MHL:v2.0\">\n"
              "  <creatorinfo>\n"
              "    <creationdate>2025-06-01T14:25:30Z</creationdate>\n"
              "    <hostname>edit&lt;&amp;&gt;bay</hostname>\n"
              "    <tool version=\"1.0&quot;beta&quot;\">Orvane</tool>\n"
              "    <author>o'neil</author>\n"
              "  </creatorinfo>\n"
              "  <processinfo>\n"
              "    <process>transfer</process>\n"
              "  </processinfo>\n"
              "  <hashes>\n"
              "    <hash>\n"
              "      <path size=\"1234567890123\" lastmodificationdate=\"2025-06-01T14:25:30Z\">"
              "A&amp;B &lt;1&gt;.mov</path>\n"
              "      <xxh64 action=\"original\" hashdate=\"2024-02-29T23:59:59Z\">0123456789abcdef</xxh64>\n"
              "    </hash>\n"
              "    <hash>\n"
              "      <path size=\"0\" lastmodificationdate=\"2024-02-29T23:59:59Z\">Clips/empty &quot;q&quot;.wav</path>\n"
              "      <xxh64 action=\"original\" hashdate=\"2025-06-01T14:25:30Z\">ef46db3751d8e999</xxh64>\n"
              "    </hash>\n"
              "  </hashes>\n"
              "</hashlist>\n");
    // The sha256 given for the first entry must not leak into the manifest.
    EXPECT_EQ(xml.find(std::string(64, 'a')), std::string::npos);

    // The same text written to disk must also pass the manifest schema.
    TempFolder folder;
    writeFile(folder / "m.mhl", xml);
    EXPECT_EQ(testing::xmllintSchemaStatus(folder / "m.mhl", "ascmhl/ASCMHL.xsd"), 0);
}

// Input is given as sequence 2 then 1; the output lists hashlists in ascending sequencenr order,
// escaping each path.
TEST(ASCMHLWriter, ChainTextIsExactAndSortedBySequenceNumber) {
    const std::string xml = ASCMHLWriter::buildChainXML({
        {.sequenceNr = 2, .path = "0002_A001_2025-06-01_142530Z.mhl", .c4 = "c4second"},
        {.sequenceNr = 1, .path = "0001_A&B_2025-06-01_142530Z.mhl", .c4 = "c4first"},
    });
    EXPECT_EQ(xml,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<ascmhldirectory xmlns=\"urn:ASC:MHL:DIRECTORY:v2.0\">\n"
              "  <hashlist sequencenr=\"1\">\n"
              "    <path>0001_A&amp;B_2025-06-01_142530Z.mhl</path>\n"
              "    <c4>c4first</c4>\n"
              "  </hashlist>\n"
              "  <hashlist sequencenr=\"2\">\n"
              "    <path>0002_A001_2025-06-01_142530Z.mhl</path>\n"
              "    <c4>c4second</c4>\n"
              "  </hashlist>\n"
              "</ascmhldirectory>\n");
}

TEST(ASCMHLWriter, RootNamesAndDates) {
    // Each space or parenthesis becomes one underscore, so "Card 01 (B)" gives Card_01__B after
    // the trailing underscore is trimmed. Leading and trailing underscores go, and a name left
    // with nothing falls back to Roll. An invalid 0xFF byte becomes an underscore, while non-ASCII
    // letters, digits and combining marks are kept.
    const std::vector<std::pair<std::string, std::string>> names = {
        {"A001", "A001"},   {"Card 01 (B)", "Card_01__B"}, {"D\u00EDa 2", "D\u00EDa_2"},
        {"...", "Roll"},    {"_A_002_", "A_002"},          {"", "Roll"},
        {"a\xFF" "b", "a_b"}, {"x-\u0661\u0301", "x-\u0661\u0301"}};
    for (const auto& [name, expected] : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ASCMHLWriter::sanitizedRootName(name), expected);
    }
    // The file stamp joins date and time with an underscore and has no separators inside the time.
    EXPECT_EQ(ASCMHLWriter::fileStampText(june1), "2025-06-01_142530");
    // Half a second before the epoch prints as the last second of the previous day, so seconds are
    // rounded down, not toward zero.
    EXPECT_EQ(ASCMHLWriter::isoText(Date::fromUnixSeconds(-0.5)), "1969-12-31T23:59:59Z");
    // NaN and instants far outside a printable year range are refused with Error instead of
    // producing text.
    for (const double bad : {std::nan(""), 1e300, -1e14}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(ASCMHLWriter::isoText(Date::fromUnixSeconds(bad)), Error);
    }
}

TEST(ASCMHLWriter, FirstAndSecondOffloadExtendTheChain) {
    TempFolder folder;
    const fs::path root = folder / "A001";
    // Paths are given unsorted; the manifest lists them in byte order, A/c.mov before a.mov before
    // b.mov, as the sorted vector below shows.
    auto entries = makeRoll(root, {"b.mov", "A/c.mov", "a.mov"});

    const auto first = write(root, entries);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[1], root / "ascmhl" / "ascmhl_chain.xml");
    const std::string name1 = first[0].filename().string();
    std::smatch stamp;
    // A first write is named 0001_<sanitized root>_<UTC stamp>Z.mhl; the six groups capture the
    // stamp so its creation date can be rebuilt.
    ASSERT_TRUE(std::regex_match(name1, stamp, std::regex(R"(0001_A001_(\d{4})-(\d\d)-(\d\d)_(\d\d)(\d\d)(\d\d)Z\.mhl)")));

    // The whole manifest is the building block's text with this machine's names and the stamp's instant.
    const std::string created = stamp[1].str() + "-" + stamp[2].str() + "-" + stamp[3].str() + "T" + stamp[4].str() +
                                ":" + stamp[5].str() + ":" + stamp[6].str() + "Z";
    std::string manifest = text(first[0]);
    const auto sorted = std::vector<ASCMHLWriter::Entry>{entries[1], entries[2], entries[0]};
    std::string expected = ASCMHLWriter::buildManifestXML({.entries = sorted, .createdAt = june1, .toolVersion = "1.0.0",
                                                           .process = "transfer", .hostName = Host::hostName(),
                                                           .loginName = Host::loginName()});
    // writeHistory stamps the current time, not june1, so the 20-character creationdate in the
    // expected text is swapped for the instant taken from the file name.
    expected.replace(expected.find("2025-06-01T14:25:30Z</creationdate>"), 20, created);
    EXPECT_EQ(manifest, expected);
    EXPECT_EQ(manifest.find(std::string(64, 'e')), std::string::npos);

    const auto chain1 = ASCMHLWriter::parseChain(first[1]);
    ASSERT_EQ(chain1.size(), 1u);
    EXPECT_EQ(chain1[0].sequenceNr, 1);
    EXPECT_EQ(chain1[0].path, name1);

    // A second write over the same roll gets sequence 0002, keeps the first chain entry unchanged
    // and leaves the first manifest in place.
    const auto second = write(root, entries);
    EXPECT_TRUE(second[0].filename().string().starts_with("0002_A001_"));
    const auto chain2 = ASCMHLWriter::parseChain(second[1]);
    ASSERT_EQ(chain2.size(), 2u);
    EXPECT_EQ(chain2[0], chain1[0]);
    EXPECT_EQ(chain2[1].sequenceNr, 2);
    EXPECT_TRUE(fs::exists(first[0]));

    // verifyHistory checks the newest manifest: three files verified and the URL resolved to its
    // canonical path.
    const auto report = ASCMHLWriter::verifyHistory(root);
    EXPECT_TRUE(report.chainIntact);
    EXPECT_EQ(report.verifiedCount, 3);
    EXPECT_EQ(report.manifestURL, fs::canonical(second[0]));
    // Nothing but the history folder and the files is left behind, no staging file either.
    std::size_t items = 0;
    // Exactly the two manifests and the chain file: no temporary or staging file may remain.
    for ([[maybe_unused]] const auto& item : fs::directory_iterator(root / "ascmhl")) ++items;
    EXPECT_EQ(items, 3u);
}

// A run stopped between a manifest and the chain that would list it leaves a generation of its
// own, and one stopped inside a write its temporary; the next write takes their place, and leaves
// any other tool's file alone. A run writes through
// the roll it holds open, whose path is not named after the roll: the roll's name it is given is the
// one the leftover carries.
TEST(ASCMHLWriter, AManifestTheChainNeverListedIsReplacedByTheNextWrite) {
    // Runs once with the roll reached by its path and once through a descriptor held open on it.
    for (const bool throughDescriptor : {false, true}) {
        SCOPED_TRACE(throughDescriptor ? "written through the roll held open" : "written by the roll's path");
        TempFolder folder;
        const fs::path root = folder / "A001";
        const auto entries = makeRoll(root, {"a.mov"});
        const auto first = write(root, entries);
        // orphan is a copy of a real manifest at sequence 2 that the chain never listed; foreign
        // has the same name pattern but another tool's content and must survive.
        const fs::path orphan = root / "ascmhl" / "0002_A001_2020-01-01_000000Z.mhl";
        const fs::path foreign = root / "ascmhl" / "0002_A001_2020-01-02_000000Z.mhl";
        fs::copy_file(first[0], orphan);
        writeFile(foreign, std::string("<hashlist><creatorinfo><tool>other</tool></creatorinfo></hashlist>"));
        // A write stopped before its rename leaves its temporary: named after a short manifest name,
        // or after none for a long one.
        const std::vector<fs::path> temporaries = {
            root / "ascmhl" / (".0002_A001_2020-01-01_000000Z.mhl." + Uuid::random().text() + ".tmp"),
            root / "ascmhl" / ("." + Uuid::random().text() + ".tmp")};
        for (const auto& temporary : temporaries) writeFile(temporary, std::string("<hashlist>"));

        // Holds the roll directory open so that it can be reached through /proc/self/fd by the
        // descriptor number.
        const FileHandle held(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(held.isOpen());
        // The /proc path ends in a number, not the roll's name, so rollName supplies A001 for that
        // case; with an empty rollName the name comes from root.
        const fs::path reach = throughDescriptor ? fs::path("/proc/self/fd") / std::to_string(held.fd()) : root;
        const auto second = ASCMHLWriter::writeHistory({.root = reach,
                                                        .rollName = throughDescriptor ? "A001" : "",
                                                        .entries = entries,
                                                        .toolVersion = "1.0.0",
                                                        .process = "transfer"});
        // The new manifest reuses sequence 2, taking the orphan's place instead of going on to 3.
        EXPECT_TRUE(second[0].filename().string().starts_with("0002_A001_")) << second[0];
        EXPECT_FALSE(fs::exists(orphan));
        for (const auto& temporary : temporaries) EXPECT_FALSE(fs::exists(temporary)) << temporary;
        EXPECT_TRUE(fs::exists(foreign));
        // The chain lists only the first manifest and the new one.
        EXPECT_EQ(ASCMHLWriter::parseChain(root / "ascmhl/ascmhl_chain.xml").size(), 2u);
    }
}

// A chain whose only entry starts at sequencenr 2 is refused in the ascmhl domain with code 2. The
// chain is left byte for byte as it was, and the folder holds only that file, so nothing was
// written.
TEST(ASCMHLWriter, InvalidExistingChainStopsBeforeAnyWrite) {
    TempFolder folder;
    const fs::path root = folder / "A001";
    const std::string badChain = "<ascmhldirectory><hashlist sequencenr=\"2\"><path>x</path><c4>y</c4></hashlist>"
                                 "</ascmhldirectory>";
    writeFile(root / "ascmhl" / "ascmhl_chain.xml", badChain);
    const Error error = testing::thrownError([&] {
        ASCMHLWriter::writeHistory({.root = root, .entries = makeRoll(root, {"a.mov"}), .toolVersion = "1.0.0",
                                    .process = "transfer"});
    });
    EXPECT_EQ(error.domain(), OffloadErrors::ascmhlDomain);
    EXPECT_EQ(error.code(), 2);
    EXPECT_EQ(text(root / "ascmhl" / "ascmhl_chain.xml"), badChain);
    std::size_t items = 0;
    for ([[maybe_unused]] const auto& item : fs::directory_iterator(root / "ascmhl")) ++items;
    EXPECT_EQ(items, 1u);
}

TEST(ASCMHLWriter, NameXmlCannotCarryIsRefusedBeforeAnythingIsWritten) {
    // A control byte, a three-byte sequence, a lone 0xFF byte and an embedded NUL; the explicit
    // length 7 is needed because the literal alone would stop at the NUL.
    for (const std::string& bad : {std::string("clip\x01.mov"), std::string("clip\xEF\xBF\xBE.mov"),
                                  std::string("clip\xFF.mov"), std::string("a\0b.mov", 7)}) {
        SCOPED_TRACE(XmlText::shown(bad));
        TempFolder folder;
        const fs::path root = folder / "A001";
        auto entries = makeRoll(root, {"good.mov"});
        // No sha256 is given here, so it stays at the member's default.
        entries.push_back({.relativePath = bad, .fileSize = 1, .lastModified = june1, .xxh64 = "0000000000000000",
                           .hashedAt = june1});
        const Error error = testing::thrownError([&] {
            ASCMHLWriter::writeHistory({.root = root, .entries = entries, .toolVersion = "1.0.0", .process = "transfer"});
        });
        EXPECT_EQ(error.domain(), OffloadErrors::offloadDomain);
        EXPECT_EQ(error.code(), OffloadErrors::Code::failure);
        // The error message must itself be XML-carriable, so it cannot echo the offending bytes
        // raw.
        EXPECT_TRUE(XmlText::canCarry(error.message())) << error.message();
        // Refusal happens before the history folder is even created, although the valid entry came
        // first.
        EXPECT_FALSE(fs::exists(root / "ascmhl"));
    }
}

// With no entries the manifest leaves out the hashes element entirely and still passes the schema,
// but verifyHistory refuses it with badReceipt.
TEST(ASCMHLWriter, EmptyEntryListWritesAValidManifestTheVerifierRefuses) {
    TempFolder folder;
    const fs::path root = folder / "Empty";
    fs::create_directories(root);
    const auto urls = write(root, {});
    EXPECT_EQ(text(urls[0]).find("<hashes"), std::string::npos);
    EXPECT_EQ(testing::thrownError([&] { ASCMHLWriter::verifyHistory(root); }).code(), OffloadErrors::Code::badReceipt);
}

TEST(ASCMHLWriter, HistoryBroughtAlongFromTheCardIsNotListedAndTheRollVerifies) {
    TempFolder folder;
    // A roll offloaded once, then offloaded again as if it were a card.
    const fs::path card = folder / "card";
    // ascmhl.txt shows that only the ascmhl folder is left out of a manifest, not every name that
    // starts with ascmhl.
    const auto cardEntries = makeRoll(card, {"clip1.mov", "ascmhl.txt"});
    write(card, cardEntries);

    const fs::path roll = folder / "A002";
    std::vector<ASCMHLWriter::Entry> entries;
    // Copies everything under the card, including its ascmhl folder with manifest and chain,
    // giving four entries.
    for (const auto& item : fs::recursive_directory_iterator(card)) {
        if (!item.is_regular_file()) continue;
        const auto bytes = readFile(item.path());
        const std::string relative = item.path().lexically_relative(card).generic_string();
        writeFile(roll / relative, bytes);
        entries.push_back({.relativePath = relative, .fileSize = static_cast<std::int64_t>(bytes.size()),
                           .lastModified = june1, .xxh64 = XXHash64::hash(bytes), .hashedAt = june1});
    }
    ASSERT_EQ(entries.size(), 4u);
    const auto urls = write(roll, entries);
    // The copied chain already lists one manifest, so this write is sequence 0002.
    EXPECT_TRUE(urls[0].filename().string().starts_with("0002_A002_"));
    EXPECT_EQ(text(urls[0]).find(">ascmhl/"), std::string::npos);

    const auto report = ASCMHLWriter::verifyHistory(roll);
    EXPECT_TRUE(report.chainIntact);
    // Only clip1.mov and ascmhl.txt count as verified; the history files brought from the card are
    // neither listed, missing nor extra.
    EXPECT_EQ(report.verifiedCount, 2);
    EXPECT_TRUE(report.mismatchedPaths.empty());
    EXPECT_TRUE(report.missingPaths.empty());
    EXPECT_TRUE(report.extraPaths.empty());
}

// A parser turns a raw carriage return into a line feed, so a name holding one must still read back as written.
TEST(ASCMHLWriter, NameWithCarriageReturnReadsBackAndVerifies) {
    TempFolder folder;
    const fs::path root = folder / "CR";
    // Covers a lone carriage return and a CR LF pair; both must be written so that parsing does
    // not turn them into line feeds.
    write(root, makeRoll(root, {"a\rb.mov", "c\r\nd.mov"}));
    const auto report = ASCMHLWriter::verifyHistory(root);
    EXPECT_EQ(report.verifiedCount, 2);
    EXPECT_TRUE(report.missingPaths.empty());
    EXPECT_TRUE(report.extraPaths.empty());
    // The expected hashes are keyed by the exact original name, carriage return included.
    EXPECT_EQ(report.expectedHashes.count("a\rb.mov"), 1u);
}

}  // namespace
}  // namespace orvane
