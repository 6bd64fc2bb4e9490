#pragma once

#include "support/ProgramOutput.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace orvane::testing {

// The FCPXML 1.10 DTD to validate against: ORVANE_TEST_FCPXML_DTD, else the copy the build found
// (ORVANE_FCPXML_DTD); empty when there is none on this machine.
inline std::string fcpxmlDTD() {
    if (const char* path = std::getenv("ORVANE_TEST_FCPXML_DTD"); path && *path) return path;
#ifdef ORVANE_FCPXML_DTD
    if (std::filesystem::exists(ORVANE_FCPXML_DTD)) return ORVANE_FCPXML_DTD;
#endif
    return {};
}

// xmllint --noout --nonet --dtdvalid <dtd> <file>: the exit status (0 valid), -1 when it cannot run.
inline int xmllintDTDStatus(const std::filesystem::path& file, const std::string& dtd) {
    return runForStatus({"xmllint", "--noout", "--nonet", "--dtdvalid", dtd, file.string()});
}

inline void writeText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Problems of an xmeml document for a reader that reads once from top to bottom: a file reference
// (<file id="x"/>) or <masterclipid> before the element it names, and a <linkclipref> naming a
// clip item that does not exist anywhere. Empty when there are none.
inline std::vector<std::string> xmemlReferenceProblems(const std::string& text) {
    std::vector<std::string> problems;
    std::set<std::string> files, masters, items;
    static const std::regex clipItem(R"re(<clipitem id="([^"]*)")re");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), clipItem); it != std::sregex_iterator(); ++it)
        items.insert((*it)[1]);
    static const std::regex token(
        R"re(<file id="([^"]*)"(/?)>|<clip id="([^"]*)"(/?)>|<masterclipid>([^<]*)</masterclipid>|<linkclipref>([^<]*)</linkclipref>)re");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), token); it != std::sregex_iterator(); ++it) {
        const auto& m = *it;
        if (m[1].matched) {
            if (m[2].length() == 0) {
                files.insert(m[1]);
            } else if (!files.contains(m[1])) {
                problems.push_back("file " + m[1].str() + " used before it is described");
            }
        } else if (m[3].matched) {
            if (m[4].length() == 0) {
                masters.insert(m[3]);
            } else if (!masters.contains(m[3])) {
                problems.push_back("clip " + m[3].str() + " listed before it is defined");
            }
        } else if (m[5].matched) {
            // A master clip announces its own id first; every other use must come after it.
            const std::string own = "<clip id=\"" + m[5].str() + "\">";
            const auto defined = text.find(own);
            if (defined == std::string::npos || static_cast<std::ptrdiff_t>(defined) > m.position(0))
                problems.push_back("masterclipid " + m[5].str() + " used before it is defined");
        } else if (m[6].matched && !items.contains(m[6])) {
            problems.push_back("link to missing item " + m[6].str());
        }
    }
    return problems;
}

}  // namespace orvane::testing
