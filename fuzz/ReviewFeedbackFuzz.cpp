// Feedback files come back from reviewers' browsers; any bytes must either be refused with a
// sentence or leave a shoot whose ratings and notes stay inside their ranges.

#include "ingest/ReviewPack.h"
#include "platform/core/Error.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

orvane::ShootSession shoot() {
    orvane::ShootSession s;
    s.id = *orvane::Uuid::parse("3F2504E0-4F89-41D3-9A0C-0305E82C3301");
    orvane::VideoClip a;
    a.id = *orvane::Uuid::parse("00000000-0000-4000-8000-000000000001");
    a.duration = 10;
    a.fps = 25;
    orvane::VideoClip b;
    b.id = *orvane::Uuid::parse("00000000-0000-4000-8000-000000000002");
    b.directorNotes = std::vector<orvane::DirectorNote>{{*orvane::Uuid::parse("00000000-0000-4000-8000-0000000000AA"), 1, "", false}};
    s.clips = {a, b};
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const orvane::ShootSession before = shoot();
    orvane::ShootSession after;
    try {
        after = orvane::ReviewPack::apply(std::string_view(reinterpret_cast<const char*>(data), size), before);
    } catch (const orvane::Error&) {
        return 0;
    }
    if (after.clips.size() != before.clips.size() || after.id != before.id) std::abort();
    for (std::size_t i = 0; i < after.clips.size(); ++i) {
        const auto& clip = after.clips[i];
        if (clip.id != before.clips[i].id || clip.starRating < 0 || clip.starRating > 5) std::abort();
        const double last = std::max(clip.duration - 1.0 / std::max(clip.fps, 1.0), 0.0);
        const auto notes = clip.directorNotes.value_or(std::vector<orvane::DirectorNote>{});
        const auto kept = before.clips[i].directorNotes.value_or(std::vector<orvane::DirectorNote>{}).size();
        // Imported notes lie on the clip, at its last frame at the latest.
        for (std::size_t n = kept; n < notes.size(); ++n)
            if (!(notes[n].second >= 0 && notes[n].second <= last)) std::abort();
    }
    // Applying the same file again changes nothing.
    if (!(orvane::ReviewPack::apply(std::string_view(reinterpret_cast<const char*>(data), size), after) == after))
        std::abort();
    return 0;
}
