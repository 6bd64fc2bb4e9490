#pragma once

// Shoots for the catalog benches: thousands of 4K clips with every column of a real one filled.

#include <functional>
#include <string>

#include "model/ShootSession.h"

namespace bench {

// Clip `index` of shoot `shoot`, as offloaded from card A001 and verified.
inline orvane::VideoClip catalogClip(int shoot, int index) {
    using namespace orvane;
    const std::string name = "S" + std::to_string(shoot) + "C" + std::to_string(10000 + index) + ".mov";
    VideoClip c = VideoClip::make({.id = Uuid::random(),
                                   .fileName = name,
                                   .sourceURL = Url::fileURL("/media/A001/CLIP/" + name),
                                   .primaryCopyURL = Url::fileURL("/dest/Shoot/A001/CLIP/" + name),
                                   .cardName = "A001",
                                   .cameraLabel = index % 2 ? "Sony FX6" : "ARRI Alexa Mini",
                                   .codec = "XAVC S-I",
                                   .width = 3840,
                                   .height = 2160,
                                   .fps = 23.976,
                                   .duration = 30 + index * 0.01,
                                   .startTimecode = "01:00:00:00",
                                   .fileSize = 1'234'567'890 + index,
                                   .captureDate = Date{788918400.0 + shoot * 86400.0 + index},
                                   .xxHash64 = "0123456789abcdef",
                                   .primaryVerified = true,
                                   .cleanIn = 0.5,
                                   .cleanOut = 29.5,
                                   .thumbnailPath = "/thumbs/" + name + ".jpg"});
    c.bin = static_cast<ShotBin>(index % 7);
    return c;
}

// Shoot `number`, one day after the one before, holding `clipCount` clips made by `clip(index)`.
inline orvane::ShootSession catalogShoot(int number, int clipCount, const std::function<orvane::VideoClip(int)>& clip) {
    using namespace orvane;
    ShootSession s{.id = Uuid::random(), .name = "Shoot " + std::to_string(number),
                   .createdAt = Date{788918400.0 + number * 86400.0}};
    s.primaryDestinationName = "RAID";
    for (int index = 0; index < clipCount; ++index) s.clips.push_back(clip(index));
    return s;
}

}  // namespace bench
