/*
 * Runs the review server's core on its serial queue: the listener hands each accepted socket to
 * Core::accept, which admits it under per-address and total caps, and receive gathers bytes until
 * HttpRequestReader reports a complete request or an error status. handle routes the request
 * through ReviewRoutes: plain answers and media streams are sent from the queue, while a note goes
 * to the feedback callback on a detached thread whose verdict is posted back as a reply. Every
 * path ends by closing its connection, and idle and request-deadline timers close stalled ones.
 * The destructor runs shutdown on the queue, then waits for note threads.
 */
#include "delivery/DirectorReview.h"

#include "production/ReviewMedia.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include "delivery/ByteRange.h"
#include "delivery/HttpRequestReader.h"
#include "delivery/ReviewRoutes.h"
#include "platform/core/Error.h"
#include "platform/fs/FileHandle.h"
#include "platform/net/TcpSocket.h"

namespace orvane {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {
// Media bodies are read and sent at most this many bytes at a time, each read waiting for the
// previous send to finish, so memory per stream stays bounded.
constexpr std::size_t mediaChunkBytes = 65536;
}

// Shared so that socket and thread callbacks can hold it strongly while timers and listener
// callbacks hold it weakly.
struct DirectorReview::Core : std::enable_shared_from_this<Core> {
    struct Connection {
        std::shared_ptr<Net::TcpConnection> socket;
        // Until the whole request has arrived.
        bool reading = true;
        // Empty until the first touch; touch compares against it to re-arm the idle timer at most
        // once per rearmInterval.
        std::optional<Clock::time_point> lastActivity{};
        std::shared_ptr<Net::SerialQueue::Timer> idleJob{};
        std::shared_ptr<Net::SerialQueue::Timer> requestDeadline{};
    };

    Options options;
    std::weak_ptr<Net::SerialQueue> queue;
    std::string token;
    bool started = false;

    // Fixed at start.
    std::string prefix;
    std::string clipsJSON;
    std::unordered_map<Uuid, Item> items;
    std::string address;
    std::optional<fs::path> directory;
    FeedbackFunction feedback;
    StateFunction state;

    // Only on the queue.
    std::shared_ptr<Net::TcpListener> listener;
    // Keyed by ids from nextConnection, which only grows, so ids are never reused and a smaller id
    // is an older connection.
    std::unordered_map<std::uint64_t, Connection> clients;
    std::uint64_t nextConnection = 0;

    // Notes being decided on threads of their own; the destructor waits for none to be left.
    std::mutex tasksLock;
    std::condition_variable tasksDone;
    std::size_t runningTasks = 0;

    // Counts this peer's connections still reading a request and finds the oldest reading
    // connection of any peer. With maxIncompletePerAddress 8, a ninth reading connection from one
    // address is refused here rather than replacing an older one.
    void accept(std::shared_ptr<Net::TcpConnection> socket) {
        const std::string& peer = socket->remoteAddress();
        std::size_t reading = 0;
        std::optional<std::uint64_t> oldestReading;
        for (const auto& [id, connection] : clients) {
            if (!connection.reading) continue;
            if (connection.socket->remoteAddress() == peer) ++reading;
            if (!oldestReading || id < *oldestReading) oldestReading = id;
        }
        if (reading >= options.maxIncompletePerAddress) {
            socket->cancel();
            return;
        }
        // At the total cap the new socket displaces the oldest reading connection, which may
        // belong to another peer.
        if (clients.size() >= options.maxConnections) {
            // A peer whose request is complete keeps its slot; one still sending its head gives way.
            if (!oldestReading) {
                socket->cancel();
                return;
            }
            close(*oldestReading);
        }
        // Without the queue no timers can be armed, so the socket is not admitted.
        const auto q = queue.lock();
        if (!q) {
            socket->cancel();
            return;
        }
        const std::uint64_t id = ++nextConnection;
        clients[id] = Connection{std::move(socket)};
        touch(id);
        // Before any token check a peer holds a slot, so it must finish its request promptly.
        clients[id].requestDeadline = q->after(options.requestDeadline, [weak = weak_from_this(), id] {
            if (const auto self = weak.lock()) self->close(id);
        });
        receive(id, std::make_shared<std::string>());
    }

