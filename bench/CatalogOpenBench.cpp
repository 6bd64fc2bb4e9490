// Times opening a catalog of 100,000 clips over 50 shoots, which reads the whole file to check its
// integrity before anything is written, beside SQLite's own "PRAGMA integrity_check(1)" on the same
// file (what a user of SQLite alone would run). Each figure is taken from a cold cache (the file's
// pages evicted, checked with mincore) and from a warm one; reading the file once from start to end
// is the floor any check of every page must pay. Usage: CatalogOpenBench [folder for the database]
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "CatalogFixture.h"
#include "catalog/ShootCatalog.h"
#include "model/ShootSession.h"

using namespace orvane;
namespace fs = std::filesystem;

namespace {

constexpr int shoots = 50;
constexpr int clipsPerShoot = 2000;
constexpr int runs = 5;

ShootSession shoot(int number) {
    return bench::catalogShoot(number, clipsPerShoot, [&](int index) {
        VideoClip c = bench::catalogClip(number, index);
        c.audio.transcript = "take " + std::to_string(index) + " of the scene on the harbour wall at dusk";
        return c;
    });
}

// Drops the file's pages from the page cache, checked with mincore; warns when some stay.
void evict(const fs::path& file) {
    if (const auto report = bench::evict({file}); !report.confirmed())
        std::printf("warning: %s\n", report.describe().c_str());
}

double ms(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// SQLite's own page check on a connection of its own.
void integrityCheck(const fs::path& file) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* check = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA integrity_check(1)", -1, &check, nullptr);
    if (sqlite3_step(check) != SQLITE_ROW || std::string(reinterpret_cast<const char*>(sqlite3_column_text(check, 0))) != "ok")
        std::printf("warning: integrity_check did not say ok\n");
    sqlite3_finalize(check);
    sqlite3_close(db);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int status = 0;
    try {
        const bench::ScratchFolder scratch(argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path(), "orvane-catalog-open");
        const fs::path file = scratch.path / "Catalog.sqlite";
        {
            ShootCatalog catalog(file);
            for (int n = 0; n < shoots; ++n) catalog.save(shoot(n));
        }
        std::printf("catalog: %d clips over %d shoots, %.1f MB\n", shoots * clipsPerShoot, shoots,
                    static_cast<double>(fs::file_size(file)) / 1e6);

        std::printf("%u cores, load average%s\n", std::thread::hardware_concurrency(), bench::loadAverage().c_str());
        // Opening and SQLite's own check take turns, so that a change in the machine's load meets both.
        std::vector<double> coldOpen, warmOpen, coldRead, coldSqlite, warmSqlite, warmCheck, coldRatio, warmRatio;
        for (int run = 0; run < runs; ++run) {
            evict(file);
            coldRead.push_back(ms([&] {
                const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
                std::vector<char> buffer(1 << 20);
                while (::read(fd, buffer.data(), buffer.size()) > 0) {}
                ::close(fd);
            }));
            evict(file);
            coldSqlite.push_back(ms([&] { integrityCheck(file); }));
            evict(file);
            coldOpen.push_back(ms([&] { ShootCatalog catalog(file); }));
            coldRatio.push_back(coldOpen.back() / coldSqlite.back());
            warmSqlite.push_back(ms([&] { integrityCheck(file); }));
            warmOpen.push_back(ms([&] { ShootCatalog catalog(file); }));
            warmRatio.push_back(warmOpen.back() / warmSqlite.back());
            ShootCatalog catalog(file);
            warmCheck.push_back(ms([&] { catalog.checkIntegrity(); }));
        }
        std::printf("open, cold cache:                        %8.1f ms  (reading the file once, cold: %.1f ms)\n",
                    median(coldOpen), median(coldRead));
        std::printf("SQLite's integrity_check(1), cold cache: %8.1f ms  (open / check, each turn: median %.2f; goal <= 1.5)\n",
                    median(coldSqlite), median(coldRatio));
        std::printf("open, warm cache:                        %8.1f ms\n", median(warmOpen));
        std::printf("SQLite's integrity_check(1), warm cache: %8.1f ms  (open / check, each turn: median %.2f; goal <= 1.5)\n",
                    median(warmSqlite), median(warmRatio));
        std::printf("the catalog's integrity check, warm:     %8.1f ms  (as before a backup)\n", median(warmCheck));
        std::printf("load average at the end%s\n", bench::loadAverage().c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench failed: %s\n", error.what());
        status = 1;
    }
    return status;
}
