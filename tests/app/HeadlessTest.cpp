/*
 * Tests the headless entry paths: runHeadless running a function off the main thread while the
 * main thread serves UI posts and handles stop signals; the self-test and make-demo modes; the
 * built executable's exit statuses; and the help page lookup. runChild runs code in a child
 * process and runProgram starts the executable. Each returns the exit status and captured output,
 * so an exit or a signal cannot end the test process itself.
 */
#include "ChildProcess.h"
#include "app/HeadlessModes.h"
#include "app/HeadlessRunner.h"
#include "app/OrvaneHelp.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <iostream>
#include <thread>

#include <unistd.h>

namespace orvane::app {
namespace {
namespace fs = std::filesystem;
using orvane::testing::runChild;
using orvane::testing::runProgram;
using orvane::testing::TempFolder;

// Path to the built program, supplied by the build as ORVANE_EXECUTABLE.
const std::string executable = ORVANE_EXECUTABLE;

TEST(HeadlessRunner, ScriptedSelfTestPrintsEveryLineAndEndsWithItsResult) {
    for (const bool passes : {true, false}) {
        HeadlessCalls calls;
        calls.selfTest = [passes](std::ostream& out) {
            for (int i = 0; i < 200; ++i) out << "check " << i << '\n';  // no flush of its own
            out << "closing" << '\n';
            return passes;
        };
        // The exit status comes from the mode, 0 on pass and 1 on fail, and all 201 lines must
        // reach the pipe though the mode never flushed.
        const auto outcome = runChild([&] { runHeadless([&](UiDispatcher&) { return runSelfTestMode(calls, std::cout); }); });
        EXPECT_EQ(outcome.status, passes ? 0 : 1);
        EXPECT_NE(outcome.out.find("check 199\nclosing\n"), std::string::npos);
    }
}

TEST(HeadlessRunner, TheMainThreadServesWorkPostedByTheWorker) {
    const auto outcome = runChild([] {
        const auto mainThread = std::this_thread::get_id();
        runHeadless([mainThread](UiDispatcher& ui) {
            std::atomic<int> ranOnMain{-1};
            // Posted from the worker, which spins until the main thread has run it, so a main
            // thread that served no posts would hang here.
            ui.post([&] { ranOnMain = std::this_thread::get_id() == mainThread ? 1 : 0; });
            while (ranOnMain < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // 0 only if the post ran on the main thread and the function itself did not.
            return ranOnMain == 1 && std::this_thread::get_id() != mainThread ? 0 : 1;
        });
    });
    EXPECT_EQ(outcome.status, 0);
}

TEST(HeadlessRunner, StopSignalsFlushAndEndWith128PlusTheSignal) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        const auto outcome = runChild(
            [] {
                runHeadless([](UiDispatcher&) {
                    // The line sits in the buffer before the marker goes straight to the pipe.
                    std::cout << "unflushed line\n";
                    [[maybe_unused]] const auto written = ::write(STDOUT_FILENO, "waiting\n", 8);
                    // Never returns, so only the signal ends the child.
                    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
                    return 0;
                }, [] { std::cout << "cleaned up\n"; });
            },
            [signal](pid_t pid) { ::kill(pid, signal); }, "waiting\n");
        // SIGTERM 15 gives 143, SIGINT 2 gives 130 and SIGHUP 1 gives 129.
        EXPECT_EQ(outcome.status, 128 + signal);
        EXPECT_NE(outcome.out.find("unflushed line\ncleaned up\n"), std::string::npos);
    }
}

TEST(MakeDemoMode, ReportsTheAbsoluteFolderOrTheWritersSentence) {
    TempFolder temp;
    HeadlessCalls calls;
    calls.createDemoCard = [](const fs::path& folder) {
        fs::create_directories(folder);
        std::ofstream(folder / "A001C001.mov") << "clip";
    };
    std::ostringstream out, err;
    const fs::path previous = fs::current_path();
    // The working directory is switched so the relative rel/dir resolves inside temp; the reported
    // folder must be the absolute path.
    fs::current_path(temp.path());
    const int status = runMakeDemoMode(calls, "rel/dir", out, err);
    fs::current_path(previous);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out.str(), "Demo cinema card created at: " + (temp.path() / "rel/dir").string() + "\n");
    EXPECT_TRUE(fs::exists(temp / "rel/dir/A001C001.mov"));
    EXPECT_EQ(err.str(), "");

    // A plain file where a folder is needed, so plain/card cannot be created and the mode ends
    // with status 1.
    std::ofstream(temp / "plain") << "not a folder";
    std::ostringstream out2, err2;
    EXPECT_EQ(runMakeDemoMode(calls, (temp / "plain/card").string(), out2, err2), 1);
    EXPECT_EQ(out2.str(), "");
    EXPECT_EQ(err2.str().rfind("Error creating demo card: ", 0), 0u) << err2.str();
    EXPECT_EQ(err2.str().back(), '\n');

    std::ostringstream out3, err3;
    // An empty folder name is refused with its own sentence.
    EXPECT_EQ(runMakeDemoMode(calls, "", out3, err3), 1);
    EXPECT_EQ(err3.str(), "Error creating demo card: the folder name is empty.\n");
}

