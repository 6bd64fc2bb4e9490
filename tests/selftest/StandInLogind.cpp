// A stand-in for logind on a private bus: owns org.freedesktop.login1, answers Inhibit with the
// write end of a pipe and writes one line to the record file for every hold taken and for every
// hold given back (when the pipe's last write end is closed):
//
//     inhibit <what> <mode> <realtime ns>
//     release <what> <realtime ns>
//
// Usage: orvane_standin_logind BUS-ADDRESS RECORD-FILE. Prints "ready" once the name is owned and
// serves until it is killed.
#include <systemd/sd-bus.h>

#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Hold {
    int readEnd;
    std::string what;
};

std::vector<Hold> holds;
FILE* record = nullptr;

long long now() {
    timespec at{};
    ::clock_gettime(CLOCK_REALTIME, &at);
    return static_cast<long long>(at.tv_sec) * 1'000'000'000LL + at.tv_nsec;
}

int inhibit(sd_bus_message* m, void*, sd_bus_error*) {
    const char* what = nullptr;
    const char* who = nullptr;
    const char* why = nullptr;
    const char* mode = nullptr;
    if (const int r = sd_bus_message_read(m, "ssss", &what, &who, &why, &mode); r < 0) return r;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return -errno;
    std::fprintf(record, "inhibit %s %s %lld\n", what, mode, now());
    std::fflush(record);
    holds.push_back({ends[0], what});
    const int r = sd_bus_reply_method_return(m, "h", ends[1]);  // the reply carries a copy
    ::close(ends[1]);
    return r;
}

const sd_bus_vtable kManager[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Inhibit", "ssss", "h", inhibit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s BUS-ADDRESS RECORD-FILE\n", argv[0]);
        return 2;
    }
    record = std::fopen(argv[2], "a");
    if (!record) return 1;
    sd_bus* bus = nullptr;
    sd_bus_slot* slot = nullptr;
    if (sd_bus_new(&bus) < 0 || sd_bus_set_address(bus, argv[1]) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
        sd_bus_start(bus) < 0 ||
        sd_bus_add_object_vtable(bus, &slot, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", kManager,
                                 nullptr) < 0 ||
        sd_bus_request_name(bus, "org.freedesktop.login1", 0) < 0) {
        std::fprintf(stderr, "the stand-in logind cannot serve on %s\n", argv[1]);
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        const int r = sd_bus_process(bus, nullptr);
        if (r < 0) return 1;
        if (r > 0) continue;
        std::vector<pollfd> fds{{sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0}};
        for (const Hold& hold : holds) fds.push_back({hold.readEnd, 0, 0});
        if (::poll(fds.data(), fds.size(), 100) < 0 && errno != EINTR) return 1;
        for (std::size_t i = holds.size(); i-- > 0;) {
            if (!(fds[i + 1].revents & (POLLHUP | POLLERR))) continue;
            std::fprintf(record, "release %s %lld\n", holds[i].what.c_str(), now());
            std::fflush(record);
            ::close(holds[i].readEnd);
            holds.erase(holds.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}
