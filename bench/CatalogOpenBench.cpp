// Times opening a catalog of 100,000 clips over 50 shoots, which reads the whole file to check its
// integrity before anything is written. Each figure is taken from a cold cache (the file's pages
// evicted, checked with mincore) and from a warm one; reading the file once from start to end is
// the floor any check of every page must pay. Usage: CatalogOpenBench [folder for the database]
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalog/ShootCatalog.h"
#include "model/ShootSession.h"

using namespace orvane;
namespace fs = std::filesystem;

namespace {

constexpr int shoots = 50;
constexpr int clipsPerShoot = 2000;
constexpr int runs = 5;

ShootSession shoot(int number) {
    ShootSession s{.id = Uuid::random(), .name = "Shoot " + std::to_string(number),
                   .createdAt = Date{788918400.0 + number * 86400.0}};
    s.primaryDestinationName = "RAID";
    for (int index = 0; index < clipsPerShoot; ++index) {
        const std::string name = "S" + std::to_string(number) + "C" + std::to_string(10000 + index) + ".mov";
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
                                       .captureDate = Date{788918400.0 + number * 86400.0 + index},
                                       .xxHash64 = "0123456789abcdef",
                                       .primaryVerified = true,
                                       .cleanIn = 0.5,
                                       .cleanOut = 29.5,
                                       .thumbnailPath = "/thumbs/" + name + ".jpg"});
        c.bin = static_cast<ShotBin>(index % 7);
        c.audio.transcript = "take " + std::to_string(index) + " of the scene on the harbour wall at dusk";
        s.clips.push_back(std::move(c));
    }
    return s;
}

// Drops the file's pages from the page cache and returns how many are still resident.
std::size_t evict(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + file.string());
    struct stat info {};
    ::fstat(fd, &info);
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    const auto size = static_cast<std::size_t>(info.st_size);
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) throw std::runtime_error("cannot map " + file.string());
    const long page = ::sysconf(_SC_PAGESIZE);
    std::vector<unsigned char> resident((size + static_cast<std::size_t>(page) - 1) / static_cast<std::size_t>(page));
    ::mincore(map, size, resident.data());
    ::munmap(map, size);
    return static_cast<std::size_t>(std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return r & 1; }));
}

double ms(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    std::string pattern = ((argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path()) / "orvane-catalog-open-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path folder = pattern;
    const fs::path file = folder / "Catalog.sqlite";
    int status = 0;
    try {
        {
            ShootCatalog catalog(file);
            for (int n = 0; n < shoots; ++n) catalog.save(shoot(n));
        }
        std::printf("catalog: %d clips over %d shoots, %.1f MB\n", shoots * clipsPerShoot, shoots,
                    static_cast<double>(fs::file_size(file)) / 1e6);

        std::vector<double> coldOpen, warmOpen, coldRead, warmCheck;
        for (int run = 0; run < runs; ++run) {
            if (const auto left = evict(file); left != 0) std::printf("warning: %zu pages stayed resident\n", left);
            coldRead.push_back(ms([&] {
                const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
                std::vector<char> buffer(1 << 20);
                while (::read(fd, buffer.data(), buffer.size()) > 0) {}
                ::close(fd);
            }));
            if (const auto left = evict(file); left != 0) std::printf("warning: %zu pages stayed resident\n", left);
            coldOpen.push_back(ms([&] { ShootCatalog catalog(file); }));
            warmOpen.push_back(ms([&] { ShootCatalog catalog(file); }));
            ShootCatalog catalog(file);
            warmCheck.push_back(ms([&] { catalog.checkIntegrity(); }));
        }
        std::printf("open, cold cache:       %8.1f ms  (reading the file once, cold: %.1f ms)\n", median(coldOpen),
                    median(coldRead));
        std::printf("open, warm cache:       %8.1f ms\n", median(warmOpen));
        std::printf("integrity check, warm:  %8.1f ms  (as before a backup)\n", median(warmCheck));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench failed: %s\n", error.what());
        status = 1;
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return status;
}
