#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/ScriptLine.h"
#include "model/VideoClip.h"
#include "platform/core/Uuid.h"

namespace orvane::ProductionMedia {

// Whether a usable take covers a script line, and which take to look at.
struct Coverage {
    // "Covered", "Needs review", "No match yet" or "Pickup".
    std::string status{};
    std::optional<VideoClip> clip{};
    // Where the line sits in that clip.
    double second = 0;
    std::string reason{};
    // Every candidate clip, best first.
    std::vector<Uuid> candidates{};
};

// Pure; clips still waiting for analysis never count.
Coverage coverage(const ScriptLine& line, const std::vector<VideoClip>& clips);

// The clips of a board with their words split once, so that covering every line of the board
// gives what `coverage` gives line by line without splitting each transcript again for each line.
// Keeps a reference to `clips`, which must outlive it unchanged. Not for several threads at once.
class CoverageBoard {
public:
    explicit CoverageBoard(const std::vector<VideoClip>& clips);
    ~CoverageBoard();
    CoverageBoard(const CoverageBoard&) = delete;
    CoverageBoard& operator=(const CoverageBoard&) = delete;

    Coverage coverage(const ScriptLine& line);

private:
    struct Words;
    std::unique_ptr<Words> words_;
};

}  // namespace orvane::ProductionMedia
