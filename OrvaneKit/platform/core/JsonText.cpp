/*
 * Reads and writes the JSON text of stored formats without building a tree. The Reader is a pull
 * parser. next() runs a small state machine over a raw pointer, keeps a stack of open containers,
 * and leaves each key, string or number text in text_ for the caller. The Writer writes in place
 * into a caller's string that has been enlarged to its whole capacity, and shrinks it back when
 * the Writer is destroyed. Path chains are only turned into error messages, through describe() and
 * fail(). The number helpers turn number texts into C++ values and refuse values that do not fit.
 */
#include "platform/core/JsonText.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <sys/mman.h>

#include "platform/core/AsciiText.h"
#include "platform/core/Error.h"
#include "platform/core/Utf8.h"

namespace orvane::Json {

namespace {

// Collects the chain from the innermost Path upward, then prints it outermost first. The root
// gives "record.key", each element gives "[index]", and each deeper field gives only ".key". For
// example, the result can be "ShootSession.clips[3].samples[0].luma".
std::string fullPath(const Path& at) {
    std::vector<const Path*> chain;
    for (const Path* p = &at; p != nullptr; p = p->parent) chain.push_back(p);
    std::string out;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const Path& p = **it;
        if (it == chain.rbegin()) {
            out += p.record;
            if (!p.key.empty()) out += "." + std::string(p.key);
        } else if (p.key.empty()) {
            out += "[" + std::to_string(p.index) + "]";
        } else {
            out += "." + std::string(p.key);
        }
    }
    return out;
}

}  // namespace

// The short form is the nearest enclosing field plus the indices below it. A luma field path gives
// "TimelineSample.luma", while the full path is longer, so both forms are returned. A root-level
// field gives a short form equal to the full one, so only one is returned.
std::string describe(const Path& at) {
    std::string full = fullPath(at);
    // Name the innermost record that holds a key, then whatever indices follow it.
    const Path* owner = nullptr;
    std::vector<const Path*> tail;
    for (const Path* p = &at; p != nullptr; p = p->parent) {
        if (!p->key.empty()) {
            owner = p;
            break;
        }
        tail.push_back(p);
    }
    if (owner == nullptr) return full;
    std::string shortForm = std::string(owner->record) + "." + std::string(owner->key);
    for (auto it = tail.rbegin(); it != tail.rend(); ++it) shortForm += "[" + std::to_string((*it)->index) + "]";
    if (shortForm == full) return full;
    return shortForm + " (at " + full + ")";
}

// Inserting before " (at " gives "TimelineSample.luma: what (at ...)" rather than putting the
// reason after the brackets.
void fail(const Path& at, ErrorCode code, std::string_view what) {
    std::string message = describe(at);
    // Put the reason right after the short name, before the location in brackets.
    const auto bracket = message.find(" (at ");
    if (bracket == std::string::npos)
        message += ": " + std::string(what);
    else
        message.insert(bracket, ": " + std::string(what));
    throw Error(std::string(errorDomain), code, message);
}

// Cutting at 80 bytes can split a multi-byte character, so the prefix is repaired before it is
// escaped. The temporary Writer is destroyed at the end of its statement, trimming out, so the
// ellipsis is appended after the quoted text.
std::string quoted(std::string_view text) {
    constexpr std::size_t limit = 80;
    std::string out;
    Writer(out).string(Utf8::repaired(text.substr(0, limit)));
    if (text.size() > limit) out += "…";
    return out;
}

// Reading

Reader::Reader(std::string_view text, std::string_view record) noexcept
    : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), record_(record) {}

// The byte offset is the read position when the error was found, counted from the start of the
// text.
void Reader::invalid(std::string_view what) const {
    throw Error(std::string(errorDomain), invalidJSON,
                std::string(record_) + ": not valid JSON (" + std::string(what) + " at byte " +
                    std::to_string(p_ - begin_) + ")");
}

void Reader::skipSpace() noexcept {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
}

// The depth is checked before writing, so containers_ is indexed at most maxDepth-1 and the 257th
// nested container fails.
void Reader::push(bool object) {
    if (depth_ == maxDepth) invalid("nested deeper than " + std::to_string(maxDepth) + " levels");
    containers_[depth_++] = object ? 'o' : 'a';
    state_ = object ? State::objectStart : State::arrayStart;
}