TEST(OrvaneExecutable, HeadlessModesAndTheMissingWindowEndWithTheirStatuses) {
    // The self-test run itself is tests/selftest/run.
    TempFolder temp;
    const auto demo = runProgram(executable, {"--make-demo", "rel/dir"}, temp.path().string());
    EXPECT_EQ(demo.status, 0) << demo.err;
    EXPECT_EQ(demo.out, "Demo cinema card created at: " + (temp.path() / "rel/dir").string() + "\n");
    EXPECT_EQ(demo.err, "");
    EXPECT_TRUE(fs::is_regular_file(temp / "rel/dir/PRIVATE/M4ROOT/CLIP/C0004_TAKE4_HERO.MOV"));
    EXPECT_TRUE(fs::is_regular_file(temp / "rel/dir/DCIM/100MEDIA/DJI_0010_AERIAL.MOV"));

    // A file of the user's at one of the card's names is never replaced: nothing is written.
    fs::create_directories(temp / "mine/PRIVATE/M4ROOT/CLIP");
    std::ofstream(temp / "mine/PRIVATE/M4ROOT/CLIP/C0001_TAKE1.MOV") << "the user's take";
    // The existing take blocks the card: status 1, an error naming the file, and the file's
    // content unchanged.
    const auto kept = runProgram(executable, {"--make-demo", (temp / "mine").string()});
    EXPECT_EQ(kept.status, 1);
    EXPECT_EQ(kept.out, "");
    EXPECT_EQ(kept.err.rfind("Error creating demo card: ", 0), 0u) << kept.err;
    EXPECT_NE(kept.err.find((temp / "mine/PRIVATE/M4ROOT/CLIP/C0001_TAKE1.MOV").string()), std::string::npos)
        << kept.err;
    std::ifstream userTake(temp / "mine/PRIVATE/M4ROOT/CLIP/C0001_TAKE1.MOV");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(userTake), {}), "the user's take");
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::recursive_directory_iterator(temp / "mine")) ++entries;
    // PRIVATE, M4ROOT, CLIP and the take make 4 entries below mine, so nothing was added.
    EXPECT_EQ(entries, 4u) << "the folder is left as it was";

    std::ofstream(temp / "plain") << "not a folder";
    const auto blocked = runProgram(executable, {"--make-demo", (temp / "plain/card").string()});
    EXPECT_EQ(blocked.status, 1);
    EXPECT_EQ(blocked.out, "");
    EXPECT_EQ(blocked.err.rfind("Error creating demo card: ", 0), 0u) << blocked.err;

    // No arguments, a --make-demo without a folder and a wrong-case --Self-Test all fall to the
    // windowed mode, which ends with status 2 when it gets no window.
    for (const auto& arguments : std::vector<std::vector<std::string>>{{}, {"--make-demo"}, {"--Self-Test"}}) {
        const auto windowed = runProgram(executable, arguments);
        EXPECT_EQ(windowed.status, 2);
        EXPECT_EQ(windowed.out, "");
        EXPECT_EQ(windowed.err, noWindowSentence() + "\n");
    }
}

TEST(OrvaneExecutable, ADisplayThatDoesNotAnswerEndsWithTheNoWindowStatus) {
    // A display number no server listens on, and a Wayland socket that is not there.
    int free = 90;
    while (fs::exists("/tmp/.X11-unix/X" + std::to_string(free))) ++free;
    const std::string stale = ":" + std::to_string(free);
    TempFolder runtime;
    using Environment = std::vector<std::pair<std::string, std::string>>;
    // Four ways for the window to fail: a dead X display, the same with xcb forced, a Wayland
    // session whose socket is absent, and wayland forced with an empty runtime folder.
    for (const Environment& environment :
         {Environment{{"DISPLAY", stale}}, Environment{{"DISPLAY", stale}, {"QT_QPA_PLATFORM", "xcb"}},
          Environment{{"WAYLAND_DISPLAY", "wayland-gone"}, {"XDG_RUNTIME_DIR", runtime.path().string()},
                      {"XDG_SESSION_TYPE", "wayland"}, {"DISPLAY", stale}},
          Environment{{"QT_QPA_PLATFORM", "wayland"}, {"XDG_RUNTIME_DIR", runtime.path().string()}}}) {
        const auto windowed = runProgram(executable, {}, {}, environment);
        EXPECT_EQ(windowed.status, 2) << environment.front().first << "=" << environment.front().second;
        EXPECT_EQ(windowed.out, "");
        EXPECT_EQ(windowed.err, noWindowSentence() + "\n");
    }
}

TEST(OrvaneHelp, FindsThePageInstalledBesideTheExecutableElseInTheBuildTree) {
    TempFolder temp;
    const fs::path buildTree = temp / "source/resources";
    fs::create_directories(buildTree);
    std::ofstream(buildTree / "Orvane-Help.html") << "<title>Orvane Help</title>";
    const fs::path installedExe = temp / "prefix/bin/orvane";
    fs::create_directories(installedExe.parent_path());

    // Nothing is installed under prefix/share/orvane yet, so the build-tree copy is returned.
    EXPECT_EQ(helpDocument(installedExe, buildTree), buildTree / "Orvane-Help.html");
    fs::create_directories(temp / "prefix/share/orvane");
    std::ofstream(temp / "prefix/share/orvane/Orvane-Help.html") << "<title>Orvane Help</title>";
    // Once a page exists in prefix/share/orvane, beside the executable's bin folder, it wins over
    // the build tree.
    EXPECT_EQ(helpDocument(installedExe, buildTree), temp / "prefix/share/orvane/Orvane-Help.html");
    // Neither place has a page, so there is no result.
    EXPECT_EQ(helpDocument(temp / "elsewhere/bin/orvane", temp / "nothing"), std::nullopt);

    // Without arguments the lookup must find the page shipped with this build.
    const auto shipped = helpDocument();
    ASSERT_TRUE(shipped);
    std::ifstream in(*shipped);
    const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(page.find("<title>Orvane Help</title>"), std::string::npos);
    EXPECT_EQ(page.find("http"), std::string::npos);  // offline: nothing fetched
}

}  // namespace
}  // namespace orvane::app
