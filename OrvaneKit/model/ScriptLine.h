#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/core/Record.h"
#include "platform/core/Uuid.h"

namespace orvane {

// One screenplay or shot-list row of a coverage board, with the editor's decision.
struct ScriptLine {
    Uuid id{};
    std::string text{};
    // A shot row (matched against the picture) rather than dialogue.
    bool shot = false;
    std::optional<std::string> beat{};
    std::optional<Uuid> approvedClip{};
    // "Covered" and "Pickup" mean something to coverage; other texts are kept.
    std::optional<std::string> decision{};
    std::optional<std::vector<Uuid>> reviewedClipIDs{};

    static constexpr std::string_view recordName = "ScriptLine";
    static constexpr auto fields() {
        return std::tuple{
            field("id", &ScriptLine::id),
            field("text", &ScriptLine::text),
            field("shot", &ScriptLine::shot),
            field("beat", &ScriptLine::beat),
            field("approvedClip", &ScriptLine::approvedClip),
            field("decision", &ScriptLine::decision),
            field("reviewedClipIDs", &ScriptLine::reviewedClipIDs),
        };
    }
    friend bool operator==(const ScriptLine& a, const ScriptLine& b) { return sameFields(a, b); }
};

}  // namespace orvane
