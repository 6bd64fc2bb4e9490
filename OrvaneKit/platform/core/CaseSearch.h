#pragma once

#include <memory>
#include <string_view>

namespace orvane::Unicode {

// Finds a query as one contiguous piece of a text without regard to letter case, by the case rules
// of the user's language (ICU's default locale); accents and other marks count ("e" does not find
// "é"). The query is folded once, each text when searched.
class CaseSearch {
public:
    explicit CaseSearch(std::string_view query);
    ~CaseSearch();
    CaseSearch(CaseSearch&&) noexcept;
    CaseSearch& operator=(CaseSearch&&) noexcept;

    bool foundIn(std::string_view text) const;

private:
    struct Folded;
    std::unique_ptr<Folded> query_;
};

}  // namespace orvane::Unicode