    // Each call asks for up to maxReadBytes; the callback appends them and re-parses the whole
    // buffer from its start, then either answers, closes or asks for more.
    void receive(std::uint64_t id, std::shared_ptr<std::string> buffer) {
        const auto it = clients.find(id);
        if (it == clients.end()) return;
        it->second.socket->receive(
            HttpRequestReader::maxReadBytes,
            [self = shared_from_this(), id, buffer](std::string bytes, bool complete, std::optional<Error> error) {
                // The connection may have been closed by a timer or shutdown while the read was
                // pending; its bytes are dropped.
                if (!self->clients.contains(id)) return;
                buffer->append(bytes);
                if (error) return self->close(id);
                auto outcome = HttpRequestReader::read(*buffer);
                // Checked before the buffer-size cap so an oversized head gets a 431 answer
                // instead of a silent close.
                if (outcome.status == HttpRequestReader::Status::headTooLarge) {
                    self->requestRead(id);
                    self->reply(id, "431 Request Header Fields Too Large", "text/plain", "");
                    return;
                }
                if (buffer->size() > HttpRequestReader::maxBufferedBytes) return self->close(id);
                switch (outcome.status) {
                    case HttpRequestReader::Status::complete:
                        // requestRead comes first so the deadline timer cannot close the
                        // connection mid-answer and accept stops counting it as reading.
                        self->requestRead(id);
                        self->handle(id, outcome.request);
                        return;
                    case HttpRequestReader::Status::badRequest:
                        self->requestRead(id);
                        self->reply(id, "400 Bad Request", "text/plain", "");
                        return;
                    case HttpRequestReader::Status::lengthRequired:
                        self->requestRead(id);
                        self->reply(id, "411 Length Required", "text/plain", "");
                        return;
                    case HttpRequestReader::Status::notImplemented:
                        self->requestRead(id);
                        self->reply(id, "501 Not Implemented", "text/plain", "");
                        return;
                    case HttpRequestReader::Status::versionNotSupported:
                        self->requestRead(id);
                        self->reply(id, "505 HTTP Version Not Supported", "text/plain", "");
                        return;
                    // Already answered above; listed only so the switch names every status.
                    case HttpRequestReader::Status::headTooLarge:
                        return;
                    case HttpRequestReader::Status::incomplete:
                        // The peer ended its side before the request was whole, so nothing more
                        // can arrive.
                        if (complete) return self->close(id);
                        self->receive(id, buffer);
                        return;
                }
            });
    }

    // Leaves the idle timer running; only the request deadline is dropped.
    void requestRead(std::uint64_t id) {
        const auto it = clients.find(id);
        if (it == clients.end()) return;
        it->second.reading = false;
        if (!it->second.requestDeadline) return;
        it->second.requestDeadline->cancel();
        it->second.requestDeadline.reset();
    }

    void handle(std::uint64_t id, const HttpRequestReader::Request& request) {
        const ReviewRoutes::Context context{prefix, items, clipsJSON};
        auto answer = ReviewRoutes::route(request, context);
        if (auto* plain = std::get_if<ReviewRoutes::Plain>(&answer))
            return reply(id, plain->status, plain->type, plain->body);
        if (auto* media = std::get_if<ReviewRoutes::Media>(&answer)) return this->media(id, *media);
        auto& note = std::get<ReviewRoutes::Note>(answer);
        // The controller may take its time; the queue goes on serving meanwhile.
        {
            std::lock_guard lock(tasksLock);
            ++runningTasks;
        }
        std::thread([self = shared_from_this(), id, feedback = std::move(note.feedback)] {
            bool accepted = false;
            try {
                // A missing callback or one that throws counts as a refusal and yields 409.
                accepted = self->feedback && self->feedback(feedback);
            } catch (...) {
                accepted = false;
            }
            if (const auto q = self->queue.lock())
                q->post([self, id, accepted] {
                    // Posted because clients may only be touched on the queue; if the connection
                    // closed meanwhile, reply finds nothing and does nothing.
                    self->reply(id, accepted ? "200 OK" : "409 Conflict", "text/plain", "");
                });
            std::lock_guard lock(self->tasksLock);
            if (--self->runningTasks == 0) self->tasksDone.notify_all();
        }).detach();
    }

    void waitForTasks() {
        std::unique_lock lock(tasksLock);
        tasksDone.wait(lock, [this] { return runningTasks == 0; });
    }

    // Builds one complete response with an exact Content-Length; the send's completion closes the
    // connection whether or not the send failed.
    void reply(std::uint64_t id, const std::string& status, const std::string& type, const std::string& body) {
        const auto it = clients.find(id);
        if (it == clients.end()) return;
        std::string bytes = "HTTP/1.1 " + status + "\r\nContent-Type: " + type +
                            "\r\nContent-Length: " + std::to_string(body.size()) +
                            "\r\nCache-Control: no-store\r\nReferrer-Policy: no-referrer\r\n"
                            "X-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n" +
                            body;
        it->second.socket->send(std::move(bytes), [self = shared_from_this(), id](std::optional<Error>) { self->close(id); });
    }

