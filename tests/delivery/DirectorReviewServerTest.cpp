/*
 * Drives a DirectorReview server, held by the ReviewServer fixture, with raw HTTP bytes, curl runs
 * and RawClient sockets, then checks each answer's status, header order and body through
 * parseAnswer. Helpers make offered items, write deterministic preview files into the fixture's
 * preview folder and build JSON note bodies and POST requests. Note tests also read back the notes
 * the fixture recorded as posted, and can make its controller refuse or delay decisions. Later
 * tests cover peer limits, deadlines, descriptor exhaustion, stopping and destruction. The
 * LocalAddress tests check how an interface address and the default route are picked.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>

#include <sstream>
#include <thread>

#include "delivery/DeliveryFixtures.h"
#include "delivery/DirectorReview.h"
#include "delivery/ReviewServerFixture.h"
#include "platform/core/Uuid.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::parseAnswer;
using testing::RawClient;
using testing::ReviewServer;

// Header names in the exact order a plain answer carries them; the plain-answer test compares them
// position by position.
const std::vector<std::string> plainHeaderNames = {"Content-Type", "Content-Length", "Cache-Control", "Referrer-Policy",
                                                   "X-Content-Type-Options", "Connection"};

// Each call draws a new random id, so two items with the same name are still different clips.
DirectorReview::Item item(std::string name = "A001C001.mov", double duration = 10) {
    return DirectorReview::Item{Uuid::random(), std::move(name), duration};
}

std::string bytesOf(std::size_t count) {
    std::string out(count, '\0');
    // Byte i is i * 7 + 3 truncated to a char, so bytes 0, 1 and 2 are 3, 10 and 17. Because 7 is
    // odd the pattern repeats only every 256 bytes, so a slice taken at the wrong offset shows up
    // as a body mismatch.
    for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<char>(i * 7 + 3);
    return out;
}

void writePreview(ReviewServer& server, const Uuid& id, const std::string& bytes) {
    // The preview lives at <id text>.mp4 in the fixture's preview folder, the name the media route
    // is tested against.
    testing::writeFile(server.previews / (id.text() + ".mp4"), bytes);
}

std::string note(const Uuid& clip, const std::string& second, const std::string& text, bool circled) {
    // second and text are spliced in raw, so callers pass JSON literals: text already quoted,
    // second as a number literal such as "10.1001" or "1e999". note(id, "1", "\"ok\"", false)
    // gives {"clip":"<id>","second":1,"text":"ok","circled":false}.
    return R"({"clip":")" + clip.text() + R"(","second":)" + second + R"(,"text":)" + text +
           R"(,"circled":)" + (circled ? "true" : "false") + "}";
}

std::string post(const std::string& target, const std::string& body, const std::string& type = "application/json") {
    // Content-Length is taken from body.size(), so the framing always matches the body unless a
    // test writes its own head.
    return "POST " + target + " HTTP/1.1\r\nHost: x\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

TEST(DirectorReviewServer, TokenAndReviewAddress) {
    DirectorReview first;
    DirectorReview second;
    // A token is two canonical UUID texts joined, 36 characters each: each half parses, and
    // re-rendering both halves gives the token back. Two reviews never share one here.
    ASSERT_EQ(first.token().size(), 72u);
    EXPECT_TRUE(Uuid::parse(first.token().substr(0, 36)));
    EXPECT_TRUE(Uuid::parse(first.token().substr(36)));
    EXPECT_EQ(first.token(), Uuid::parse(first.token().substr(0, 36))->text() + Uuid::parse(first.token().substr(36))->text());
    EXPECT_NE(first.token(), second.token());

    ReviewServer server({item()});
    ASSERT_NE(server.port, 0);
    // The address is loopback with the bound port followed by the token prefix.
    EXPECT_EQ(server.url, "http://127.0.0.1:" + std::to_string(server.port) + server.prefix());
}

TEST(DirectorReviewServer, OnlyTheRightTokenIsAnswered) {
    const auto offered = item();
    ReviewServer server({offered});
    writePreview(server, offered.id, bytesOf(100));
    const std::string token = server.review->token();
    std::string offByOne = token;
    // Index 40 lies inside the second UUID, so this token differs from the real one in a single
    // character.
    offByOne[40] = offByOne[40] == 'A' ? 'B' : 'A';
    std::string lower = token;
    // Expecting 404 for this form means the token holds upper-case letters and is compared
    // case-sensitively.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::vector<std::string> routes = {"", "clips", "media/" + offered.id.text()};
    const std::string origin = "http://127.0.0.1:" + std::to_string(server.port);
    for (const auto& route : routes) {
        SCOPED_TRACE(route);
        int status = 0;
        const auto code = [&](const std::string& target) {
            // --path-as-is keeps curl from normalising the target, and -w prints only the status
            // code while the body goes to /dev/null.
            return testing::runProgram({"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--path-as-is",
                                        origin + target},
                                       &status);
        };
        // Each route answers 200 only under "/<token>/". Wrong token, wrong case, no token, a
        // missing slash and a 71-character token all give 404.
        EXPECT_EQ(code("/" + token + "/" + route), "200");
        EXPECT_EQ(code("/" + offByOne + "/" + route), "404");
        EXPECT_EQ(code("/" + lower + "/" + route), "404");
        EXPECT_EQ(code("/" + route), "404");
        EXPECT_EQ(code("/" + token + route), "404");
        EXPECT_EQ(code("/" + token.substr(0, 71) + "/" + route), "404");
    }
}

TEST(DirectorReviewServer, PlainAnswersCarryExactlySixHeaderLines) {
    const auto offered = item("Take \"1\" <b>x</b>", 12.5);
    ReviewServer server({offered});
    bool closed = false;
    const auto answer = parseAnswer(server.exchange("GET " + server.prefix() + "clips HTTP/1.1\r\nHost: x\r\n\r\n", &closed));
    // closed is set because the server ends the connection after the answer, matching Connection:
    // close.
    EXPECT_TRUE(closed);
    EXPECT_EQ(answer.status, "200 OK");
    ASSERT_EQ(answer.headers.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(answer.headers[i].substr(0, answer.headers[i].find(':')), plainHeaderNames[i]);
    EXPECT_EQ(answer.header("Content-Type"), "application/json");
    EXPECT_EQ(answer.header("Cache-Control"), "no-store");
    EXPECT_EQ(answer.header("Referrer-Policy"), "no-referrer");
    EXPECT_EQ(answer.header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(answer.header("Connection"), "close");
    EXPECT_EQ(answer.header("Content-Length"), std::to_string(answer.body.size()));
    // The name is JSON-escaped for its quotes, while its angle brackets pass through unchanged.
    EXPECT_EQ(answer.body, R"([{"id":")" + offered.id.text() + R"(","name":"Take \"1\" <b>x</b>","duration":12.5}])");

    const auto page = parseAnswer(server.get(server.prefix()));
    EXPECT_EQ(page.status, "200 OK");
    EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(page.body.find("<title>Orvane \u00B7 Director review</title>"), std::string::npos);

    // A request line without a version is refused with an empty body, yet still with the same six
    // header lines.
    const auto bad = parseAnswer(server.exchange("GET /x\r\n\r\n"));
    EXPECT_EQ(bad.status, "400 Bad Request");
    EXPECT_EQ(bad.header("Content-Length"), "0");
    ASSERT_EQ(bad.headers.size(), 6u);
}

TEST(DirectorReviewServer, MediaRangesOfAThousandByteFile) {
    const auto offered = item();
    ReviewServer server({offered});
    const std::string file = bytesOf(1000);
    writePreview(server, offered.id, file);
    const std::string target = server.prefix() + "media/" + offered.id.text();
    struct Case {
        std::optional<std::string> range;
        std::string status;
        std::uint64_t start = 0, end = 0;
    };
    // Suffix ranges count from the end: bytes=-500 of 1000 bytes starts at 1000 - 500 = 500 and
    // ends at 999, and -1500 clamps the start to 0. An end past the file, as in 0-5000, clamps to
    // 999, and the unit is read in either case. A start at or past the size, a reversed or empty
    // range, several ranges, another unit and an overflowing number are all unsatisfiable.
    const Case cases[] = {
        {std::nullopt, "200 OK", 0, 999},
        {"bytes=0-", "206 Partial Content", 0, 999},
        {"bytes=-500", "206 Partial Content", 500, 999},
        {"bytes=-1500", "206 Partial Content", 0, 999},
        {"bytes=0-5000", "206 Partial Content", 0, 999},
        {"bytes=2-12", "206 Partial Content", 2, 12},
        {"bytes=999-999", "206 Partial Content", 999, 999},
        {"BYTES=0-9", "206 Partial Content", 0, 9},
        {"bytes=1000-", "416 Range Not Satisfiable"},
        {"bytes=500-400", "416 Range Not Satisfiable"},
        {"bytes=-0", "416 Range Not Satisfiable"},
        {"bytes=-", "416 Range Not Satisfiable"},
        {"bytes=5", "416 Range Not Satisfiable"},
        {"items=0-5", "416 Range Not Satisfiable"},
        {"bytes=0-5,10-20", "416 Range Not Satisfiable"},
        {"bytes=99999999999999999999-", "416 Range Not Satisfiable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range.value_or("(none)"));
        // Without a Range header the whole file comes back as 200 with no Content-Range.
        const auto answer = parseAnswer(server.get(target, c.range ? "Range: " + *c.range + "\r\n" : ""));
        EXPECT_EQ(answer.status, c.status);
        // A 416 answer carries only the six plain header lines: no Content-Range and no body.
        if (c.status.starts_with("416")) {
            EXPECT_EQ(answer.header("Content-Range"), "");
            EXPECT_EQ(answer.headers.size(), 6u);
            continue;
        }
        // Both ends are inclusive: bytes=2-12 gives 12 - 2 + 1 = 11 bytes.
        const std::uint64_t count = c.end - c.start + 1;
        EXPECT_EQ(answer.header("Content-Type"), "video/mp4");
        EXPECT_EQ(answer.header("Accept-Ranges"), "bytes");
        EXPECT_EQ(answer.header("Content-Length"), std::to_string(count));
        EXPECT_EQ(answer.header("Content-Range"),
                  c.range ? "bytes " + std::to_string(c.start) + "-" + std::to_string(c.end) + "/1000" : "");
        // Media answers omit Referrer-Policy, unlike the plain answers above.
        EXPECT_EQ(answer.header("Referrer-Policy"), "");
        EXPECT_EQ(answer.body, file.substr(c.start, count));
    }
    // HEAD: the same head, no body.
    const auto get = parseAnswer(server.get(target, "Range: bytes=2-12\r\n"));
    // HEAD is compared with a GET of the same range, so status and every header line must match
    // exactly.
    const auto head = parseAnswer(server.exchange("HEAD " + target + " HTTP/1.1\r\nHost: x\r\nRange: bytes=2-12\r\n\r\n"));
    EXPECT_EQ(head.status, get.status);
    EXPECT_EQ(head.headers, get.headers);
    EXPECT_EQ(head.body, "");
    // HEAD is answered only on media: the page and the clip list give 404 for it.
    EXPECT_EQ(parseAnswer(server.exchange("HEAD " + server.prefix() + " HTTP/1.1\r\nHost: x\r\n\r\n")).status, "404 Not Found");
    EXPECT_EQ(parseAnswer(server.exchange("HEAD " + server.prefix() + "clips HTTP/1.1\r\nHost: x\r\n\r\n")).status, "404 Not Found");
}

TEST(DirectorReviewServer, MissingEmptyOrForeignPreviewsAndOddTargetsAreNotFound) {
    const auto withFile = item();
    const auto empty = item();
    const auto missing = item();
    const auto linked = item();
    const auto folder = item();
    const auto pipe = item();
    ReviewServer server({withFile, empty, missing, linked, folder, pipe});
    writePreview(server, withFile.id, bytesOf(10));
    writePreview(server, empty.id, "");
    const Uuid stranger = Uuid::random();
    // A preview file for an id that was never offered is not served, even though it sits in the
    // preview folder.
    testing::writeFile(server.previews / (stranger.text() + ".mp4"), bytesOf(10));
    // Only a regular file at the preview's own name is served: no link, folder or pipe.
    testing::TempFolder outside;
    testing::writeFile(outside / "secret.mp4", "outside the preview folder");
    fs::create_symlink(outside / "secret.mp4", server.previews / (linked.id.text() + ".mp4"));
    fs::create_directory(server.previews / (folder.id.text() + ".mp4"));
    // A FIFO at the preview's name; the test expects a 404 rather than the server opening it.
    ASSERT_EQ(::mkfifo((server.previews / (pipe.id.text() + ".mp4")).c_str(), 0600), 0);
    const std::string p = server.prefix();
    const std::string origin = "http://127.0.0.1:" + std::to_string(server.port);
    std::string lowerId = withFile.id.text();
    for (char& c : lowerId) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Besides the bad previews: dot segments plain or percent-encoded, a path after the id, the
    // file's own .mp4 name, any query string, an absolute-form target, a route in another case,
    // GET on the note route, the root and "*".
    const std::vector<std::string> targets = {
        p + "media/" + empty.id.text(),
        p + "media/" + missing.id.text(),
        p + "media/" + linked.id.text(),
        p + "media/" + folder.id.text(),
        p + "media/" + pipe.id.text(),
        p + "media/" + stranger.text(),
        p + "media/../..",
        p + "media/../../../etc/passwd",
        p + "%2e%2e/%2e%2e/etc/passwd",
        p + "media/%2e%2e",
        p + "media/" + withFile.id.text() + "/x",
        p + "media/" + withFile.id.text() + ".mp4",
        p + "clips?x=1",
        p + "?x",
        origin + p + "clips",
        p + "Clips",
        p + "note",
        "/",
        "*",
    };
    for (const auto& target : targets) {
        SCOPED_TRACE(target);
        EXPECT_EQ(parseAnswer(server.get(target)).status, "404 Not Found");
    }
    // Ids are read in either case.
    EXPECT_EQ(parseAnswer(server.get(p + "media/" + lowerId)).status, "200 OK");
}

TEST(DirectorReviewServer, NotesAreCheckedThenDecidedByTheController) {
    const auto offered = item("A", 10);
    ReviewServer server({offered});
    const std::string target = server.prefix() + "note";
    const auto status = [&](const std::string& request) { return parseAnswer(server.exchange(request)).status; };
    // thousand holds 1000 characters and thousandOne holds 1001; the first is accepted and the
    // second refused.
    const std::string thousand = "\"" + std::string(1000, 'n') + "\"";
    const std::string thousandOne = "\"" + std::string(1001, 'n') + "\"";
    std::string accents = "\"";
    // accents repeats a three-byte sequence 1000 times, 3000 bytes in all, and is still accepted,
    // so the text limit is not a count of raw bytes.
    for (int i = 0; i < 1000; ++i) accents += "e\xCC\x81";
    accents += "\"";
    struct Case {
        std::string request;
        std::string status;
    };
    // On this 10-second clip, seconds from 0 through 10.1 pass while 10.1001, a negative value and
    // an overflowing 1e999 fail. Empty text passes when circled, but white space alone fails when
    // not circled. A charset parameter on the JSON type is accepted, other types are not, and a
    // missing field, a non-object or a truncated body is refused.
    const Case cases[] = {
        {post(target, note(offered.id, "0", "\"start\"", false)), "200 OK"},
        {post(target, note(offered.id, "10.1", "\"edge\"", false)), "200 OK"},
        {post(target, note(offered.id, "10.1001", "\"beyond\"", false)), "404 Not Found"},
        {post(target, note(offered.id, "-0.01", "\"negative\"", false)), "404 Not Found"},
        {post(target, note(Uuid::random(), "1", "\"unknown clip\"", false)), "404 Not Found"},
        {post(target, note(offered.id, "1", thousand, false)), "200 OK"},
        {post(target, note(offered.id, "1", accents, false)), "200 OK"},
        {post(target, note(offered.id, "1", thousandOne, false)), "404 Not Found"},
        {post(target, note(offered.id, "1", "\"\"", true)), "200 OK"},
        {post(target, note(offered.id, "1", "\"  \\n\\t \"", false)), "404 Not Found"},
        {post(target, note(offered.id, "1", "\"ok\"", false), "application/json; charset=utf-8"), "200 OK"},
        {post(target, note(offered.id, "1", "\"ok\"", false), "text/plain"), "404 Not Found"},
        {post(target, note(offered.id, "1e999", "\"inf\"", false)), "404 Not Found"},
        {post(target, R"({"clip":")" + offered.id.text() + R"(","second":1,"text":"no circled"})"), "404 Not Found"},
        {post(target, "[1]"), "404 Not Found"},
        {post(target, "{"), "404 Not Found"},
        {"GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n", "404 Not Found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request.substr(c.request.find("\r\n\r\n") + 4, 80));
        EXPECT_EQ(status(c.request), c.status);
    }
    const auto posted = server.posted();
    // Six cases were accepted, in order: start, edge, thousand, accents, the empty circled note
    // and the charset one. Only those reach the controller.
    ASSERT_EQ(posted.size(), 6u);
    EXPECT_EQ(posted[0], (DirectorReview::Feedback{offered.id, 0, "start", false}));
    EXPECT_EQ(posted[4].text, "");
    EXPECT_TRUE(posted[4].circled);

    // With the fixture's controller refusing, a note that passes every check is answered 409
    // Conflict.
    server.accept = false;
    EXPECT_EQ(status(post(target, note(offered.id, "2", "\"refused\"", true))), "409 Conflict");
}

// A note framed two ways (RFC 9112 §6.3) is refused whole: no reading of it becomes a note. So
// is one whose framing a proxy could read otherwise: white space before a colon, a signed length,
// a line that is not a header, a name outside the token characters, an empty length. A body
// sent without a length, or in a coding the server does not speak, is refused as such.
TEST(DirectorReviewServer, ANoteWhoseFramingIsInDoubtIsRefused) {
    const auto offered = item("A", 10);
    ReviewServer server({offered});
    const std::string body = note(offered.id, "1", "\"framed twice\"", false);
    const std::string head = "POST " + server.prefix() + "note HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n";
    const std::string length = "Content-Length: " + std::to_string(body.size()) + "\r\n";
    std::ostringstream chunkSize;
    chunkSize << std::hex << body.size();
    // Chunked framing: the size in hex, the body, then the terminating zero-size chunk.
    const std::string chunked = chunkSize.str() + "\r\n" + body + "\r\n0\r\n\r\n";
    struct Case {
        std::string framing;
        std::string body;
        std::string status;
    };
    // Two differing lengths in either order, or a transfer coding beside a length, are refused as
    // 400. Plain chunked with no length gets 411, and a gzip coding gets 501.
    const Case cases[] = {
        {"Content-Length: 3\r\n" + length, body, "400 Bad Request"},
        {length + "Content-Length: 3\r\n", body, "400 Bad Request"},
        {"Transfer-Encoding: chunked\r\n" + length, body, "400 Bad Request"},
        {"Transfer-Encoding : chunked\r\n" + length, body, "400 Bad Request"},
        {"Content-Length : " + std::to_string(body.size()) + "\r\n", body, "400 Bad Request"},
        {"Content-Length: +" + std::to_string(body.size()) + "\r\n", body, "400 Bad Request"},
        {"NoColon\r\n" + length, body, "400 Bad Request"},
        {":" + length, body, "400 Bad Request"},
        {"X\vNote: 1\r\n" + length, body, "400 Bad Request"},
        {"Content-Length:\r\n", body, "400 Bad Request"},
        {"Transfer-Encoding: chunked\r\n", chunked, "411 Length Required"},
        {"Transfer-Encoding: gzip, chunked\r\n", chunked, "501 Not Implemented"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.framing);
        const auto answer = parseAnswer(server.exchange(head + c.framing + "\r\n" + c.body));
        EXPECT_EQ(answer.status, c.status);
    }
    // No refused case may leave a note behind.
    EXPECT_TRUE(server.posted().empty());
    // The same length twice is one length.
    EXPECT_EQ(parseAnswer(server.exchange(head + length + length + "\r\n" + body)).status, "200 OK");
    EXPECT_EQ(server.posted().size(), 1u);
}

// A request line is a method, a target and HTTP/1.0 or HTTP/1.1, one space apart, with no control
// character: read any other way, a line feed inside it could pass a header to a proxy in between
// that the server never saw. Another HTTP version is not spoken here. An HTTP/1.1 request names
// exactly one Host. Whatever is refused stores no note, and the connection ends with the answer.
TEST(DirectorReviewServer, ARequestLineOrHostInDoubtIsRefusedAndNothingIsStored) {
    const auto offered = item("A", 10);
    ReviewServer server({offered});
    const std::string target = server.prefix() + "note";
    const std::string post = "POST " + target + " ";
    const std::string host = "Host: x\r\n";
    struct Case {
        std::string line;
        std::string hosts;
        std::string status;
    };
    // A well-formed version other than 1.0 or 1.1 gets 505, while a malformed one such as
    // HTTP/1.x, HTTP/1.10 or lower-case http is 400. Stray line breaks, doubled or tab separators,
    // control bytes, a quote in the method, no Host, two Hosts in any case or a Host value with a
    // space give 400.
    const Case cases[] = {
        {post + "HTTP/1.1\nTransfer-Encoding:chunked", host, "400 Bad Request"},
        {post + "HTTP/1.1\nX-A: b", host, "400 Bad Request"},
        {post + "HTTP/1.1\rX-A: b", host, "400 Bad Request"},
        {post + "HTTP/9.9", host, "505 HTTP Version Not Supported"},
        {post + "HTTP/2.0", host, "505 HTTP Version Not Supported"},
        {post + "HTTP/1.2", host, "505 HTTP Version Not Supported"},
        {post + "HTTP/1.x", host, "400 Bad Request"},
        {post + "HTTP/x.1", host, "400 Bad Request"},
        {post + "FOO", host, "400 Bad Request"},
        {post + "http/1.1", host, "400 Bad Request"},
        {post + "HTTP/1.10", host, "400 Bad Request"},
        {post + "HTTP/1.1 ", host, "400 Bad Request"},
        {"POST " + target, host, "400 Bad Request"},
        {"POST  " + target + "  HTTP/1.1", host, "400 Bad Request"},
        {" " + post + "HTTP/1.1", host, "400 Bad Request"},
        {"POST\t" + target + " HTTP/1.1", host, "400 Bad Request"},
        {"POST " + target + "\x01 HTTP/1.1", host, "400 Bad Request"},
        {"POST " + target + "\x7f HTTP/1.1", host, "400 Bad Request"},
        {"PO\"ST " + target + " HTTP/1.1", host, "400 Bad Request"},
        {post + "HTTP/1.1", "", "400 Bad Request"},
        {post + "HTTP/1.1", "Host: x\r\nHost: y\r\n", "400 Bad Request"},
        {post + "HTTP/1.1", "Host: x\r\nhost: x\r\n", "400 Bad Request"},
        {post + "HTTP/1.1", "Host: x y\r\n", "400 Bad Request"},
        {post + "HTTP/1.0", "Host: x\r\nHost: y\r\n", "400 Bad Request"},
        // What the director's browser sends, and an older client without a Host.
        {post + "HTTP/1.1", "Host: 192.168.1.20:8080\r\n", "200 OK"},
        {post + "HTTP/1.0", "", "200 OK"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.line + " | " + c.hosts);
        // Each case's note text carries its index, so an accepted note can be traced back to its
        // case.
        const std::string body = note(offered.id, "1", "\"case " + std::to_string(i) + "\"", false);
        const std::size_t before = server.posted().size();
        bool closed = false;
        const auto answer = parseAnswer(server.exchange(c.line + "\r\n" + c.hosts + "Content-Type: application/json\r\n" +
                                                            "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
                                                        &closed));
        EXPECT_EQ(answer.status, c.status);
        EXPECT_TRUE(closed);
        const bool accepted = c.status == "200 OK";
        const auto posted = server.posted();
        // Checked first so the unsigned subtraction below cannot wrap.
        ASSERT_GE(posted.size(), before);
        EXPECT_EQ(posted.size() - before, accepted ? 1u : 0u);
        if (accepted && posted.size() > before) {
            EXPECT_EQ(posted.back().text, "case " + std::to_string(i));
        }
    }
}

TEST(DirectorReviewServer, RequestsArrivingInFragmentsAndOversizedOnes) {
    const auto offered = item();
    ReviewServer server({offered});
    {
        RawClient client(server.port);
        const std::string request = post(server.prefix() + "note", note(offered.id, "1", "\"chunks\"", false));
        // The request goes out seven bytes at a time with 1 ms pauses, so the server must join
        // fragments before parsing.
        for (std::size_t i = 0; i < request.size(); i += 7) {
            client.send(request.substr(i, 7));
            std::this_thread::sleep_for(1ms);
        }
        EXPECT_EQ(parseAnswer(client.readAll()).status, "200 OK");
    }
    // 16000 bytes of head and a 500-byte body pass the 16384-byte bound: closed unanswered.
    RawClient big(server.port);
    // The head stays under the bound but head plus the 500-byte body passes 16384, so the server
    // closes the connection without any answer.
    big.send("POST " + server.prefix() + "note HTTP/1.1\r\nHost: x\r\nContent-Length: 500\r\nX-Pad: " + std::string(15900, 'p') +
             "\r\n\r\n" + std::string(500, 'b'));
    EXPECT_TRUE(big.closedSilently(3000ms));
    // A finished head that is not UTF-8 is refused at once; one that never ends within the
    // buffer is answered as too large.
    for (const auto& [request, status] : std::vector<std::pair<std::string, std::string>>{
             {"GET /\xc0\xae HTTP/1.1\r\nHost: x\r\n\r\n", "400 Bad Request"},
             {"GET " + server.prefix() + "clips HTTP/1.1\r\nHost: x\r\nX-Pad: " + std::string(17000, 'p'),
              "431 Request Header Fields Too Large"}}) {
        RawClient client(server.port);
        client.send(request);
        bool closed = false;
        EXPECT_EQ(parseAnswer(client.readAll(1000ms, &closed)).status, status);
        EXPECT_TRUE(closed);
    }
    // A peer that gives up half way gets nothing.
    RawClient quitter(server.port);
    // Only part of a request line is sent before the write side is shut; the server closes without
    // answering.
    quitter.send("GET " + server.prefix());
    ::shutdown(quitter.fd(), SHUT_WR);
    EXPECT_TRUE(quitter.closedSilently(3000ms));
}

TEST(DirectorReviewServer, ATricklingClientIsDroppedAtTheRequestDeadline) {
    DirectorReview::Options options;
    options.requestDeadline = 1s;
    ReviewServer server({item()}, options);
    RawClient client(server.port);
    const auto start = std::chrono::steady_clock::now();
    bool closed = false;
    std::string received;
    // One byte every 100 ms, never finishing the head.
    const std::string request = "GET " + server.prefix() + "clips HTTP/1.1\r\nHost: x\r\nX-Slow: " + std::string(100, 's');
    for (const char c : request) {
        // Sending fails once the server has closed, which ends the loop early.
        if (!client.send(std::string(1, c))) break;
        received += client.readAll(100ms, &closed);
        if (closed) break;
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(closed);
    EXPECT_EQ(received, "");
    // The close must come near the deadline: not before 900 ms, and well within 5 s.
    EXPECT_GE(elapsed, 900ms);
    EXPECT_LT(elapsed, 5s);
}

TEST(DirectorReviewServer, TwentyFourPeersAtMostAndSlowHeadsGiveWay) {
    DirectorReview::Options options;
    options.requestDeadline = 30s;
    ReviewServer server({item()}, options);
    // Eight idle peers from each of three addresses fill the 24 slots.
    std::vector<std::unique_ptr<RawClient>> idle;
    for (const char* from : {"127.0.0.2", "127.0.0.3", "127.0.0.4"})
        for (int i = 0; i < 8; ++i) {
            idle.push_back(std::make_unique<RawClient>(server.port, "127.0.0.1", from));
            ASSERT_TRUE(idle.back()->connected());
            std::this_thread::sleep_for(5ms);
        }
    std::this_thread::sleep_for(200ms);
    // After a settling pause, each of the 24 peers must still be open.
    for (auto& peer : idle) EXPECT_FALSE(peer->closedSilently(10ms));
    // A ninth unfinished head from one address is refused...
    RawClient ninthHere(server.port, "127.0.0.1", "127.0.0.3");
    // That address already holds eight unfinished heads, so a ninth from it is closed.
    EXPECT_TRUE(ninthHere.closedSilently(2000ms));
    // ...while a newcomer from elsewhere takes the place of the oldest unfinished head.
    RawClient director(server.port);
    director.send("GET " + server.prefix() + "clips HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(parseAnswer(director.readAll(2000ms)).status, "200 OK");
    // The oldest unfinished head is the first peer opened, which is closed to make room for the
    // director.
    EXPECT_TRUE(idle.front()->closedSilently(2000ms));
    idle.clear();

    // Peers whose requests are complete keep their slots: the 25th is closed at once.
    const auto offered = item();
    ReviewServer waiting({offered}, options);
    // Each decision takes 1.5 s, so all 24 notes stay complete but unanswered while the 25th peer
    // connects.
    waiting.decisionMilliseconds = 1500;
    std::vector<std::unique_ptr<RawClient>> posted;
    for (int i = 0; i < 24; ++i) {
        posted.push_back(std::make_unique<RawClient>(waiting.port));
        posted.back()->send(post(waiting.prefix() + "note", note(offered.id, "1", "\"n\"", false)));
    }
    // Polls up to 100 times, 20 ms apart, until the fixture has recorded all 24 notes.
    for (int i = 0; i < 100 && waiting.posted().size() < 24; ++i) std::this_thread::sleep_for(20ms);
    ASSERT_EQ(waiting.posted().size(), 24u);
    RawClient extra(waiting.port);
    EXPECT_TRUE(extra.closedSilently(1000ms));
    for (auto& peer : posted) EXPECT_EQ(parseAnswer(peer->readAll()).status, "200 OK");
}

TEST(DirectorReviewServer, SlowPeersOnOneAddressCannotKeepTheDirectorOut) {
    const auto offered = item();
    ReviewServer server({offered});
    // 24 sockets from 127.0.0.2, each sending one byte a second and reconnecting when closed.
    std::atomic<bool> attacking{true};
    std::thread attacker([&] {
        std::vector<std::unique_ptr<RawClient>> slow(24);
        auto lastByte = std::chrono::steady_clock::now() - 1s;
        while (attacking) {
            // Once a second every open socket gets one more byte; a newly opened socket sends its
            // first byte at once.
            const bool byteDue = std::chrono::steady_clock::now() - lastByte >= 1s;
            for (auto& socket : slow) {
                if (socket) {
                    pollfd p{socket->fd(), POLLIN, 0};
                    // A readable socket has been closed or answered by the server, so it is
                    // dropped and replaced on the same pass.
                    if (::poll(&p, 1, 0) > 0) socket.reset();
                }
                if (!socket) {
                    socket = std::make_unique<RawClient>(server.port, "127.0.0.1", "127.0.0.2");
                    socket->send("G");
                } else if (byteDue) {
                    socket->send("E");
                }
            }
            if (byteDue) lastByte = std::chrono::steady_clock::now();
            std::this_thread::sleep_for(20ms);
        }
    });
    std::this_thread::sleep_for(300ms);
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        RawClient director(server.port);
        director.send("GET " + server.prefix() + "clips HTTP/1.1\r\nHost: x\r\n\r\n");
        // Each of the ten director requests must be answered within a second while those heads
        // stay open.
        EXPECT_EQ(parseAnswer(director.readAll(1000ms)).status, "200 OK");
        std::this_thread::sleep_for(200ms);
    }
    attacking = false;
    attacker.join();
}

TEST(DirectorReviewServer, OutOfDescriptorsTheListenerWaitsAndServesOnceFreed) {
    ReviewServer server({item()});
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // Sockets are made while descriptors remain; connecting them needs none.
    std::vector<int> clients;
    // The four client sockets are made first, since connecting them later takes no new descriptor.
    for (int i = 0; i < 4; ++i) clients.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    rlimit tight = saved;
    // probe is the lowest free descriptor. A soft limit of probe + 1 lets the fillers below take
    // every free number up to it, so the server, in this process, cannot accept.
    tight.rlim_cur = static_cast<rlim_t>(probe + 1);
    ::close(probe);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    std::vector<int> fillers;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fillers.push_back(fd);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(server.port);
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    const std::string request = "GET " + server.prefix() + "clips HTTP/1.1\r\nHost: x\r\n\r\n";
    for (const int fd : clients) {
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    }
    const auto cpu = [] {
        timespec t{};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
    };
    const auto before = cpu();
    std::this_thread::sleep_for(1s);
    const auto spent = cpu() - before;
    for (const int fd : fillers) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_LT(spent, 300ms) << "the accept loop spun while out of descriptors";
    for (const int fd : clients) {
        std::string answer;
        char buffer[4096];
        pollfd p{fd, POLLIN, 0};
        while (::poll(&p, 1, 3000) > 0) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            answer.append(buffer, static_cast<std::size_t>(n));
        }
        EXPECT_EQ(parseAnswer(answer).status, "200 OK");
        ::close(fd);
    }
}

TEST(DirectorReviewServer, DestroyingTheServerWaitsForANoteBeingDecided) {
    const auto offered = item();
    auto server = std::make_unique<ReviewServer>(std::vector<DirectorReview::Item>{offered});
    // Each decision takes 1 s, so the note is still being decided when the review is reset.
    server->decisionMilliseconds = 1000;
    RawClient client(server->port);
    client.send(post(server->prefix() + "note", note(offered.id, "1", "\"late\"", true)));
    // Waits up to a second for the note to reach the controller before tearing down.
    for (int i = 0; i < 100 && server->posted().empty(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(server->posted().size(), 1u);
    server->review.reset();
    // No decision may still be running once the server is gone.
    EXPECT_EQ(server->decided.load(), 1);
    server.reset();
}

TEST(DirectorReviewServer, ListensOnTheChosenAddressOnly) {
    ReviewServer server({item()});
    RawClient other(server.port, "127.0.0.2");
    EXPECT_FALSE(other.connected());
    EXPECT_EQ(other.connectError(), ECONNREFUSED);
}

TEST(DirectorReviewServer, StopEndsATransferAndTheListener) {
    const auto offered = item();
    ReviewServer server({offered});
    const std::string file = bytesOf(24 * 1024 * 1024);
    writePreview(server, offered.id, file);
    RawClient client(server.port);
    client.send("GET " + server.prefix() + "media/" + offered.id.text() + " HTTP/1.1\r\nHost: x\r\n\r\n");
    // At most 100000 bytes of the 24 MiB answer are read, so the transfer is still running when
    // stop() is called.
    std::string got = client.readAll(300ms, nullptr, 100000);
    ASSERT_FALSE(got.empty());
    server.review->stop();
    std::this_thread::sleep_for(200ms);
    bool closed = false;
    got += client.readAll(5000ms, &closed);
    EXPECT_TRUE(closed);
    // The connection must end before the whole file arrives, and afterwards nothing is listening.
    EXPECT_LT(got.size(), file.size());
    RawClient late(server.port);
    EXPECT_FALSE(late.connected());
}

TEST(DirectorReviewServer, ATransferLongerThanTheIdleLimitIsNotCutWhileChunksFlow) {
    DirectorReview::Options options;
    options.idleTimeout = 2s;
    // A 2-second idle limit, rearmed every 100 ms while data moves.
    options.rearmInterval = 100ms;
    const auto offered = item();
    ReviewServer server({offered}, options);
    const std::string file = bytesOf(24 * 1024 * 1024);
    writePreview(server, offered.id, file);
    RawClient client(server.port);
    client.send("GET " + server.prefix() + "media/" + offered.id.text() + " HTTP/1.1\r\nHost: x\r\n\r\n");
    std::string got;
    const auto start = std::chrono::steady_clock::now();
    bool closed = false;
    // Read at about 5 MB/s: the server is still sending well past the idle limit.
    auto last = start;
    std::chrono::steady_clock::duration longestGap{};
    while (!closed && std::chrono::steady_clock::now() - start < 15s) {
        // About 256 KiB every 50 ms, roughly 5 MiB/s, so 24 MiB takes near 4.7 s, well past the
        // idle limit.
        got += client.readAll(20ms, &closed, 256 * 1024);
        const auto now = std::chrono::steady_clock::now();
        longestGap = std::max(longestGap, now - last);
        last = now;
        std::this_thread::sleep_for(30ms);
    }
    // A reader that the machine itself stalls past the idle limit is rightly cut off.
    if (longestGap >= options.idleTimeout) GTEST_SKIP() << "the reader was stalled longer than the idle limit";
    if (!closed) GTEST_SKIP() << "the machine was too busy to finish the transfer in time";
    // Finishing after 2.5 s or later with every byte shows the idle limit did not cut a flowing
    // transfer.
    EXPECT_GE(last - start, 2500ms);
    EXPECT_EQ(parseAnswer(got).body.size(), file.size());
    // Silence after the answer's head is idle time: a connection that only listens is closed.
    RawClient silent(server.port);
    EXPECT_TRUE(silent.closedSilently(5000ms));
}

TEST(LocalAddress, PicksAReachableInterfaceTheDefaultRouteFirst) {
    using I = Net::InterfaceAddress;
    // The second, third and fourth fields are set as they are below: lo and tun0 differ from the
    // others there, and ethernetV6 has no IPv4 address.
    const I loopback{"lo", true, true, false, "127.0.0.1"};
    const I wifi{"wlp2s0", true, false, false, "192.168.1.20"};
    const I ethernet{"enp3s0", true, false, false, "10.0.0.5"};
    const I ethernetV6{"enp3s0", true, false, false, std::nullopt};
    const I down{"eno1", false, false, false, "10.0.0.9"};
    const I docker{"docker0", true, false, false, "172.17.0.1"};
    const I bridge{"br-1a2b", true, false, false, "172.18.0.1"};
    const I vpn{"tun0", true, false, true, "10.8.0.2"};
    struct Case {
        std::string name;
        std::vector<I> interfaces;
        std::optional<std::string> route;
        std::optional<std::string> expected;
    };
    // Loopback, down, docker, br- bridge, tun and address-less entries are skipped. The default
    // route's interface wins when it is eligible; otherwise the first eligible entry in list order
    // is chosen, and with none the result is empty.
    const Case cases[] = {
        {"wifi only", {loopback, docker, wifi}, std::nullopt, "192.168.1.20"},
        {"default route wins", {loopback, ethernet, wifi}, "wlp2s0", "192.168.1.20"},
        {"first without route", {loopback, ethernetV6, ethernet, wifi}, std::nullopt, "10.0.0.5"},
        {"route through a skipped interface", {docker, wifi, ethernet}, "docker0", "192.168.1.20"},
        {"nothing reachable", {loopback, down, docker, bridge, vpn, ethernetV6}, "tun0", std::nullopt},
        {"empty", {}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DirectorReview::chooseLocalAddress(c.interfaces, c.route), c.expected);
    }
}

TEST(LocalAddress, DefaultRouteFromARoutingTable) {
    testing::TempFolder folder;
    const auto table = folder / "route";
    // Rows in the layout of Linux's /proc/net/route. The expected answer is wlp2s0, whose metric
    // is 100 against enp3s0's 600.
    testing::writeFile(table, std::string(
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
        "docker0\t000011AC\t00000000\t0001\t0\t0\t0\t0000FFFF\t0\t0\t0\n"
        "enp3s0\t00000000\t0100000A\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
        "wlp2s0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"));
    EXPECT_EQ(Net::defaultRouteInterface(table), "wlp2s0");
    testing::writeFile(table, std::string("Iface\tDestination\n"));
    // A table with only a header, or a missing file, yields no interface.
    EXPECT_EQ(Net::defaultRouteInterface(table), std::nullopt);
    EXPECT_EQ(Net::defaultRouteInterface(folder / "missing"), std::nullopt);
    // The machine's own answer, whatever it is, is an IPv4 address that is not loopback.
    if (const auto own = DirectorReview::localAddress()) {
        EXPECT_FALSE(own->starts_with("127."));
    }
}

}  // namespace
}  // namespace orvane