// Separators and closing brackets are handled here, so value() only ever starts a value. A
// trailing comma is refused: in an object the state becomes key and '}' fails "expected a key"; in
// an array ']' reaches value() and fails "unexpected character".
Token Reader::next() {
    skipSpace();
    if (state_ == State::afterValue) {
        // Depth 0 after a value means the top-level value is complete, so any further token
        // request is an error.
        if (depth_ == 0) invalid("more than one value");
        const bool object = containers_[depth_ - 1] == 'o';
        if (p_ == end_) invalid("unexpected end");
        const char c = *p_;
        if (c == ',') {
            ++p_;
            skipSpace();
            state_ = object ? State::key : State::value;
        } else if (c == (object ? '}' : ']')) {
            ++p_;
            // State stays afterValue after a close, so the enclosing container next expects ',' or
            // its own closing bracket.
            --depth_;
            if (depth_ == 0) done_ = true;
            return object ? Token::endObject : Token::endArray;
        } else {
            invalid(object ? "expected ',' or '}'" : "expected ',' or ']'");
        }
    } else if (state_ == State::objectStart || state_ == State::arrayStart) {
        const bool object = state_ == State::objectStart;
        // Handles "{}" and "[]" right away, before any key or value is required.
        if (p_ != end_ && *p_ == (object ? '}' : ']')) {
            ++p_;
            --depth_;
            state_ = State::afterValue;
            if (depth_ == 0) done_ = true;
            return object ? Token::endObject : Token::endArray;
        }
        state_ = object ? State::key : State::value;
    }
    if (state_ == State::key) {
        if (p_ == end_ || *p_ != '"') invalid("expected a key");
        string();
        skipSpace();
        if (p_ == end_ || *p_ != ':') invalid("expected ':'");
        ++p_;
        state_ = State::value;
        return Token::key;
    }
    if (done_) invalid("more than one value");
    return value();
}

// State is set to afterValue first; push() then replaces it for containers. Scalars at depth 0
// mark the document done.
Token Reader::value() {
    if (p_ == end_) invalid("unexpected end");
    const char c = *p_;
    state_ = State::afterValue;
    switch (c) {
    case '{':
        ++p_;
        push(true);
        return Token::beginObject;
    case '[':
        ++p_;
        push(false);
        return Token::beginArray;
    case '"':
        string();
        if (depth_ == 0) done_ = true;
        return Token::string;
    case 't':
        literal("true");
        return Token::trueValue;
    case 'f':
        literal("false");
        return Token::falseValue;
    case 'n':
        literal("null");
        return Token::null;
    default:
        if (c == '-' || (c >= '0' && c <= '9')) {
            number();
            return Token::number;
        }
        invalid("unexpected character");
    }
}

// Only the word's bytes are checked. A following stray character is then refused by the next token
// or by finish().
void Reader::literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0)
        invalid("unexpected character");
    p_ += word.size();
    if (depth_ == 0) done_ = true;
}

// Follows the JSON number grammar. A leading zero ends the integer part, so in "01" the "1" is
// left over and later refused. A lone "-" fails because digits() finds nothing. value() has
// already made sure p_ is not at the end, so the first dereference is in range.
void Reader::number() {
    const char* start = p_;
    const auto digits = [&] {
        const char* first = p_;
        while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        return p_ != first;
    };
    if (*p_ == '-') ++p_;
    if (p_ != end_ && *p_ == '0') {
        ++p_;
    } else if (!digits()) {
        invalid("bad number");
    }
    integer_ = true;
    if (p_ != end_ && *p_ == '.') {
        ++p_;
        integer_ = false;
        if (!digits()) invalid("bad number");
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
        ++p_;
        integer_ = false;
        if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
        if (!digits()) invalid("bad number");
    }
    // The number's text points into the source, not into a copy.
    text_ = std::string_view(start, static_cast<std::size_t>(p_ - start));
    if (depth_ == 0) done_ = true;
}

