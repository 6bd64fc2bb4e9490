#pragma once

#include <csignal>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvane::testing {

struct ChildOutcome {
    int status = -1;  // exit status, or 128 + signal when killed
    std::string out;
    std::string err;
};

// Forks; the child runs `body` with its standard output and error on pipes and must not return.
// `afterStart`, when given, runs in the parent once the child has printed `readyLine` on its output.
inline ChildOutcome runChild(const std::function<void()>& body,
                             const std::function<void(pid_t)>& afterStart = {},
                             const std::string& readyLine = {}) {
    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::close(out[0]);
        ::close(err[0]);
        ::close(out[1]);
        ::close(err[1]);
        body();
        ::_exit(99);
    }
    ::close(out[1]);
    ::close(err[1]);
    ChildOutcome outcome;
    bool started = !afterStart;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    int status = 0;
    bool reaped = false;
    while (open > 0) {
        // A slow child may be silent for long on a loaded machine: keep reading until it ends, and
        // stop waiting for the pipes only once it has (a grandchild may still hold them open).
        const int ready = ::poll(fds, 2, 1000);
        if (ready < 0) break;
        if (ready == 0) {
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                reaped = true;
                break;
            }
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
                continue;
            }
            (i == 0 ? outcome.out : outcome.err).append(buffer, static_cast<std::size_t>(n));
        }
        if (!started && outcome.out.find(readyLine) != std::string::npos) {
            started = true;
            afterStart(pid);
        }
    }
    for (pollfd& fd : fds)
        if (fd.fd >= 0) ::close(fd.fd);
    if (!reaped) ::waitpid(pid, &status, 0);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return outcome;
}

// Runs a program with the display variables removed, then `environment` set, in `folder` when given.
inline ChildOutcome runProgram(const std::string& program, const std::vector<std::string>& arguments,
                               const std::string& folder = {},
                               const std::vector<std::pair<std::string, std::string>>& environment = {}) {
    return runChild([&] {
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::unsetenv("QT_QPA_PLATFORM");
        ::unsetenv("XDG_SESSION_TYPE");
        for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
        if (!folder.empty() && ::chdir(folder.c_str()) != 0) ::_exit(98);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(97);
    });
}

}  // namespace orvane::testing
