#include <gtest/gtest.h>

#include "delivery/ByteRange.h"
#include "delivery/HttpRequestReader.h"

namespace orvane {
namespace {

using HttpRequestReader::Status;

TEST(HttpRequestReader, ReadsHeadAndBodyOnceComplete) {
    const std::string request = "POST /a/note HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nContent-Type: application/json\r\nCONTENT-LENGTH: 4\r\n"
                                "X-Odd:: v \t\r\n!#$%&'*+-.^_`|~09: w\r\nEmpty:\r\n\r\nbodyEXTRA";
    // Every prefix short of the body's last byte waits for more.
    for (std::size_t n = 0; n < request.size() - 5; ++n)
        EXPECT_EQ(HttpRequestReader::read(std::string_view(request).substr(0, n)).status, Status::incomplete) << n;
    const auto outcome = HttpRequestReader::read(request);
    ASSERT_EQ(outcome.status, Status::complete);
    EXPECT_EQ(outcome.request.method, "POST");
    EXPECT_EQ(outcome.request.target, "/a/note");
    EXPECT_EQ(outcome.request.body, "body");
    const std::map<std::string, std::string> expected = {
        {"host", "127.0.0.1:8080"}, {"content-type", "application/json"}, {"content-length", "4"}, {"x-odd", ": v"}, {"!#$%&'*+-.^_`|~09", "w"},
        {"empty", ""}};
    EXPECT_EQ(outcome.request.headers, expected);
}

TEST(HttpRequestReader, RequestLinesAndLengths) {
    struct Case {
        std::string request;
        Status status;
        std::string body;
    };
    const Case cases[] = {
        {"GET /\r\n\r\n", Status::badRequest, ""},
        {"GET / HTTP/1.1 extra\r\n\r\n", Status::badRequest, ""},
        {"\r\n\r\n", Status::badRequest, ""},
        {"GET  /  HTTP/1.1\r\nHost: x\r\n\r\n", Status::badRequest, ""},
        {"\r\nGET / HTTP/1.1\r\nHost: x\r\n\r\n", Status::badRequest, ""},
        {"GET * HTTP/1.1\r\nHost: x\r\n\r\n", Status::complete, ""},
        {"GET / HTTP/1.2\r\nHost: x\r\n\r\n", Status::versionNotSupported, ""},
        {"GET / HTTP/0.9\r\n\r\n", Status::versionNotSupported, ""},
        {"GET / HTTP/1.0\r\nHost: x\r\n\r\n", Status::complete, ""},
        // The Host may be empty, an address with a port or a bracketed IPv6 address; nothing else a
        // URI authority cannot hold.
        {"GET / HTTP/1.1\r\nHost:\r\n\r\n", Status::complete, ""},
        {"GET / HTTP/1.1\r\nHost: [::1]:8080\r\n\r\n", Status::complete, ""},
        {"GET / HTTP/1.1\r\nHost: x/y\r\n\r\n", Status::badRequest, ""},
        {"GET / HTTP/1.1\r\nHost: user@x\r\n\r\n", Status::badRequest, ""},
        {"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 8192\r\n\r\n" + std::string(8192, 'x'), Status::complete,
         std::string(8192, 'x')},
        {"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 8193\r\n\r\n", Status::badRequest, ""},
        {"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: -1\r\n\r\n", Status::badRequest, ""},
        {"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: abc\r\n\r\n", Status::badRequest, ""},
        {"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999999999999999999\r\n\r\n", Status::badRequest, ""},
        // White space before the colon, and a sign on a length, are refused rather than read
        // one way here and another way by whatever sits in between.
        {"GET / HTTP/1.1\r\nHost: x\r\nContent-Length : 3\r\n\r\nabc", Status::badRequest, ""},
        {"GET / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding\t: chunked\r\nContent-Length: 3\r\n\r\nabc", Status::badRequest, ""},
        {"GET / HTTP/1.1\r\nHost: x\r\nX-Other Name: 1\r\n\r\n", Status::badRequest, ""},
        {"GET / HTTP/1.1\r\nHost: x\r\n X-Folded: 1\r\n\r\n", Status::badRequest, ""},
        {"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: +3\r\n\r\nabc", Status::badRequest, ""},
        {"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 3 \t\r\n\r\nabc", Status::complete, "abc"},
        // One body length, stated once or repeated alike; two lengths, or a length beside a
        // transfer coding, frame the request two ways.
        {"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\ncontent-length:  3\r\n\r\nabc", Status::complete, "abc"},
        {"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd", Status::badRequest, ""},
        {"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\nContent-Length: 3\r\n\r\nabcd", Status::badRequest, ""},
        {"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nContent-Length: +3\r\n\r\nabc", Status::badRequest, ""},
        {"GET / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\nabc", Status::badRequest, ""},
        {"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nTRANSFER-ENCODING: identity\r\n\r\n", Status::badRequest, ""},
        // A header line is a name of token characters, a colon and a value without a line break or
        // a NUL in it; anything else is refused rather than skipped or read past.
        {"GET / HTTP/1.1\r\nHost: x\r\nNoColon\r\n\r\n", Status::badRequest, ""},
        {"GET / HTTP/1.1\r\nHost: x\r\n:Content-Length: 3\r\n\r\nabc", Status::badRequest, ""},
        {"GET / HTTP/1.1\r\nHost: x\r\n: 3\r\n\r\n", Status::badRequest, ""},
        {"GET / HTTP/1.1\r\nHost: x\r\nX\vName: 1\r\n\r\n", Status::badRequest, ""},
        {"GET / HTTP/1.1\r\nHost: x\r\nX(Name): 1\r\n\r\n", Status::badRequest, ""},
        {"GET / HTTP/1.1\r\nHost: x\r\nX-A: a\nContent-Length: 3\r\n\r\nabc", Status::badRequest, ""},
        {"GET / HTTP/1.1\r\nHost: x\r\nX-A: a\rb\r\n\r\n", Status::badRequest, ""},
        {std::string("GET / HTTP/1.1\r\nHost: x\r\nX-A: a") + '\0' + "b\r\n\r\n", Status::badRequest, ""},
        // A length stated empty is no length.
        {"GET / HTTP/1.1\r\nHost: x\r\nContent-Length:\r\n\r\nabc", Status::badRequest, ""},
        {"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: \t\r\n\r\nabc", Status::badRequest, ""},
        // Bodies come with a length only: a chunked body is refused for want of one, any other
        // coding is not implemented, and one whose end cannot be found is a bad request.
        {"GET / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", Status::lengthRequired, ""},
        {"GET / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: Chunked \r\n\r\n", Status::lengthRequired, ""},
        {"GET / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", Status::notImplemented, ""},
        {"GET / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n", Status::notImplemented, ""},
        {"GET / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\n", Status::badRequest, ""},
        {"GET / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked, gzip\r\n\r\n", Status::badRequest, ""},
        {"GET / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked, chunked\r\n\r\n", Status::badRequest, ""},
        {"GET / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding:\r\n\r\n", Status::badRequest, ""},
        // A finished head that is not UTF-8 is refused at once rather than waited on.
        {"GET /\xFF HTTP/1.1\r\nHost: x\r\n\r\n", Status::badRequest, ""},
        {"GET /\xC0\xAE HTTP/1.1\r\nHost: x\r\n\r\n", Status::badRequest, ""},
        {"GET /\xC0", Status::incomplete, ""},
        // A head that does not end within the buffer is answered as too large.
        {"GET / HTTP/1.1\r\nHost: x\r\nX-Pad: " + std::string(16384, 'p'), Status::headTooLarge, ""},
        {"GET / HTTP/1.1\r\nHost: x\r\nX-Pad: " + std::string(16370, 'p') + "\r\n\r\n", Status::headTooLarge, ""},
        {"GET / HTTP/1.1\r\nHost: x\r\nX-Pad: " + std::string(16300, 'p'), Status::incomplete, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request.substr(0, 60));
        const auto outcome = HttpRequestReader::read(c.request);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.request.body, c.body);
    }
}

TEST(ByteRange, RangesOfAThousandByteFile) {
    struct Case {
        std::string header;
        std::optional<ByteRange> range;
    };
    const Case cases[] = {
        {"bytes=0-", ByteRange{0, 999}},
        {"bytes=-500", ByteRange{500, 999}},
        {"bytes=-1500", ByteRange{0, 999}},
        {"bytes=0-5000", ByteRange{0, 999}},
        {"bytes=2-12", ByteRange{2, 12}},
        {"bytes=999-999", ByteRange{999, 999}},
        {"bytes=0-999", ByteRange{0, 999}},
        {"bytes=1000-", std::nullopt},
        {"bytes=500-400", std::nullopt},
        {"bytes=-0", std::nullopt},
        {"bytes=-", std::nullopt},
        {"bytes=5", std::nullopt},
        {"items=0-5", std::nullopt},
        {"Bytes=0-5", ByteRange{0, 5}},
        {"BYTES=0-9", ByteRange{0, 9}},
        {"byte=0-9", std::nullopt},
        {"bytes=0-5,10-20", std::nullopt},
        {"bytes=18446744073709551616-", std::nullopt},
        {"bytes=-18446744073709551616", std::nullopt},
        {"bytes=+1-2", std::nullopt},
        {"bytes= 1-2", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        EXPECT_EQ(ByteRange::parse(c.header, 1000), c.range);
    }
}

}  // namespace
}  // namespace orvane