// Fast path: a string without escapes is returned as a view into the source, and UTF-8 is checked
// only when some byte is 0x80 or above.
void Reader::string() {
    ++p_;  // the opening quote
    const char* start = p_;
    bool ascii = true;
    while (true) {
        if (p_ == end_) invalid("unterminated string");
        const auto c = static_cast<unsigned char>(*p_);
        if (c == '"') break;
        if (c == '\\') break;
        if (c < 0x20) invalid("control character in a string");
        ascii &= c < 0x80;
        ++p_;
    }
    if (*p_ == '"') {
        text_ = std::string_view(start, static_cast<std::size_t>(p_ - start));
        if (!ascii && !Utf8::isValid(text_)) invalid("invalid UTF-8");
        ++p_;
        return;
    }
    // Escapes: unescape into the reusable buffer.
    unescaped_.assign(start, p_);
    const auto hex4 = [&]() -> char32_t {
        // Fewer than four bytes left, or any non-hex digit, is a bad escape.
        if (end_ - p_ < 4) invalid("bad \\u escape");
        char32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const int d = Ascii::hexValue(p_[i]);
            if (d < 0) invalid("bad \\u escape");
            v = v * 16 + static_cast<char32_t>(d);
        }
        p_ += 4;
        return v;
    };
    while (true) {
        if (p_ == end_) invalid("unterminated string");
        const auto c = static_cast<unsigned char>(*p_);
        if (c == '"') break;
        if (c < 0x20) invalid("control character in a string");
        if (c != '\\') {
            ascii &= c < 0x80;
            unescaped_.push_back(static_cast<char>(c));
            ++p_;
            continue;
        }
        ++p_;
        if (p_ == end_) invalid("unterminated string");
        const char e = *p_++;
        switch (e) {
        case '"': unescaped_.push_back('"'); break;
        case '\\': unescaped_.push_back('\\'); break;
        case '/': unescaped_.push_back('/'); break;
        case 'b': unescaped_.push_back('\b'); break;
        case 'f': unescaped_.push_back('\f'); break;
        case 'n': unescaped_.push_back('\n'); break;
        case 'r': unescaped_.push_back('\r'); break;
        case 't': unescaped_.push_back('\t'); break;
        case 'u': {
            char32_t v = hex4();
            if (v >= 0xD800 && v <= 0xDBFF) {
                if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') invalid("lone surrogate in \\u escape");
                p_ += 2;
                const char32_t low = hex4();
                if (low < 0xDC00 || low > 0xDFFF) invalid("lone surrogate in \\u escape");
                v = 0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00);
            } else if (v >= 0xDC00 && v <= 0xDFFF) {
                invalid("lone surrogate in \\u escape");
            }
            Utf8::append(unescaped_, v);
            break;
        }
        default:
            invalid("bad escape");
        }
    }
    ++p_;
    // text_ now views unescaped_, which is why a string's text stays valid only until the next
    // string is read.
    text_ = unescaped_;
    if (!ascii && !Utf8::isValid(text_)) invalid("invalid UTF-8");
}

// A scalar is already fully read. For a container, push() has already raised depth_, so tokens are
// read until depth falls back to the level outside it.
void Reader::skip(Token first) {
    if (first != Token::beginObject && first != Token::beginArray) return;
    const std::size_t level = depth_ - 1;
    while (depth_ > level) (void)next();
}

// done_ is set only once a top-level value is complete, so empty or truncated text fails
// "unexpected end".
void Reader::finish() {
    skipSpace();
    if (!done_) invalid("unexpected end");
    if (p_ != end_) invalid("more than one value");
}

void validate(std::string_view text, std::string_view record) {
    Reader r(text, record);
    r.skip(r.next());
    r.finish();
}

// Writing

