/*
 * Applies a clip's selected viewing look to frames, player items and thumbnails. composition
 * builds a per-frame filter that runs the look's color table through media::applyColorCube and,
 * when asked, burns in a DailyTimecode label sized from the source width. item writes the table
 * once as a .cube file named by its content, so later calls reuse it. refreshThumbnails keeps the
 * untreated thumbnail and filmstrip the first time it runs, then renders from those, so a new look
 * starts from the untreated images.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "dailies/DailyTimecode.h"
#include "platform/core/Error.h"
#include "dailies/ViewingLook.h"
#include "platform/crypto/XXHash64.h"
#include "platform/fs/FileContents.h"
#include "platform/label/TextLabel.h"
#include "platform/media/ColorCube.h"
#include "platform/media/JpegWriter.h"
#include "platform/media/VideoFrameReader.h"

namespace orvane {

namespace {

// The encoder's everyday setting; thumbnails are for looking at, not for grading.
constexpr double thumbnailQuality = 0.85;
// In source pixels; the filter multiplies it by the frame's scale.
constexpr double labelInset = 20;

struct Table {
    int dimension = 0;
    std::vector<float> values;
};

std::shared_ptr<const Table> tableOf(const ViewingLook& look) {
    auto table = std::make_shared<Table>();
    table->dimension = static_cast<int>(look.dimension);
    // Whole floats only: any trailing bytes of rgba short of a float are left out of the table.
    table->values.resize(look.rgba.size() / sizeof(float));
    std::memcpy(table->values.data(), look.rgba.data(), table->values.size() * sizeof(float));
    return table;
}

// The thumbnail through the look beside the untreated file, or the untreated path when any step fails.
std::string render(const std::string& path, const std::optional<ViewingLook>& look) {
    if (!look) return path;
    try {
        media::VideoFrameReader reader(path);
        std::optional<media::Image> picture = reader.frameNear(0, 1e9);
        if (!picture) return path;
        look->apply(*picture);
        std::filesystem::path out(path);
        // For example "clip.jpg" becomes "clip.view.jpg" beside it.
        out.replace_extension("view.jpg");
        media::writeJPEG(*picture, out, thumbnailQuality);
        return out.string();
    } catch (const Error&) {
        return path;
    }
}

}  // namespace

std::optional<ViewingLook::FrameFilter> ViewingLook::composition(const VideoClip& clip, bool stamp) {
    const std::optional<ViewingLook> look = selected(clip);
    if (!look && !stamp) return std::nullopt;
    // Shared so each copy of the filter holds a pointer, not the table's values.
    const std::shared_ptr<const Table> table = look ? tableOf(*look) : nullptr;
    // A clip fps of zero or below is counted as 1.
    const NLEProjectExporter::RationalRate rate = NLEProjectExporter::rationalRate(std::max(clip.fps, 1.0));
    const std::string start = clip.startTimecode;
    return FrameFilter([table, stamp, rate, start](media::Image& picture, double seconds, double scale) {
        if (table) media::applyColorCube(picture, table->dimension, table->values);
        if (!stamp) return;
        // The size rule holds for the source frame; the picture here is already scaled by `scale`.
        const double s = scale > 0 && std::isfinite(scale) ? scale : 1.0;
        // Example: a 1920-wide source shown at 960 gives s = 0.5, a label size of max(1920 / 42,
        // 16) × 0.5 ≈ 22.9 and an inset of 10.
        const double sourceWidth = picture.width / s;
        label::drawLabel(picture, DailyTimecode::label(start, seconds, rate), std::max(sourceWidth / 42.0, 16.0) * s, labelInset * s);
    });
}

ViewingLook::PlayerItem ViewingLook::item(const VideoClip& clip, const Url& url, const std::filesystem::path& cubeFolder) {
    PlayerItem item{url, std::nullopt};
    const std::optional<ViewingLook> look = selected(clip);
    if (!look) return item;
    // Named by the table's hash and dimension, so looks with equal tables share one file.
    const std::filesystem::path path = cubeFolder / (XXHash64::hash(look->rgba) + "-" + std::to_string(look->dimension) + ".cube");
    std::error_code error;
    if (!std::filesystem::exists(path, error)) {
        try {
            std::filesystem::create_directories(cubeFolder, error);
            FileSystem::writeAtomically(path, look->cubeText());
        } catch (const Error&) {
            // Without its table the player still shows the movie, untreated.
            return item;
        }
    }
    // An existing file is used as it stands, without being written again.
    item.cube = path;
    return item;
}

void ViewingLook::refreshThumbnails(VideoClip& clip) {
    if (!clip.originalThumbnail) clip.originalThumbnail = clip.thumbnailPath;
    if (!clip.originalFilmstrip) clip.originalFilmstrip = clip.filmstripPaths;
    const std::optional<ViewingLook> look = selected(clip);
    // No original thumbnail leaves the clip with none.
    clip.thumbnailPath = clip.originalThumbnail ? std::optional(render(*clip.originalThumbnail, look)) : std::nullopt;
    clip.filmstripPaths.clear();
    for (const std::string& path : *clip.originalFilmstrip) clip.filmstripPaths.push_back(render(path, look));
}

}  // namespace orvane
