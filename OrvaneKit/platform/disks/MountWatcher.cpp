/*
 * Runs a background thread that reports changes in the mount table's text. The constructor makes
 * an eventfd, records the current text in last_ and only then starts run(). run polls the eventfd
 * and, when the table opens, its POLLPRI, waking at least once per recheck period to compare a
 * fresh read with last_. The destructor signals the eventfd and joins the thread before closing
 * the descriptor.
 */
#include "platform/disks/MountWatcher.h"

#include "platform/core/Error.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

namespace orvane {

namespace {

std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

MountWatcher::MountWatcher(Options options) : options_(std::move(options)) {
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Throwing here happens before any thread exists, so there is nothing to join.
    if (wakeFd_ < 0) throw Error::posix(errno);
    // Taken before returning, so that any change made after construction is seen.
    last_ = readAll(options_.mountInfo);
    thread_ = std::thread([this] { run(); });
}

MountWatcher::~MountWatcher() {
    // Adding 1 makes the eventfd readable. Nothing ever reads it, so it stays readable and the
    // loop ends at its next poll. The write is retried on EINTR.
    const std::uint64_t one = 1;
    ssize_t written;
    do {
        written = ::write(wakeFd_, &one, sizeof one);
    } while (written < 0 && errno == EINTR);
    // Joining before the close keeps wakeFd_ valid while the thread may still poll it. `changed`
    // cannot run once join returns.
    thread_.join();
    ::close(wakeFd_);
}

void MountWatcher::run() {
    // If the table cannot be opened, tableFd stays negative and only the eventfd is polled, so
    // changes are then found by the timed re-read alone.
    const int tableFd = ::open(options_.mountInfo.c_str(), O_RDONLY | O_CLOEXEC);
    for (;;) {
        pollfd fds[2] = {{.fd = wakeFd_, .events = POLLIN, .revents = 0},
                         {.fd = tableFd, .events = POLLPRI, .revents = 0}};
        const int ready = ::poll(fds, tableFd >= 0 ? 2 : 1, static_cast<int>(options_.recheck.count()));
        // A timeout (0) or EINTR falls through to a re-read. Only other poll errors end the
        // thread.
        if (ready < 0 && errno != EINTR) break;
        if (fds[0].revents != 0) break;
        if (tableFd >= 0 && fds[1].revents != 0) {
            // procfs signals once per change until the file is read again from the start.
            char buffer[4096];
            ::lseek(tableFd, 0, SEEK_SET);
            while (::read(tableFd, buffer, sizeof buffer) > 0) {
            }
        }
        std::string now = readAll(options_.mountInfo);
        // `changed` fires only when the text really differs, so a wakeup that left the table
        // unchanged reports nothing.
        if (now != last_) {
            last_ = std::move(now);
            if (options_.changed) options_.changed();
        }
    }
    if (tableFd >= 0) ::close(tableFd);
}

}  // namespace orvane
