/*
 * Creates, parses and prints 16-byte identifiers. random fills the bytes from getrandom and stamps
 * the version and variant bits. parse and text convert to and from the 36-character hyphenated
 * form: parse accepts either case, and text writes upper case.
 */
#include "platform/core/Uuid.h"
#include "platform/core/AsciiText.h"

#include <sys/random.h>

#include <cerrno>

#include "platform/core/Error.h"

namespace orvane {

Uuid Uuid::random() {
    Uuid u;
    std::size_t filled = 0;
    // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop
    // retries until all 16 bytes are filled; any other error throws.
    while (filled < u.bytes.size()) {
        const ssize_t n = getrandom(u.bytes.data() + filled, u.bytes.size() - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw Error::posix(errno);
        }
        filled += static_cast<std::size_t>(n);
    }
    // Sets the high nibble of byte 6 to 4, the version, and the top two bits of byte 8 to binary
    // 10, the variant.
    u.bytes[6] = static_cast<std::uint8_t>((u.bytes[6] & 0x0F) | 0x40);
    u.bytes[8] = static_cast<std::uint8_t>((u.bytes[8] & 0x3F) | 0x80);
    return u;
}

std::optional<Uuid> Uuid::parse(std::string_view text) noexcept {
    if (text.size() != 36) return std::nullopt;
    Uuid u;
    std::size_t byte = 0;
    for (std::size_t i = 0; i < text.size();) {
        // Hyphens sit at text offsets 8, 13, 18 and 23, and every other position starts a
        // two-digit byte, so the 32 digits fill exactly 16 bytes and i + 1 stays in range.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        const int hi = Ascii::hexValue(text[i]);
        const int lo = Ascii::hexValue(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        u.bytes[byte++] = static_cast<std::uint8_t>(hi * 16 + lo);
        i += 2;
    }
    return u;
}

std::string Uuid::text() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Bytes 4, 6, 8 and 10 each start a new group, which gives the 8-4-4-4-12 layout.
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 0x0F]);
    }
    return out;
}

}  // namespace orvane