    void media(std::uint64_t id, const ReviewRoutes::Media& request) {
        const fs::path path = previewPath(request.id, directory);
        int fd;
        // Non-blocking open: a pipe put where a preview belongs must not stall the queue. A link
        // at the preview's name is not followed: it could lead anywhere on the disk.
        do {
            fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
        } while (fd < 0 && errno == EINTR);
        // Any open failure, a link at the preview's name included, is answered as not found.
        if (fd < 0) return reply(id, "404 Not Found", "text/plain", "");
        // Shared with each send callback so the same descriptor is read through the whole stream.
        auto file = std::make_shared<FileHandle>(fd);
        struct stat info {};
        // A size above zero is required because the whole-file range ends at size − 1; for a
        // 1000-byte file it is 0..999.
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0)
            return reply(id, "404 Not Found", "text/plain", "");
        const off_t size = info.st_size;
        ByteRange range{0, static_cast<std::uint64_t>(size) - 1};
        if (request.range) {
            // A parsed range of 100..199 on that file gives count 100 and "Content-Range: bytes
            // 100-199/1000".
            const auto asked = ByteRange::parse(*request.range, static_cast<std::uint64_t>(size));
            if (!asked) return reply(id, "416 Range Not Satisfiable", "text/plain", "");
            range = *asked;
        }
        // One seek to the range start; the chunks then read on sequentially from there.
        if (::lseek(fd, static_cast<off_t>(range.start), SEEK_SET) < 0)
            return reply(id, "500 Read Error", "text/plain", "");
        const std::uint64_t count = range.end - range.start + 1;
        std::string head = std::string("HTTP/1.1 ") + (request.range ? "206 Partial Content" : "200 OK") +
                           "\r\nContent-Type: video/mp4\r\nAccept-Ranges: bytes\r\n";
        if (request.range)
            head += "Content-Range: bytes " + std::to_string(range.start) + "-" + std::to_string(range.end) + "/" +
                    std::to_string(size) + "\r\n";
        head += "Content-Length: " + std::to_string(count) + "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
        const auto it = clients.find(id);
        if (it == clients.end()) return;
        it->second.socket->send(std::move(head), [self = shared_from_this(), id, file, count,
                                                  headOnly = request.head](std::optional<Error> error) {
            // A HEAD request gets the full headers, Content-Length included, but no body.
            if (error || headOnly) return self->close(id);
            self->sendChunk(id, file, count);
        });
    }

    // Each send's completion reads the next chunk; touch here keeps the idle timer alive through a
    // long stream.
    void sendChunk(std::uint64_t id, std::shared_ptr<FileHandle> file, std::uint64_t remaining) {
        const auto it = clients.find(id);
        if (it == clients.end()) return;
        touch(id);
        if (remaining == 0) return close(id);
        std::string chunk(static_cast<std::size_t>(std::min<std::uint64_t>(remaining, mediaChunkBytes)), '\0');
        ssize_t n;
        do {
            n = ::read(file->fd(), chunk.data(), chunk.size());
        } while (n < 0 && errno == EINTR);
        // End of file before count bytes, or a read error, ends the stream by closing.
        if (n <= 0) return close(id);
        chunk.resize(static_cast<std::size_t>(n));
        it->second.socket->send(std::move(chunk), [self = shared_from_this(), id, file, remaining,
                                                   sent = static_cast<std::uint64_t>(n)](std::optional<Error> error) {
            if (error) return self->close(id);
            // Subtracts the bytes actually read, so short reads only add more rounds.
            self->sendChunk(id, file, remaining - sent);
        });
    }

    // Throttled re-arming: with rearmInterval 20 s and idleTimeout 120 s, activity at 0 s and 5 s
    // leaves the deadline at 120 s, while activity at 25 s moves it to 145 s.
    void touch(std::uint64_t id) {
        const auto it = clients.find(id);
        if (it == clients.end()) return;
        Connection& connection = it->second;
        const auto now = Clock::now();
        if (connection.lastActivity && now - *connection.lastActivity < options.rearmInterval) return;
        const auto q = queue.lock();
        if (!q) return;
        connection.lastActivity = now;
        if (connection.idleJob) connection.idleJob->cancel();
        connection.idleJob = q->after(options.idleTimeout, [weak = weak_from_this(), id] {
            if (const auto self = weak.lock()) self->close(id);
        });
    }

    // The entry is moved out and erased before anything is cancelled, so any callback that runs
    // afterwards finds no entry and returns; closing an id twice does nothing.
    void close(std::uint64_t id) {
        const auto it = clients.find(id);
        if (it == clients.end()) return;
        Connection connection = std::move(it->second);
        clients.erase(it);
        if (connection.idleJob) connection.idleJob->cancel();
        if (connection.requestDeadline) connection.requestDeadline->cancel();
        connection.socket->cancel();
    }

