// Writes the built-in viewing looks into the folder named on the command line, one file per camera
// named like the look with the type "lut": 33³ entries of four little-endian floats.
#include <bit>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "LookMath.h"

int main(int argc, char** argv) {
    static_assert(std::endian::native == std::endian::little, "the tables are stored little-endian");
    if (argc != 2) {
        std::fprintf(stderr, "usage: MakeLooks <folder>\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    for (const auto& camera : orvane::looks::cameras()) {
        const std::vector<float> values = orvane::looks::table(camera);
        const std::filesystem::path path = folder / (std::string(camera.name) + ".lut");
        const std::filesystem::path staging = folder / ("." + std::string(camera.name) + ".lut.partial");
        {
            std::ofstream out(staging, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * sizeof(float)));
            if (!out) {
                std::fprintf(stderr, "cannot write %s\n", staging.c_str());
                return 1;
            }
        }
        std::filesystem::rename(staging, path);
    }
    return 0;
}
