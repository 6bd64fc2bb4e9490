#include "delivery/HttpRequestReader.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <vector>

#include "platform/core/Utf8.h"

namespace orvane::HttpRequestReader {

namespace {

std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::string lowercased(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Decimal digits only, as a length is written (RFC 9112 §6.2): a sign makes it no length.
// Nothing when it is not one or does not fit.
std::optional<long long> statedBodyLength(std::string_view text) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The characters a header name is made of (RFC 9110 §5.6.2).
bool isTokenCharacter(char c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isToken(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), isTokenCharacter);
}

bool isControl(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

struct RequestLine {
    std::string_view method;
    std::string_view target;
    std::string_view version;
};

// A method, a target and a version, one space apart and nothing else (RFC 9112 §3): read more
// loosely, a line feed or a stray space could end the line here where a proxy in between reads
// on, and a header only one of us sees slips through.
std::optional<RequestLine> splitRequestLine(std::string_view line) {
    const std::size_t first = line.find(' ');
    if (first == std::string_view::npos) return std::nullopt;
    const std::size_t second = line.find(' ', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    const RequestLine parts{line.substr(0, first), line.substr(first + 1, second - first - 1), line.substr(second + 1)};
    if (!isToken(parts.method) || parts.target.empty()) return std::nullopt;
    if (std::any_of(parts.target.begin(), parts.target.end(), [](char c) { return c == ' ' || isControl(c); }))
        return std::nullopt;
    return parts;
}

// "HTTP/", a digit, a dot and a digit, in that case (RFC 9112 §2.3).
bool isVersion(std::string_view text) {
    return text.size() == 8 && text.starts_with("HTTP/") && isDigit(text[5]) && text[6] == '.' && isDigit(text[7]);
}

// A host name, an address or a bracketed IPv6 address, with an optional port (RFC 9110 §7.2,
// RFC 3986 §3.2.2): no white space, slash, at sign or other character a URI authority cannot hold.
bool isHostValue(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               std::string_view("-._~!$&'()*+,;=%:[]").find(c) != std::string_view::npos;
    });
}

// No transfer coding is decoded here, so a body that comes with one is refused: chunked alone is a
// body without a length; chunked last after others is in codings not spoken here; without chunked
// last the body has no end that could be found (RFC 9112 §6.1, §6.3).
Status refusedCoding(std::string_view codings) {
    std::vector<std::string> named;
    while (!codings.empty()) {
        const std::size_t comma = std::min(codings.find(','), codings.size());
        const std::string_view coding = trimmed(codings.substr(0, comma));
        if (!coding.empty()) named.push_back(lowercased(coding));
        codings.remove_prefix(std::min(comma + 1, codings.size()));
    }
    if (named.empty() || named.back() != "chunked") return Status::badRequest;
    if (std::count(named.begin(), named.end(), "chunked") > 1) return Status::badRequest;
    return named.size() == 1 ? Status::lengthRequired : Status::notImplemented;
}

}  // namespace

Outcome read(std::string_view buffer) {
    const std::size_t blank = buffer.find("\r\n\r\n");
    if (blank == std::string_view::npos) {
        if (buffer.size() > maxBufferedBytes) return Outcome{Status::headTooLarge, {}};
        return {};
    }
    if (blank + 4 > maxBufferedBytes) return Outcome{Status::headTooLarge, {}};
    const std::string_view head = buffer.substr(0, blank);
    // The blank line has arrived, so nothing more belongs to the head: waiting would only hold
    // the connection until its deadline.
    if (!Utf8::isValid(head)) return Outcome{Status::badRequest, {}};

    Outcome out;
    std::size_t lineStart = 0;
    bool first = true;
    // A body length that the peer states twice differently, or beside a transfer coding, could
    // frame the request differently for us and for whatever sits in between (RFC 9112 §6.3).
    std::optional<std::string> statedLength;
    std::optional<std::string> codings;
    std::string_view version;
    int hosts = 0;
    while (lineStart <= head.size()) {
        const std::size_t lineEnd = std::min(head.find("\r\n", lineStart), head.size());
        const std::string_view line = head.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 2;
        if (first) {
            first = false;
            const auto parts = splitRequestLine(line);
            if (!parts || !isVersion(parts->version)) return Outcome{Status::badRequest, {}};
            if (parts->version != "HTTP/1.1" && parts->version != "HTTP/1.0")
                return Outcome{Status::versionNotSupported, {}};
            out.request.method = parts->method;
            out.request.target = parts->target;
            version = parts->version;
            continue;
        }
        // A line that is not a name of token characters, a colon and a value is refused, not
        // skipped or read around: white space before the colon or a folded line could hide a
        // header from us that a proxy in between reads (RFC 9112 §5). So could a line break or a
        // NUL inside a value (RFC 9110 §5.5).
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || !isToken(line.substr(0, colon))) return Outcome{Status::badRequest, {}};
        std::string value(trimmed(line.substr(colon + 1)));
        if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
            return Outcome{Status::badRequest, {}};
        const std::string name = lowercased(line.substr(0, colon));
        if (name == "content-length") {
            if (statedLength && *statedLength != value) return Outcome{Status::badRequest, {}};
            statedLength = value;
        }
        if (name == "host") {
            ++hosts;
            if (!isHostValue(value)) return Outcome{Status::badRequest, {}};
        }
        // Repeated, the codings make one list in order.
        if (name == "transfer-encoding") codings = codings ? *codings + "," + value : value;
        out.request.headers[name] = std::move(value);
    }
    // One Host, which HTTP/1.0 may leave out; two, even alike, are refused (RFC 9112 §3.2).
    if (hosts > 1 || (hosts == 0 && version == "HTTP/1.1")) return Outcome{Status::badRequest, {}};
    if (codings) return Outcome{statedLength ? Status::badRequest : refusedCoding(*codings), {}};

    long long length = 0;
    if (const auto it = out.request.headers.find("content-length"); it != out.request.headers.end()) {
        const auto value = statedBodyLength(it->second);
        if (!value || *value > static_cast<long long>(maxBodyBytes)) return Outcome{Status::badRequest, {}};
        length = *value;
    }
    const std::size_t bodyStart = blank + 4;
    if (buffer.size() - bodyStart < static_cast<std::size_t>(length)) return {};
    out.request.body = std::string(buffer.substr(bodyStart, static_cast<std::size_t>(length)));
    out.status = Status::complete;
    return out;
}

}  // namespace orvane::HttpRequestReader
