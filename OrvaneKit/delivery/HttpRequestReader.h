#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace orvane::HttpRequestReader {

// A request buffer is dropped beyond this many bytes, head and body together.
inline constexpr std::size_t maxBufferedBytes = 16384;
inline constexpr std::size_t maxBodyBytes = 8192;
// One read asks for at most this many bytes.
inline constexpr std::size_t maxReadBytes = 8192;

struct Request {
    std::string method;
    std::string target;
    // Lower-cased names; the last of a repeated name wins. A request that states two different
    // lengths, or a length and a transfer coding, is a bad request.
    std::map<std::string, std::string> headers;
    std::string body;
};

enum class Status {
    incomplete,  // read more (or close, when the peer has finished)
    complete,
    badRequest,  // answer "400 Bad Request"
    lengthRequired,  // a body without a length: answer "411 Length Required"
    notImplemented,  // a transfer coding that is not spoken here: answer "501 Not Implemented"
    headTooLarge,  // the head does not end within maxBufferedBytes: answer "431 Request Header Fields Too Large"
    versionNotSupported,  // an HTTP version other than 1.0 and 1.1: answer "505 HTTP Version Not Supported"
};

struct Outcome {
    Status status = Status::incomplete;
    Request request{};
};

// Reads one HTTP/1.0 or HTTP/1.1 request from everything received so far.
Outcome read(std::string_view buffer);

}  // namespace orvane::HttpRequestReader
