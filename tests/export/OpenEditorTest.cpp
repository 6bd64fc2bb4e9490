// Handing a written project to an editor, or to the file manager.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <future>
#include <mutex>
#include <thread>

#include "export/NLEProjectExporter.h"
#include "platform/desktop/Desktop.h"
#include "support/ProjectChecks.h"
#include "support/TempFolder.h"

using namespace orvane;
using namespace orvane::testing;
using namespace orvane::NLEProjectExporter;
using namespace std::chrono_literals;

// Passed to posix_spawnp so the dbus-daemon inherits the test's environment.
extern char** environ;

namespace {

// Writes what it was given: its argument count, its first argument as it came, whether a
// descriptor of the parent reached it, and whether it leads a session of its own.
constexpr const char* kStub = R"sh(#!/bin/sh
out="$(dirname "$0")/received"
read -r pid comm state ppid pgrp sid rest < /proc/$$/stat
if [ -e "/proc/$$/fd/$ORVANE_TEST_LEAK_FD" ]; then leak=leaked; else leak=closed; fi
if [ "$sid" = "$$" ]; then session=own; else session=shared; fi
{ printf '%s %s %s\n' "$#" "$leak" "$session"; printf '%s' "$1"; } > "$out.tmp"
mv "$out.tmp" "$out"
)sh";

// Polls every 10 ms and returns false once the limit has passed. The stub writes to a .tmp file
// and renames it, so the file never appears half written.
bool waitFor(const std::filesystem::path& path, std::chrono::milliseconds limit = 5s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!std::filesystem::exists(path)) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// The folder name holds a quote, $(…), backticks, a newline and ";". If the path went through a
// shell, "touch pwned" would create a file. The stub's report shows how many arguments arrived and
// whether the first one came through unchanged.
TEST(OpenEditor, TheEditorReceivesTheAbsolutePathVerbatimAndNothingElse) {
    TempFolder root;
    const auto stub = root / "editor";
    writeText(stub, kStub);
    std::filesystem::permissions(stub, std::filesystem::perms::owner_all);
    const auto folder = root / "it's \"$(touch pwned)\" `id`\nline; rm -rf x";
    std::filesystem::create_directories(folder);
    const auto project = folder / "Day 1_Resolve.fcpxml";
    writeText(project, "<fcpxml/>");

    // A descriptor the editor must not inherit.
    const int leak = ::open(project.c_str(), O_RDONLY);
    ASSERT_GE(leak, 0);
    ::setenv("ORVANE_TEST_LEAK_FD", std::to_string(leak).c_str(), 1);

    // Maps an editor's identifier to its executable, so installedEditor resolves the Resolve
    // target to the stub.
    const EditorTable editors{{"com.blackmagic-design.DaVinciResolve", stub.string()}};
    const auto editor = installedEditor(NLETarget::davinciResolve, editors);
    ASSERT_EQ(editor, stub.string());
    EXPECT_TRUE(orvane::Desktop::launch(*editor, {project.string()}));
    // launch may return before the child has written anything, so the test waits for the report.
    ASSERT_TRUE(waitFor(root / "received"));
    ::close(leak);
    // One argument, the descriptor closed, the child leading its own session, then the exact path.
    EXPECT_EQ(readText(root / "received"), "1 closed own\n" + project.string());
    EXPECT_FALSE(std::filesystem::exists(root / "pwned"));
    EXPECT_FALSE(std::filesystem::exists(folder / "pwned"));
}

TEST(OpenEditor, TheFirstInstalledEditorOfTheTargetIsChosen) {
    TempFolder root;
    const auto stub = root / "premiere24";
    writeText(stub, kStub);
    std::filesystem::permissions(stub, std::filesystem::perms::owner_all);
    writeText(root / "p.xml", "<xmeml/>");
    ::setenv("ORVANE_TEST_LEAK_FD", "999", 1);
    // The first entry points at a file that does not exist, so the second, existing stub is
    // expected.
    const EditorTable editors{{"com.adobe.PremierePro.25", (root / "not-installed").string()},
                              {"com.adobe.PremierePro.24", stub.string()}};
    EXPECT_EQ(installedEditor(NLETarget::premierePro, editors), stub.string());
    EXPECT_EQ(installedEditor(NLETarget::davinciResolve, editors), std::nullopt);
    // Checked against the real table from installedEditors().
    EXPECT_EQ(installedEditor(NLETarget::all, installedEditors()), std::nullopt) << "no editor opens every target";
}

