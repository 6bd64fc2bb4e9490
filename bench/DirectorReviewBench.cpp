// The director review server against busybox httpd on loopback, measured by wrk in one run:
// the review page, and a 50 MB preview asked for as one range (what a phone's player does).
// Usage: DirectorReviewBench [seconds per run, default 5]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "delivery/DirectorReview.h"
#include "delivery/ReviewRoutes.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Starts a child found through PATH with stdin and stderr on /dev/null and stdout on outFd, or on
// /dev/null when outFd is negative; returns its pid, or -1 if posix_spawnp fails.
pid_t spawn(const std::vector<std::string>& args, int outFd) {
    std::vector<char*> argv;
    // The argv pointers point into args, which outlives the spawn call; posix_spawnp takes
    // non-const char*, hence the cast.
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (outFd >= 0) posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    else posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Runs args and returns all it wrote to stdout, or an empty string if the pipe cannot be made.
std::string capture(const std::vector<std::string>& args) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    // The parent closes its write end at once, so read reaches end of file when the child exits;
    // if the spawn failed, that close ends the loop straight away.
    const pid_t pid = spawn(args, fds[1]);
    ::close(fds[1]);
    std::string out;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        // A read interrupted by a signal is retried; any other error, or end of file, ends the
        // loop.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    // Reaps the child so it does not stay a zombie.
    if (pid > 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    return out;
}

std::uint16_t freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves the port 0, so bind lets the kernel pick a free loopback port,
    // which getsockname reads back; the socket is closed before busybox binds that port.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

bool waitForPort(std::uint16_t port) {
    // Tries to connect up to 100 times, 20 ms apart, so it gives up after about 2 s.
    for (int i = 0; i < 100; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        if (ok) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// What parseWrk takes from one wrk run; p99 stays "?" when no latency line is found.
struct Figures {
    double requests = 0;
    double megabytes = 0;
    std::string p99 = "?";
    bool errors = false;
};

// wrk prints "Requests/sec:  1234.5", "Transfer/sec:  12.3MB" and "99%  1.23ms".
Figures parseWrk(const std::string& out) {
    Figures f;
    // 13 is the length of "Requests/sec:", so atof starts at the spaces before the number.
    if (const auto at = out.find("Requests/sec:"); at != std::string::npos) f.requests = std::atof(out.c_str() + at + 13);
    if (const auto at = out.find("Transfer/sec:"); at != std::string::npos) {
        char* end = nullptr;
        double value = std::strtod(out.c_str() + at + 13, &end);
        // The two characters after the number pick the unit, all turned into MB: "12.3MB" stays
        // 12.3, "512.0KB" becomes 0.5, and "900.00B" (unit "B\n") is divided by 1048576.
        const std::string unit(end, end + 2);
        if (unit == "GB") value *= 1024;
        else if (unit == "KB") value /= 1024;
        else if (unit[0] == 'B') value /= 1048576;
        f.megabytes = value;
    }
    // The five spaces and "99%" take 8 characters; p99 is the rest of that line after its padding,
    // such as "1.23ms".
    if (const auto at = out.find("     99%"); at != std::string::npos) {
        const auto start = out.find_first_not_of(' ', at + 8);
        f.p99 = out.substr(start, out.find('\n', start) - start);
    }
    f.errors = out.find("Non-2xx") != std::string::npos || out.find("Socket errors") != std::string::npos;
    return f;
}

Figures wrk(const std::string& url, int seconds, const std::vector<std::string>& headers = {}) {
    // --latency is what makes wrk print the percentile table that holds the 99% line.
    std::vector<std::string> args = {"wrk", "--latency", "-t", "4", "-c", "16", "-d", std::to_string(seconds) + "s"};
    for (const auto& h : headers) {
        args.push_back("-H");
        args.push_back(h);
    }
    args.push_back(url);
    return parseWrk(capture(args));
}

void print(const char* what, const Figures& ours, const Figures& theirs) {
    std::printf("%-8s %12s %10.0f req/s %9.1f MB/s  p99 %-9s%s\n", what, "orvane", ours.requests, ours.megabytes,
                ours.p99.c_str(), ours.errors ? "  (errors)" : "");
    std::printf("%-8s %12s %10.0f req/s %9.1f MB/s  p99 %-9s%s\n", "", "busybox", theirs.requests, theirs.megabytes,
                theirs.p99.c_str(), theirs.errors ? "  (errors)" : "");
}

}  // namespace

int main(int argc, char** argv) {
    // A duration below 1, or one atoi cannot read, becomes 1 second.
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::string pattern = (fs::temp_directory_path() / "orvane-review-bench-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the buffer itself, so pattern then holds the created folder's
    // name.
    if (!::mkdtemp(pattern.data())) return 1;
    const fs::path folder = pattern;

    const orvane::Uuid id = orvane::Uuid::random();
    std::string preview(50 * 1000 * 1000, '\0');
    // A fixed seed gives the same 50,000,000 bytes every run; each 64-bit word fills 8 bytes,
    // lowest byte first.
    std::mt19937_64 random(7);
    for (std::size_t i = 0; i < preview.size(); i += 8) {
        const auto word = random();
        for (std::size_t k = 0; k < 8 && i + k < preview.size(); ++k) preview[i + k] = static_cast<char>(word >> (8 * k));
    }
    // Writes the same preview and page into the folder that busybox serves, with media.mp4 a copy,
    // so both servers send identical bytes.
    std::ofstream(folder / (id.text() + ".mp4"), std::ios::binary) << preview;
    std::ofstream(folder / "page.html", std::ios::binary) << orvane::ReviewRoutes::page();
    fs::copy_file(folder / (id.text() + ".mp4"), folder / "media.mp4");

    orvane::DirectorReview review;
    std::promise<std::string> ready;
    // Only a Url fulfils the promise; an Error state is passed over, and main waits on the future
    // until the server reports its address.
    review.start({.items = {{id, "A001C001.mov", 60}},
                  .address = "127.0.0.1",
                  .directory = folder,
                  .feedback = [](const orvane::DirectorReview::Feedback&) { return true; },
                  .state = [&ready](std::variant<orvane::Url, orvane::Error> state) {
                      if (auto* url = std::get_if<orvane::Url>(&state)) ready.set_value(url->text);
                  }});
    const std::string base = ready.get_future().get();

    const std::uint16_t port = freePort();
    // -f keeps httpd in the foreground, so the pid is the server itself and can be killed and
    // reaped at the end; -h makes the folder its root.
    const pid_t busybox = spawn({"busybox", "httpd", "-f", "-p", "127.0.0.1:" + std::to_string(port), "-h",
                                 folder.string()},
                                -1);
    if (busybox < 0 || !waitForPort(port)) {
        std::fprintf(stderr, "busybox httpd did not start\n");
        return 1;
    }
    const std::string other = "http://127.0.0.1:" + std::to_string(port) + "/";

    std::printf("wrk --latency, 16 connections, 4 threads, %d s per run, loopback; preview 50 MB as Range: bytes=0-\n",
                seconds);
    const Figures pageOurs = wrk(base, seconds);
    const Figures pageTheirs = wrk(other + "page.html", seconds);
    print("page", pageOurs, pageTheirs);
    // "bytes=0-" asks for the whole file from its first byte as one range.
    const Figures streamOurs = wrk(base + "media/" + id.text(), seconds, {"Range: bytes=0-"});
    const Figures streamTheirs = wrk(other + "media.mp4", seconds, {"Range: bytes=0-"});
    print("stream", streamOurs, streamTheirs);
    // Each ratio is 0 when busybox's figure is 0, so a failed run never divides by zero.
    std::printf("page: %.2f x busybox requests/s (goal >= 1); stream: %.2f x busybox MB/s (goal >= 0.5)\n",
                pageTheirs.requests > 0 ? pageOurs.requests / pageTheirs.requests : 0,
                streamTheirs.megabytes > 0 ? streamOurs.megabytes / streamTheirs.megabytes : 0);

    ::kill(busybox, SIGTERM);
    ::waitpid(busybox, nullptr, 0);
    // busybox is killed and reaped first, then the review server stops; the error_code overload of
    // remove_all reports a failed removal there instead of throwing.
    review.stop();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return 0;
}
