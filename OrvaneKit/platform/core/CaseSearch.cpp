/*
 * Folds the query and each searched text the same way (default-locale lowering, case folding, NFC)
 * and tests whether the folded query occurs in the folded text. The query sits behind a pointer to
 * a struct defined only here, so the header needs no ICU types.
 */
#include "platform/core/CaseSearch.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace orvane::Unicode {
namespace {

// Lower-cased in the user's language, then case-folded (ß finds SS), composed so that a precomposed
// and a decomposed accent match.
icu::UnicodeString folded(std::string_view text) {
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    s.toLower(icu::Locale::getDefault()).foldCase();
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    // If ICU gives no NFC normalizer, or normalizing fails, the folded but unnormalized text is
    // used.
    if (U_FAILURE(status)) return s;
    icu::UnicodeString composed = nfc->normalize(s, status);
    return U_SUCCESS(status) ? composed : s;
}

}  // namespace

struct CaseSearch::Folded {
    icu::UnicodeString text;
};

CaseSearch::CaseSearch(std::string_view query) : query_(std::make_unique<Folded>(Folded{folded(query)})) {}
// These are defaulted here, where Folded is complete, because unique_ptr must be able to destroy
// it.
CaseSearch::~CaseSearch() = default;
CaseSearch::CaseSearch(CaseSearch&&) noexcept = default;
CaseSearch& CaseSearch::operator=(CaseSearch&&) noexcept = default;

bool CaseSearch::foundIn(std::string_view text) const {
    // An empty query matches every text.
    if (query_->text.isEmpty()) return true;
    return folded(text).indexOf(query_->text) >= 0;
}

}  // namespace orvane::Unicode