// A private session bus with a stand-in file manager that notes what it was asked to show.
class PrivateSessionBus {
public:
    // Spawns dbus-daemon listening on a socket in the folder, waits for the socket file, then
    // starts the service thread. It waits up to 5 s for serving_. If the spawn fails or the socket
    // never appears, no thread starts and serving() stays false.
    explicit PrivateSessionBus(const std::filesystem::path& folder) {
        address_ = "unix:path=" + (folder / "bus").string();
        std::vector<std::string> args = {"dbus-daemon", "--session", "--nofork", "--nopidfile",
                                         "--address=" + address_};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // On failure daemon_ is reset to 0 so the destructor sends no signal.
        if (::posix_spawnp(&daemon_, "dbus-daemon", nullptr, nullptr, argv.data(), environ) != 0) daemon_ = 0;
        if (daemon_ == 0 || !waitFor(folder / "bus")) return;
        ready_ = true;
        service_ = std::thread([this] { serve(); });
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (!serving_ && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    }
    // stop_ is set before the join. The serve loop wakes at least every 50 ms to see it. The
    // daemon is only terminated and reaped after the thread is done with the bus.
    ~PrivateSessionBus() {
        stop_ = true;
        if (service_.joinable()) service_.join();
        if (daemon_ > 0) {
            ::kill(daemon_, SIGTERM);
            int status = 0;
            ::waitpid(daemon_, &status, 0);
        }
    }
    bool serving() const { return serving_; }
    const std::string& address() const { return address_; }
    // Returns a copy under the lock because showItems appends on the service thread.
    std::vector<std::string> shown() {
        std::lock_guard lock(mutex_);
        return shown_;
    }

private:
    // Reads the "ass" arguments: an array of URIs, then a startup string. The URIs are recorded
    // under the lock, and the string array that sd_bus_message_read_strv allocated is freed
    // element by element. Malformed input answers -EINVAL.
    static int showItems(sd_bus_message* m, void* self, sd_bus_error*) {
        char** uris = nullptr;
        const char* startup = nullptr;
        if (sd_bus_message_read_strv(m, &uris) < 0 || sd_bus_message_read(m, "s", &startup) < 0) return -EINVAL;
        auto* bus = static_cast<PrivateSessionBus*>(self);
        {
            std::lock_guard lock(bus->mutex_);
            for (char** u = uris; u && *u; ++u) bus->shown_.emplace_back(*u);
        }
        for (char** u = uris; u && *u; ++u) free(*u);
        free(uris);
        return sd_bus_reply_method_return(m, "");
    }
    // Connects to the private address as a bus client, exports the FileManager1 object and claims
    // its well-known name. Any failed step releases the bus and returns with serving_ still false.
    void serve() {
        static const sd_bus_vtable vtable[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("ShowItems", "ass", "", showItems, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_VTABLE_END,
        };
        sd_bus* bus = nullptr;
        sd_bus_slot* slot = nullptr;
        if (sd_bus_new(&bus) < 0 || sd_bus_set_address(bus, address_.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
            sd_bus_start(bus) < 0 ||
            sd_bus_add_object_vtable(bus, &slot, "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
                                     vtable, this) < 0 ||
            sd_bus_request_name(bus, "org.freedesktop.FileManager1", 0) < 0) {
            sd_bus_unref(bus);
            return;
        }
        serving_ = true;
        while (!stop_) {
            // After a message is handled, the loop processes again at once; only when nothing is
            // pending does it wait, for at most 50'000 µs.
            const int r = sd_bus_process(bus, nullptr);
            if (r < 0) break;
            if (r == 0) sd_bus_wait(bus, 50'000);
        }
        sd_bus_slot_unref(slot);
        // Flushing first sends any reply still queued before the connection closes.
        sd_bus_flush_close_unref(bus);
    }

    std::string address_;
    pid_t daemon_ = 0;
    bool ready_ = false;
    // Both flags are read and written across threads, hence atomic.
    std::atomic<bool> serving_ = false;
    std::atomic<bool> stop_ = false;
    std::thread service_;
    std::mutex mutex_;
    std::vector<std::string> shown_;
};

// The session bus variable points at the private bus only around the reveal call. The fake file
// manager must then have received exactly one URI: the file URL of a path with spaces and "&".
TEST(OpenEditor, RevealShowsTheFileInTheFileManager) {
    TempFolder root;
    PrivateSessionBus bus(root.path());
    ASSERT_TRUE(bus.serving()) << "dbus-daemon could not be started";
    const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string previous = saved ? saved : "";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    const auto project = root / "Day 1 & co_FCP_Resolve.fcpxml";
    writeText(project, "<fcpxml/>");
    EXPECT_TRUE(orvane::Desktop::reveal(project.string()));
    // Restores the caller's value, or removes the variable, before checking, so later tests see
    // the original environment.
    if (saved) ::setenv("DBUS_SESSION_BUS_ADDRESS", previous.c_str(), 1); else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    EXPECT_EQ(bus.shown(), std::vector<std::string>{Url::fileURL(project.string()).text});
}

// Nobody answers on the bus: xdg-open decides, when it ends. One that ends in failure ("no method
// available"), at once or after seconds of looking, showed nothing; one that ends well, also a
// file manager run in the foreground until it is closed, did.
TEST(OpenEditor, RevealIsFalseWhenNoFileManagerOpensTheFile) {
    // Each opener script writes its first argument to "<name>.asked" and then runs its body. The
    // bus address names a socket that does not exist, so only the opener decides. A held opener
    // loops until the go file appears, which shows whether reveal waits for the opener to end.
    TempFolder root;
    const auto project = root / "Day 1" / "Day 1.fcpxml";
    std::filesystem::create_directories(project.parent_path());
    writeText(project, "<fcpxml/>");
    const auto go = root / "go";
    const auto opener = [&](const std::string& name, const std::string& body) {
        const auto path = root / name;
        writeText(path, "#!/bin/sh\nprintf '%s' \"$1\" > \"" + (root / (name + ".asked")).string() + "\"\n" + body + "\n");
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path.string();
    };
    // Runs until the test lets it end, then ends with `status`.
    const auto held = [&](const std::string& name, int status) {
        return opener(name, "while [ ! -e \"" + go.string() + "\" ]; do sleep 0.02; done\nexit " + std::to_string(status));
    };
    struct Case {
        const char* what;
        std::string opener;
        bool held;
        bool shown;
    };
    const std::vector<Case> cases{
        {"no method available", opener("fails", "exit 3"), false, false},
        {"opened and ended", opener("opens", "exit 0"), false, true},
        {"a file manager run until closed", held("stays", 0), true, true},
        {"no method found after a long look", held("slow", 3), true, false},
        {"not installed", (root / "missing").string(), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removed before each case so a held opener waits again.
        std::filesystem::remove(go);
        const orvane::Desktop::RevealOptions options{.busAddress = "unix:path=" + (root / "no-bus").string(),
                                                     .openers = {c.opener}};
        // Runs on another thread because reveal blocks while a held opener runs. The reference
        // captures stay valid because the result is collected within the same iteration.
        auto shown = std::async(std::launch::async, [&] { return orvane::Desktop::reveal(project.string(), options); });
        if (c.held) {
            EXPECT_EQ(shown.wait_for(300ms), std::future_status::timeout) << "no answer before the opener ends";
            writeText(go, "");
        }
        ASSERT_EQ(shown.wait_for(10s), std::future_status::ready);
        EXPECT_EQ(shown.get(), c.shown);
        // The missing opener writes no .asked file, so only existing openers are checked; they
        // receive the project's folder, not the file.
        if (std::filesystem::exists(c.opener)) {
            EXPECT_EQ(readText(c.opener + ".asked"), project.parent_path().string()) << "the file's folder is opened";
        }
    }
}

}  // namespace
