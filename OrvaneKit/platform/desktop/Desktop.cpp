/*
 * Starts other programs and asks the desktop file manager to show files. spawn builds one
 * posix_spawn call with the standard streams on /dev/null, every higher descriptor closed, a
 * session of its own and default signal handling. launch hands the child to a detached waiter
 * thread, while launchAndWait blocks on waitpid itself. showInFileManager makes a single ShowItems
 * call on the user bus or a given address. reveal tries that first, then runs each opener in turn
 * on the file's folder.
 */
#include "platform/desktop/Desktop.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <thread>

#include "platform/core/Url.h"

// Passed to posix_spawn so the child gets this process's environment.
extern char** environ;

namespace orvane::Desktop {

namespace {

// Owns the two spawn objects so they are destroyed on every early return in spawn. Copying is
// deleted so a copy never destroys the same objects a second time.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// The started program's id, nothing when it could not be started.
std::optional<pid_t> spawn(const std::string& executable, const std::vector<std::string>& arguments) {
    // Gives a quick nothing for a missing or non-executable path; a failure of posix_spawn itself
    // is still checked below.
    if (::access(executable.c_str(), X_OK) != 0) return std::nullopt;
    SpawnSetup setup;
    // Descriptor 0 is reopened read-only on /dev/null, and 1 and 2 write-only.
    for (int fd = 0; fd < 3; ++fd)
        if (posix_spawn_file_actions_addopen(&setup.actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0) != 0)
            return std::nullopt;
    // Nothing of ours beyond the standard streams reaches the application.
    if (posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3) != 0) return std::nullopt;
    // SETSID puts the child in a new session, away from signals sent to our process group or
    // terminal. The two signal flags make the child start with nothing blocked and every signal at
    // its default action.
    if (posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                                                        POSIX_SPAWN_SETSIGDEF) != 0)
        return std::nullopt;
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    posix_spawnattr_setsigdefault(&setup.attributes, &all);

    // argv[0] is the executable path. The c_str pointers stay valid for the posix_spawn call
    // because the strings outlive it.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(executable.c_str()));
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns an error number rather than setting errno, so any nonzero result means
    // not started.
    if (posix_spawn(&pid, executable.c_str(), &setup.actions, &setup.attributes, argv.data(), environ) != 0)
        return std::nullopt;
    return pid;
}

// The application may run for hours; a small waiter keeps it from lingering as a zombie.
void reapLater(pid_t pid) {
    // The thread captures only the pid. It retries waitpid after EINTR and ends on success or any
    // other error, such as ECHILD. The exit status is discarded.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

}  // namespace

// True means only that the program started, not that it succeeded.
bool launch(const std::string& executable, const std::vector<std::string>& arguments) {
    const auto pid = spawn(executable, arguments);
    if (!pid) return false;
    reapLater(*pid);
    return true;
}

Ending launchAndWait(const std::string& executable, const std::vector<std::string>& arguments) {
    const auto pid = spawn(executable, arguments);
    if (!pid) return Ending::notStarted;
    int status = 0;
    pid_t ended = -1;
    do {
        ended = ::waitpid(*pid, &status, 0);
    } while (ended < 0 && errno == EINTR);
    // A waitpid error other than EINTR counts as failed. So does death by a signal or a nonzero
    // exit code.
    if (ended != *pid) return Ending::failed;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? Ending::succeeded : Ending::failed;
}

bool showInFileManager(const std::string& path, const std::optional<std::string>& busAddress) {
    sd_bus* bus = nullptr;
    int r;
    // With an address, a private connection is built and marked as a bus client before it starts.
    // Otherwise the user's session bus is opened.
    if (busAddress) {
        r = sd_bus_new(&bus);
        if (r >= 0) r = sd_bus_set_address(bus, busAddress->c_str());
        if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
        if (r >= 0) r = sd_bus_start(bus);
    } else {
        r = sd_bus_open_user(&bus);
    }
    // bus may be null or half set up here; unref releases whatever was made.
    if (r < 0) {
        sd_bus_unref(bus);
        return false;
    }
    const std::string uri = Url::fileURL(path).text;
    // ShowItems takes a null-terminated string array of URIs. This array holds one file URL.
    const char* uris[] = {uri.c_str(), nullptr};
    sd_bus_message* request = nullptr;
    sd_bus_message* reply = nullptr;
    sd_bus_error error{};  // the same as SD_BUS_ERROR_NULL, without a C compound literal
    r = sd_bus_message_new_method_call(bus, &request, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                       "org.freedesktop.FileManager1", "ShowItems");
    if (r >= 0) r = sd_bus_message_append_strv(request, const_cast<char**>(uris));
    // The second argument is the startup id, sent empty.
    if (r >= 0) r = sd_bus_message_append(request, "s", "");
    // The timeout is in microseconds, so ten seconds. Once r is negative, every later step is
    // skipped.
    if (r >= 0) r = sd_bus_call(bus, request, 10'000'000, &error, &reply);
    // Cleanup runs whichever step failed. The bus is flushed before it is closed.
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    sd_bus_message_unref(request);
    sd_bus_flush_close_unref(bus);
    return r >= 0;
}

bool reveal(const std::string& path, const RevealOptions& options) {
    if (showInFileManager(path, options.busAddress)) return true;
    // A bare name such as "a.txt" has an empty parent, so "/" is opened instead.
    const std::string folder = std::filesystem::path(path).parent_path().string();
    for (const std::string& opener : options.openers) {
        const Ending ending = launchAndWait(opener, {folder.empty() ? std::string("/") : folder});
        // An opener that could not be started passes to the next one. The first that starts
        // decides the result, whether it ends well or not.
        if (ending != Ending::notStarted) return ending == Ending::succeeded;
    }
    return false;
}

}  // namespace orvane::Desktop
