#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/VideoClip.h"
#include "platform/core/Base64.h"
#include "platform/core/Url.h"
#include "platform/media/Image.h"

namespace orvane {

// A 3D colour table shown over log footage: dimension³ entries of four 32-bit little-endian floats
// (red, green, blue, alpha), red index fastest. Never stored; a clip stores which look it uses.
struct ViewingLook {
    std::int64_t dimension = 0;
    Bytes rgba{};

    // The names of the built-in looks, in menu order.
    static const std::vector<std::string>& profiles();
    // The built-in looks found in the looks folder, loaded once on first use.
    static const std::map<std::string, ViewingLook>& bundled();
    // Where `bundled` looks: "Looks" beside the program unless set before its first use.
    static void setLooksFolder(std::filesystem::path folder);
    // The built-in looks in a folder: every name of `profiles` whose "<name>.lut" is exactly 574,992 bytes.
    static std::map<std::string, ViewingLook> loadLooks(const std::filesystem::path& folder);

    // Parses a ".cube" file. Throws orvane::Error (Orvane.Offload, code 8) with the user's sentence.
    static ViewingLook cube(std::span<const std::uint8_t> data);
    // The built-in look whose camera log and gamut words occur in the text.
    static std::optional<std::string> profile(std::string_view text);
    // The built-in look named by a movie's tags, its video stream's colour names or a camera sidecar
    // beside `sourceSidecars` (else beside the movie). Never fails.
    static std::optional<std::string> detect(const Url& movie, const std::optional<Url>& sourceSidecars = std::nullopt);
    // The look a clip is shown with, or nothing.
    static std::optional<ViewingLook> selected(const VideoClip& clip);

    // Filters a picture through the look (trilinear, no colour management).
    void apply(media::Image& picture) const;

    // What a daily does to each frame: look, then the burnt-in timecode. Called with the upright
    // picture at its size in the daily, its time in seconds and the scale from the source to it.
    using FrameFilter = std::function<void(media::Image& picture, double seconds, double scale)>;
    // Nothing when the clip has no look and `stamp` is false.
    static std::optional<FrameFilter> composition(const VideoClip& clip, bool stamp);

    // What a player opens: the movie, and the clip's look written once as a ".cube" for the player's
    // trilinear lut3d filter (never the timecode).
    struct PlayerItem {
        Url movie{};
        std::optional<std::filesystem::path> cube{};
    };
    // The look's ".cube" goes into `cubeFolder`, named by its content, written only when missing.
    static PlayerItem item(const VideoClip& clip, const Url& url, const std::filesystem::path& cubeFolder);

    // Re-renders a clip's poster and filmstrip through its look beside the untreated images
    // ("….view.jpg"), keeping the untreated paths the first time.
    static void refreshThumbnails(VideoClip& clip);

    // The look as ".cube" text (LUT_3D_SIZE and one row per entry).
    std::string cubeText() const;
};

}  // namespace orvane
