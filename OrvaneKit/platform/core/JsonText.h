#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The one JSON reader and the one JSON writer of every stored format. Neither builds a tree: the
// record codecs (RecordJson.h) pull tokens straight into records and append records straight to text,
// and the generic Json::Value is only built where a caller asks for it (Json.h).
namespace orvane::Json {

inline constexpr std::string_view errorDomain = "Orvane.JSON";

enum ErrorCode : int {
    invalidJSON = 1,       // the bytes are not JSON
    missingKey = 2,        // a required key is absent or null
    invalidValue = 3,      // wrong JSON type, or a text or number the field cannot hold
    notRepresentable = 4,  // writing: a value without a JSON form
};

// Deeper nesting than any stored form needs is refused, so hostile text cannot exhaust the stack.
inline constexpr std::size_t maxDepth = 256;

// Where a value sits in a document, kept on the caller's stack as it descends; used only for messages.
struct Path {
    const Path* parent = nullptr;
    std::string_view record;  // the record whose field `key` is; empty for a list element
    std::string_view key;
    std::size_t index = 0;

    Path field(std::string_view owner, std::string_view name) const noexcept { return Path{this, owner, name, 0}; }
    Path element(std::size_t i) const noexcept { return Path{this, {}, {}, i}; }
};

// "VideoClip.fps", or for a nested value "TimelineSample.luma (at ShootSession.clips[3].samples[0].luma)".
std::string describe(const Path& at);

// Throws orvane::Error (domain "Orvane.JSON") whose message names the record and key: "VideoClip.fps: <what>".
[[noreturn]] void fail(const Path& at, ErrorCode code, std::string_view what);

// A text for a message: in JSON quotes, shortened when long, never invalid UTF-8.
std::string quoted(std::string_view text);

enum class Token : std::uint8_t { beginObject, endObject, beginArray, endArray, key, string, number, trueValue, falseValue, null };

// Pulls one token at a time from JSON text and checks the grammar, UTF-8 and nesting as it goes.
// The text of a key, string or number token stays valid until the next call of next().
class Reader {
public:
    // `record` names the document in messages about bad text.
    Reader(std::string_view text, std::string_view record) noexcept;

    Token next();
    // A key's or string's unescaped text, or a number's text as written.
    std::string_view text() const noexcept { return text_; }
    // The number token has no fraction and no exponent.
    bool integerText() const noexcept { return integer_; }
    // Skips the rest of the value whose first token is `first`.
    void skip(Token first);
    // Only white space may follow the document's value.
    void finish();

    [[noreturn]] void invalid(std::string_view what) const;

private:
    enum class State : std::uint8_t { value, objectStart, arrayStart, key, afterValue };
    void skipSpace() noexcept;
    Token value();
    void string();
    void number();
    void literal(std::string_view word);
    void push(bool object);

    const char* begin_;
    const char* p_;
    const char* end_;
    std::string_view record_;
    std::string_view text_;
    std::string unescaped_;
    bool integer_ = false;
    State state_ = State::value;
    std::size_t depth_ = 0;
    bool done_ = false;
    char containers_[maxDepth];  // 'o' or 'a' for each open container
};

// Appends JSON to one string, reserved up front (`reserve` bytes) and written in place; the string
// holds room beyond the text while the writer lives, and is cut to the text when it goes. Doubles are
// written in their shortest exact form, laid out the way stored documents have always shown them
// ("12.0", "0.0001", "1e-05", "1.5e+300").
class Writer {
public:
    explicit Writer(std::string& out, std::size_t reserve = 0);
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    void raw(char c) {
        ensure(1);
        *p_++ = c;
    }
    void raw(std::string_view text) {
        ensure(text.size());
        copy(text);
    }
    // `"name":` for a name that needs no escaping.
    void plainKey(std::string_view name) {
        ensure(name.size() + 3);
        *p_++ = '"';
        copy(name);
        *p_++ = '"';
        *p_++ = ':';
    }
    // Valid UTF-8 only; the caller checks (see Utf8::isValid).
    void string(std::string_view text);
    void integer(std::int64_t v);
    void unsignedInteger(std::uint64_t v);
    // Finite values only; the caller checks.
    void number(double v);
    void boolean(bool v) { raw(v ? std::string_view("true") : std::string_view("false")); }
    void null() { raw(std::string_view("null")); }

private:
    void ensure(std::size_t n) {
        if (static_cast<std::size_t>(end_ - p_) < n) grow(n);
    }
    // Room for at least `n` more bytes.
    void grow(std::size_t n);
    void escaped(std::string_view text);
    // Room must have been ensured.
    void copy(std::string_view text) noexcept {
        if (text.size() <= 16) {
            for (const char c : text) *p_++ = c;
        } else {
            __builtin_memcpy(p_, text.data(), text.size());
            p_ += text.size();
        }
    }

    std::string& out_;
    char* p_ = nullptr;
    char* end_ = nullptr;
};

// Throws the reader's error if `text` is not one well-formed JSON value.
void validate(std::string_view text, std::string_view record);

// Number texts as the record fields read them. Each fails naming `at`.
std::int64_t intFromText(std::string_view text, bool integerText, const Path& at);
double doubleFromText(std::string_view text, const Path& at);

}  // namespace orvane::Json
