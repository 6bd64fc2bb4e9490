/*
 * Hashes raw bytes, and compares and hashes texts so that canonically equivalent strings count as
 * one value, skipping normalization for pure ASCII.
 */
#include "platform/core/Record.h"

#include <algorithm>
#include <cstring>

#include "platform/core/Unicode.h"

namespace orvane {

namespace {
bool isAscii(std::string_view s) noexcept {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}
}  // namespace

void Hasher::mixBytes(std::string_view bytes) noexcept {
    // Mixing the length first keeps "a" apart from "a" plus a zero byte, whose zero-padded tail
    // words would match.
    mix(bytes.size());
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, 8);
        mix(word);
    }
    std::uint64_t tail = 0;
    std::memcpy(&tail, bytes.data() + i, bytes.size() - i);
    mix(tail);
}

bool FieldValue::same(const std::string& a, const std::string& b) {
    if (a == b) return true;
    // Two distinct ASCII texts are never canonically equivalent, so normalization is not needed.
    if (isAscii(a) && isAscii(b)) return false;
    return Unicode::canonicallyEqual(a, b);
}

void FieldValue::hash(Hasher& h, const std::string& v) {
    // Canonically equivalent texts are equal, so they must hash alike: hash the composed form.
    if (isAscii(v))
        h.mixBytes(v);
    else
        h.mixBytes(Unicode::nfc(v));
}

}  // namespace orvane
