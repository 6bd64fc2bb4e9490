// Two processes writing one catalog file at the same time.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "catalog/CatalogFixtures.h"
#include "catalog/ShootCatalog.h"

// The environment pointer is read so the child gets every current variable plus the writer
// variable.
extern char** environ;

using namespace orvane;
using namespace orvane::testing;
namespace fs = std::filesystem;

namespace {

// Each process saves 20 shoots of 100 clips, so the finished file should hold 2 × 20 × 100 = 4000
// clip rows.
constexpr int shootsPerProcess = 20;
constexpr int clipsPerShoot = 100;

// Saves shoots named after `who`, reading the catalog between saves. Throws on the first failure.
void writeShoots(ShootCatalog& catalog, const std::string& who) {
    for (int s = 0; s < shootsPerProcess; ++s) {
        std::vector<VideoClip> clips;
        for (int c = 0; c < clipsPerShoot; ++c) {
            VideoClip clip = catalogClip(who + "_" + std::to_string(s) + "_" + std::to_string(c) + ".mov");
            clip.audio.transcript = "line spoken by " + who;
            clips.push_back(std::move(clip));
        }
        ShootSession shoot = catalogShoot(who + " " + std::to_string(s), std::move(clips), 1.7e9 + s);
        catalog.save(shoot);
        shoot.name += " edited";  // a second save of the same shoot replaces every row
        catalog.save(shoot);
        // A shoot that does not load back throws. The child then exits with status 1, and the
        // parent thread stores the exception for the test to rethrow.
        if (!catalog.loadShoot(shoot.id)) throw std::runtime_error("saved shoot did not load");
        catalog.searchClips({.query = who});
    }
}

// When started as the writer, this test program saves into the given catalog and exits before any
// test runs.
const bool writerRan = [] {
    // Only the spawned copy of this program has the variable set. An ordinary run sees none,
    // returns false, and the tests run as usual.
    const char* file = std::getenv("ORVANE_CATALOG_WRITER");
    if (!file) return false;
    int status = 0;
    try {
        ShootCatalog catalog(file);
        writeShoots(catalog, "child");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "writer failed: %s\n", error.what());
        status = 1;
    }
    std::fflush(stderr);
    // `_Exit` ends the child before `main` starts any test and skips static destructors. It does
    // not flush stdio, so stderr is flushed first, and the `return` is never reached.
    std::_Exit(status);
    return true;
}();

}  // namespace

TEST(CatalogProcesses, SecondProcessWritingTheSameFileLosesNothingAndCorruptsNothing) {
    TempFolder folder;
    const fs::path file = folder / "Catalog.sqlite";
    ShootCatalog catalog(file);

    std::exception_ptr failure;
    // The parent writes on a thread so that the child is spawned, and opens the file, while those
    // saves are in progress.
    std::thread parent([&] {
        try {
            writeShoots(catalog, "parent");
        } catch (...) {
            failure = std::current_exception();
        }
    });

    // The child opens (and checks the schema of) the file while the parent is writing.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string variable = "ORVANE_CATALOG_WRITER=" + file.string();
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    env.push_back(const_cast<char*>(variable.c_str()));
    env.push_back(nullptr);
    char* argv[] = {const_cast<char*>(self.c_str()), nullptr};
    pid_t child = 0;
    // The child gets only its own path as `argv`, so it re-runs this test program and leaves from
    // the static initializer above.
    ASSERT_EQ(::posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, env.data()), 0);

    // The thread is joined and the child reaped before the parent's exception is rethrown, so a
    // parent failure does not skip the wait for the child.
    parent.join();
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (failure) std::rethrow_exception(failure);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    RawDatabase db(file);
    EXPECT_EQ(db.value("PRAGMA integrity_check"), "ok");
    // This is SQLite's FTS5 integrity-check command, which fails with an error when the full-text
    // index disagrees with the rows it indexes.
    db.exec("INSERT INTO clips_fts(clips_fts) VALUES('integrity-check')");
    const std::string total = std::to_string(2 * shootsPerProcess * clipsPerShoot);
    EXPECT_EQ(db.value("SELECT count(*) FROM clips"), total);
    EXPECT_EQ(db.value("SELECT count(*) FROM clips_fts"), total);
    const auto shoots = catalog.listShoots();
    ASSERT_EQ(shoots.size(), 2u * shootsPerProcess);
    for (const auto& summary : shoots) {
        const auto shoot = catalog.loadShoot(summary.id);
        ASSERT_TRUE(shoot) << summary.name;
        EXPECT_EQ(shoot->clips.size(), static_cast<std::size_t>(clipsPerShoot));
        // Every listed name ends in " edited", so each second save replaced its shoot's rows
        // rather than adding another shoot.
        EXPECT_NE(summary.name.find(" edited"), std::string::npos);
    }
    // A limit of -1 means no limit. Only the child's transcripts contain "child", so the expected
    // count is 20 × 100 = 2000.
    EXPECT_EQ(catalog.searchClips({.query = "spoken child", .limit = -1}).size(), std::size_t(shootsPerProcess * clipsPerShoot));
}
