/*
 * Splits UTF-8 text into extended grapheme clusters with ICU's root-locale character break
 * iterator, in three ways: counting the clusters, finding the byte offset after a number of them,
 * or returning them as views into the text. Counting converts the text to UTF-16. The other two
 * give ICU the UTF-8 bytes directly, so boundaries come out as byte offsets. Each falls back to
 * code points when ICU fails.
 */
#include "platform/core/Graphemes.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include <memory>

#include "platform/core/Utf8.h"

namespace orvane::Unicode {

std::size_t graphemeCount(std::string_view text) {
    const icu::UnicodeString source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return static_cast<std::size_t>(source.countChar32());
    it->setText(source);
    std::size_t count = 0;
    // Each boundary after the start closes one cluster; empty text has no such boundary, so it
    // counts 0.
    it->first();
    while (it->next() != icu::BreakIterator::DONE) ++count;
    return count;
}

}  // namespace orvane::Unicode

namespace orvane::Unicode {

std::size_t graphemeOffset(std::string_view text, std::size_t count) {
    if (count == 0) return 0;
    UErrorCode status = U_ZERO_ERROR;
    UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_FAILURE(status)) return text.size();
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) {
        utext_close(ut);
        return text.size();
    }
    // On UTF-8 text the iterator's positions are byte offsets.
    it->setText(ut, status);
    // Stays at the whole length when the text holds fewer than count clusters; for "e" with U+0301
    // then "x", a count of 1 gives 3.
    std::size_t offset = text.size();
    std::size_t seen = 0;
    it->first();
    for (int32_t at = it->next(); at != icu::BreakIterator::DONE; at = it->next()) {
        // seen counts the boundaries after the start, one per cluster.
        if (++seen == count) {
            offset = static_cast<std::size_t>(at);
            break;
        }
    }
    // The iterator is destroyed before the UText it reads is closed.
    it.reset();
    utext_close(ut);
    return offset;
}

}  // namespace orvane::Unicode

namespace orvane::Unicode {

std::vector<std::string_view> graphemes(std::string_view text) {
    std::vector<std::string_view> out;
    // Making a break iterator costs more than splitting a line; shot search splits thousands.
    thread_local UErrorCode made = U_ZERO_ERROR;
    // Built once per thread and kept; made holds the status of its creation.
    thread_local const std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), made));
    UErrorCode status = U_ZERO_ERROR;
    UText* ut = U_SUCCESS(made) && it ? utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status)
                                      : nullptr;
    if (!ut || U_FAILURE(status)) {
        // No iterator: one piece per scalar.
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t start = at;
            (void)Utf8::next(text, at);
            out.push_back(text.substr(start, at - start));
        }
        if (ut) utext_close(ut);
        return out;
    }
    // On UTF-8 text the iterator's positions are byte offsets.
    it->setText(ut, status);
    // Each piece lies between two consecutive boundaries; empty text gives no pieces.
    for (int32_t start = it->first(), end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next())
        out.push_back(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
    // Leave no pointer into the caller's text behind.
    it->setText(icu::UnicodeString());
    utext_close(ut);
    return out;
}

}  // namespace orvane::Unicode