namespace {

// A big document would otherwise fault its fresh buffer in one small page at a time, and each
// fault is dear (in a virtual machine most of all): ask for large pages and take them all at once.
void prepareLarge(std::string& out) {
    // Large pages are 2 MiB, so only buffers of 8 MiB or more are advised. The range is rounded
    // inward to 2 MiB boundaries so it stays inside the buffer.
    constexpr std::uintptr_t huge = std::uintptr_t{2} << 20;
    if (out.capacity() < 4 * huge) return;
    const auto first = (reinterpret_cast<std::uintptr_t>(out.data()) + huge - 1) & ~(huge - 1);
    const auto last = (reinterpret_cast<std::uintptr_t>(out.data()) + out.capacity()) & ~(huge - 1);
    if (last <= first) return;
    (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    // Older kernels refuse this; the pages then come as they are first written.
    (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
}

}  // namespace

// The string is resized to its full capacity so the Writer can write through a raw pointer.
// Writing starts after any existing content, and the destructor cuts off the unwritten tail. At
// least 256 spare bytes are reserved.
Writer::Writer(std::string& out, std::size_t reserve) : out_(out) {
    const std::size_t used = out_.size();
    out_.reserve(used + std::max<std::size_t>(reserve, 256));
    prepareLarge(out_);
    out_.resize(out_.capacity());
    p_ = out_.data() + used;
    end_ = out_.data() + out_.size();
}

Writer::~Writer() { out_.resize(static_cast<std::size_t>(p_ - out_.data())); }

// Grows to at least double the current size. Only the used bytes are copied, and the pointers are
// recomputed because the data has moved. The old buffer is freed with `bigger`.
void Writer::grow(std::size_t n) {
    const auto used = static_cast<std::size_t>(p_ - out_.data());
    std::string bigger;
    bigger.reserve(std::max(2 * out_.size(), used + n));
    prepareLarge(bigger);
    bigger.assign(out_.data(), used);
    bigger.resize(bigger.capacity());
    out_.swap(bigger);
    p_ = out_.data() + used;
    end_ = out_.data() + out_.size();
}

// Each 16384-byte piece needs at most 98304 bytes of room, instead of six times the whole text at
// once.
void Writer::string(std::string_view text) {
    raw('"');
    // Worst case every byte becomes \u00XX: escape in pieces, each with room ensured.
    constexpr std::size_t chunk = 1 << 14;
    for (std::size_t at = 0; at < text.size(); at += chunk) escaped(text.substr(at, chunk));
    raw('"');
}

void Writer::escaped(std::string_view text) {
    ensure(text.size() * 6);
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        // Bytes of 0x80 and above (UTF-8) and 0x7F are copied unchanged; only quote, backslash and
        // control bytes are escaped.
        if (c >= 0x20 && c != '"' && c != '\\') {
            *p_++ = ch;
            continue;
        }
        *p_++ = '\\';
        switch (c) {
        case '"': *p_++ = '"'; break;
        case '\\': *p_++ = '\\'; break;
        case '\b': *p_++ = 'b'; break;
        case '\f': *p_++ = 'f'; break;
        case '\n': *p_++ = 'n'; break;
        case '\r': *p_++ = 'r'; break;
        case '\t': *p_++ = 't'; break;
        default: {
            static constexpr char hex[] = "0123456789abcdef";
            *p_++ = 'u';
            *p_++ = '0';
            *p_++ = '0';
            *p_++ = hex[c >> 4];
            *p_++ = hex[c & 15];
        }
        }
    }
}

void Writer::integer(std::int64_t v) {
    // 24 bytes is more than the longest int64 text, "-9223372036854775808", which is 20
    // characters.
    ensure(24);
    p_ = std::to_chars(p_, end_, v).ptr;
}

void Writer::unsignedInteger(std::uint64_t v) {
    ensure(24);
    p_ = std::to_chars(p_, end_, v).ptr;
}

void Writer::number(double v) {
    ensure(48);
    if (std::signbit(v)) {
        *p_++ = '-';
        v = -v;
    }
    // Both zeros are written with a fraction, giving "0.0" or "-0.0".
    if (v == 0) {
        copy("0.0");
        return;
    }
    // The shortest digits that read back exactly, then laid out: plain between 1e-5 and 1e15,
    // otherwise with an exponent of at least two digits.
    char sci[32];
    // Scientific to_chars gives the shortest digits that read back exactly, always with a signed
    // exponent such as "1.2e+01". The loops below rely on that form.
    const auto r = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific);
    char digits[24];
    int k = 0;
    const char* p = sci;
    for (; p != r.ptr && *p != 'e'; ++p)
        if (*p != '.') digits[k++] = *p;
    int exponent = 0;
    ++p;
    const bool negative = *p == '-';
    ++p;
    std::from_chars(p, r.ptr, exponent);
    if (negative) exponent = -exponent;
    // For 12.0, "1.2e+01" gives digits "12", k=2 and n=2. For 0.0001, "1e-04" gives k=1 and n=-3.
    const int n = exponent + 1;  // the value is 0.d1d2...dk × 10^n
    constexpr int minExp = -4;
    constexpr int maxExp = std::numeric_limits<double>::digits10;
    char* out = p_;
    // Whole number: 12.0 is written as "12" plus ".0".
    if (k <= n && n <= maxExp) {
        std::memcpy(out, digits, static_cast<std::size_t>(k));
        out += k;
        std::memset(out, '0', static_cast<std::size_t>(n - k));
        out += n - k;
        *out++ = '.';
        *out++ = '0';
    } else if (0 < n && n <= maxExp) {
        std::memcpy(out, digits, static_cast<std::size_t>(n));
        out += n;
        *out++ = '.';
        std::memcpy(out, digits + n, static_cast<std::size_t>(k - n));
        out += k - n;
    } else if (minExp < n && n <= 0) {
        *out++ = '0';
        *out++ = '.';
        std::memset(out, '0', static_cast<std::size_t>(-n));
        out += -n;
        std::memcpy(out, digits, static_cast<std::size_t>(k));
        out += k;
    } else {
        *out++ = digits[0];
        if (k > 1) {
            *out++ = '.';
            std::memcpy(out, digits + 1, static_cast<std::size_t>(k - 1));
            out += k - 1;
        }
        *out++ = 'e';
        int e = n - 1;
        *out++ = e < 0 ? '-' : '+';
        if (e < 0) e = -e;
        if (e < 10) {
            *out++ = '0';
            *out++ = static_cast<char>('0' + e);
        } else {
            out = std::to_chars(out, out + 4, e).ptr;
        }
    }
    p_ = out;
}

