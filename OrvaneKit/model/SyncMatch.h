#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <tuple>

#include "platform/core/Enum.h"
#include "platform/core/Record.h"
#include "platform/core/Url.h"
#include "platform/core/Uuid.h"

namespace orvane {

// How a sync match was found.
enum class SyncMethod : std::uint8_t { embeddedTimecode, waveform, manual };

template <>
struct EnumCases<SyncMethod> {
    static constexpr std::array all{SyncMethod::embeddedTimecode, SyncMethod::waveform, SyncMethod::manual};
};

constexpr std::string_view rawValue(SyncMethod m) noexcept {
    switch (m) {
        case SyncMethod::embeddedTimecode: return "Embedded timecode";
        case SyncMethod::waveform: return "Waveform";
        case SyncMethod::manual: return "Manual";
    }
    return {};
}

// The sync of one camera clip with one sound-recorder file.
struct SyncMatch {
    Uuid clipID{};
    Url recorder{};
    // Seconds from the recorder file's start to the clip's start; negative when the clip starts first.
    double offset = 0;
    // A text another version wrote is kept as it is.
    OpenEnum<SyncMethod> method{};
    double score = 0;
    // Trusted for synced export.
    bool approved = false;

    static constexpr std::string_view recordName = "SyncMatch";
    static constexpr auto fields() {
        return std::tuple{
            field("clipID", &SyncMatch::clipID),
            field("recorder", &SyncMatch::recorder),
            field("offset", &SyncMatch::offset),
            field("method", &SyncMatch::method),
            field("score", &SyncMatch::score),
            field("approved", &SyncMatch::approved),
        };
    }
    friend bool operator==(const SyncMatch& a, const SyncMatch& b) { return sameFields(a, b); }
};

}  // namespace orvane