    // Ids are collected first because close erases from clients while the loop would still be
    // walking it.
    void shutdown() {
        if (listener) {
            listener->cancel();
            listener.reset();
        }
        std::vector<std::uint64_t> open;
        for (const auto& [id, connection] : clients) open.push_back(id);
        for (const auto id : open) close(id);
    }
};

DirectorReview::DirectorReview() : DirectorReview(Options{}) {}

// Core keeps only a weak pointer to the queue, so the queue's lifetime stays with this object.
DirectorReview::DirectorReview(Options options)
    : queue_(Net::SerialQueue::create("Orvane.DirectorReview")), core_(std::make_shared<Core>()) {
    core_->options = options;
    core_->queue = queue_;
    core_->token = Uuid::random().text() + Uuid::random().text();
}

DirectorReview::~DirectorReview() {
    // Already on the queue, posting and then waiting would block forever, so shutdown runs
    // directly.
    if (queue_->isCurrent()) {
        core_->shutdown();
    } else {
        std::promise<void> done;
        auto finished = done.get_future();
        // done lives in this frame, which the wait below keeps alive until the task has set it.
        queue_->post([core = core_, &done] {
            core->shutdown();
            done.set_value();
        });
        finished.wait();
    }
    // A note's callback may reach into the controller: none may run once the server is gone.
    core_->waitForTasks();
    // Releases the callback and whatever it captured, since pending queue callbacks may keep Core
    // alive after this object is gone.
    core_->feedback = nullptr;
}

const std::string& DirectorReview::token() const noexcept { return core_->token; }

// started is set only after the listener is created, so a failed bind leaves it unset.
void DirectorReview::start(StartParams params) {
    Core& core = *core_;
    if (core.started) throw std::logic_error("A director review starts only once.");
    core.prefix = "/" + core.token + "/";
    // Encoded before the loop below moves the items out; emplace keeps the first item of any
    // repeated id.
    core.clipsJSON = ReviewRoutes::encodeItems(params.items);
    for (auto& item : params.items) core.items.emplace(item.id, std::move(item));
    core.address = params.address;
    core.directory = std::move(params.directory);
    core.feedback = std::move(params.feedback);
    core.state = std::move(params.state);

    const std::weak_ptr<Core> weak = core_;
    auto listener = Net::TcpListener::create(
        queue_, core.address,
        [weak](std::shared_ptr<Net::TcpConnection> socket) {
            if (const auto self = weak.lock()) self->accept(std::move(socket));
            else socket->cancel();
        },
        [weak](Error error) {
            if (const auto self = weak.lock(); self && self->state) self->state(std::move(error));
        });
    core.started = true;
    queue_->post([weak, listener] {
        const auto self = weak.lock();
        if (!self) return;
        self->listener = listener;
        const std::uint16_t port = listener->port();
        if (port == 0) return;
        const auto url = Url::parse("http://" + self->address + ":" + std::to_string(port) + self->prefix);
        if (url && self->state) self->state(*url);
    });
}

void DirectorReview::stop() {
    // Captures Core strongly so the shutdown runs even if this object is destroyed before the
    // task.
    queue_->post([core = core_] { core->shutdown(); });
}

// Names are matched by prefix, so "veth0" and "br-1a2b" are skipped. With lo, docker0, en0 and en1
// and a default route through en1, en1's address wins; with the default route through docker0,
// en0's address wins as the first that passes.
std::optional<std::string> DirectorReview::chooseLocalAddress(const std::vector<Net::InterfaceAddress>& interfaces,
                                                             const std::optional<std::string>& defaultRouteInterface) {
    // Bridges that containers and virtual machines make: a phone on the Wi-Fi cannot reach them.
    static constexpr std::array<std::string_view, 11> bridges = {"docker", "br-",    "virbr",   "veth",
                                                                 "lxcbr",  "lxdbr",  "cni",     "flannel",
                                                                 "podman", "vboxnet", "vmnet"};
    std::optional<std::string> first;
    for (const auto& entry : interfaces) {
        if (!entry.up || entry.loopback || entry.pointToPoint || !entry.ipv4) continue;
        if (std::any_of(bridges.begin(), bridges.end(), [&](std::string_view b) { return entry.name.starts_with(b); }))
            continue;
        if (defaultRouteInterface && entry.name == *defaultRouteInterface) return entry.ipv4;
        if (!first) first = entry.ipv4;
    }
    return first;
}

std::optional<std::string> DirectorReview::localAddress() {
    const auto interfaces = Net::interfaceAddresses();
    // No address at all when the interface list cannot be read.
    if (!interfaces) return std::nullopt;
    return chooseLocalAddress(*interfaces, Net::defaultRouteInterface());
}

fs::path DirectorReview::previewPath(const Uuid& clip, const std::optional<fs::path>& directory) {
    return ProductionMedia::previewURL(clip, directory);
}

}  // namespace orvane