// Numbers

double doubleFromText(std::string_view text, const Path& at) {
    double d = 0;
    const char* first = text.data();
    const auto r = std::from_chars(first, text.data() + text.size(), d);
    // "1e-400" and "-1e-400" read as 0.0 and -0.0, while "1e400" fails.
    if (r.ec == std::errc::result_out_of_range) {
        // Too small to hold reads as zero, as every reader does; too large is out of range.
        const auto e = text.find_first_of("eE");
        if (e != std::string_view::npos && text.find('-', e) != std::string_view::npos)
            return text.front() == '-' ? -0.0 : 0.0;
        fail(at, invalidValue, "number out of range");
    }
    // Trailing text or a non-number fails, so every byte must be part of the number.
    if (r.ec != std::errc() || r.ptr != text.data() + text.size()) fail(at, invalidValue, "expected a number");
    return d;
}

std::int64_t intFromText(std::string_view text, bool integerText, const Path& at) {
    // Integer texts are read exactly. "9223372036854775808" fails, since it is one above the int64
    // maximum.
    if (integerText) {
        std::int64_t v = 0;
        const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
        if (r.ec == std::errc() && r.ptr == text.data() + text.size()) return v;
        fail(at, invalidValue, "number out of the 64-bit integer range");
    }
    // A text with a fraction or exponent is accepted if it is whole: "1e3" gives 1000 and "2.5"
    // fails.
    double d = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), d);
    if (r.ec != std::errc() || !std::isfinite(d) || d != std::trunc(d)) {
        // A tiny fraction such as 1e-400 is not a whole number either.
        fail(at, invalidValue, "expected a whole number");
    }
    // Beyond 2^53 the text no longer says which integer it meant; such a number is not exact.
    constexpr double exactLimit = 9007199254740992.0;
    // A whole number above 2^53 in magnitude is refused, even if it fits in int64. For example,
    // "1e16" fails.
    if (std::fabs(d) > exactLimit) fail(at, invalidValue, "number out of the 64-bit integer range");
    return static_cast<std::int64_t>(d);
}

}  // namespace orvane::Json
