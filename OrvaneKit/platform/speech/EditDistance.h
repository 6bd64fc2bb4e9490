#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace orvane::speech {

// Items to change, insert or delete to turn `from` into `to` (words of a transcript, sounds of a
// word).
inline std::size_t editDistance(const std::vector<std::string>& from, const std::vector<std::string>& to) {
    std::vector<std::size_t> row(to.size() + 1);
    for (std::size_t j = 0; j <= to.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= from.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= to.size(); ++j) {
            const std::size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (from[i - 1] != to[j - 1] ? 1u : 0u)});
            diagonal = up;
        }
    }
    return row[to.size()];
}

}  // namespace orvane::speech
