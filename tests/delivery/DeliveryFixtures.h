/*
 * Builds fixed test inputs for delivery tests and reads rendered pages back. reportClip and
 * reportShoot make clips with set camera metadata and fresh random ids, solidJpeg encodes a
 * one-colour image with TurboJPEG, and readPpm loads a binary PPM page into a Raster whose at()
 * gives one pixel's RGB.
 */
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "model/ShootSession.h"
#include "model/VideoClip.h"
#include "support/ProgramOutput.h"
#include "support/TempFolder.h"

extern char** environ;

namespace orvane::testing {

// The index only shifts the file number: i = 0 gives A001C100.mov and i = 7 gives A001C107.mov.
// The source URL points at a path that does not exist.
inline VideoClip reportClip(int i) {
    return VideoClip::make({.id = Uuid::random(),
                            .fileName = "A001C" + std::to_string(100 + i) + ".mov",
                            .sourceURL = Url::fileURL("/nonexistent/card/A001C" + std::to_string(100 + i) + ".mov"),
                            .cardName = "A001",
                            .cameraLabel = "Camera A",
                            .codec = "ProRes",
                            .width = 3840,
                            .height = 2160,
                            .fps = 25,
                            .duration = 20,
                            .startTimecode = "10:00:00:00",
                            .fileSize = 2'000'000,
                            .xxHash64 = "0123456789abcdef",
                            .cleanIn = 1.5,
                            .cleanOut = 7});
}

inline ShootSession reportShoot(int clips) {
    ShootSession shoot;
    shoot.id = Uuid::random();
    shoot.name = "Day 2 Unit B";
    // Clips are numbered from 0, so clips = 3 yields A001C100 to A001C102; zero or a negative
    // count leaves no clips.
    for (int i = 0; i < clips; ++i) shoot.clips.push_back(reportClip(i));
    return shoot;
}

inline std::vector<std::uint8_t> solidJpeg(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width * height * 3));
    for (std::size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = r;
        rgb[i + 1] = g;
        rgb[i + 2] = b;
    }
    tjhandle handle = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    // Pitch 0 makes TurboJPEG take width * 3 as the row length, matching the packed buffer above.
    tjCompress2(handle, rgb.data(), width, 0, height, TJPF_RGB, &jpeg, &size, TJSAMP_444, 95, 0);
    // The encoded bytes are copied out before tjFree releases the library's buffer, so the
    // returned vector owns its data.
    std::vector<std::uint8_t> out(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(handle);
    return out;
}

// A page rendered by pdftoppm as binary PPM: width, height and RGB bytes.
struct Raster {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;

    std::array<int, 3> at(int x, int y) const {
        // Rows run top to bottom, three bytes per pixel: in a 4-wide raster, (1, 2) starts at (2 *
        // 4 + 1) * 3 = 27. Callers keep x and y inside the raster.
        const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

inline Raster readPpm(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxValue = 0;
    Raster raster;
    in >> magic >> raster.width >> raster.height >> maxValue;
    // Skips the single white-space byte after the maximum value so the binary read starts at the
    // first pixel; magic and maxValue are read only to pass over them.
    in.get();
    raster.rgb.resize(static_cast<std::size_t>(raster.width * raster.height * 3));
    in.read(reinterpret_cast<char*>(raster.rgb.data()), static_cast<std::streamsize>(raster.rgb.size()));
    return raster;
}

}  // namespace orvane::testing
