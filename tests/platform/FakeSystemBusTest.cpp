// The conversations with UDisks2 and logind, checked against stand-in services on a private socket.

#include <gtest/gtest.h>

#include "platform/core/Error.h"
#include "platform/dbus/LogindInhibitor.h"
#include "platform/dbus/UDisks2Ejector.h"
#include "support/FakeDiskTree.h"

#include <systemd/sd-bus.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

using namespace orvane;
using orvane::testing::FakeDiskTree;

namespace {

// One method call as the fake saw it; `detail` sums up its arguments as text, and the defaulted ==
// lets EXPECT_EQ compare whole call lists.
struct Call {
    std::string path, interface, member, detail;
    bool operator==(const Call&) const = default;
};

// Lets gtest print a mismatching Call as "path interface.member(detail)".
std::ostream& operator<<(std::ostream& out, const Call& c) {
    return out << c.path << " " << c.interface << "." << c.member << "(" << c.detail << ")";
}

// Answers like UDisks2 for one drive that can be powered off, and like logind's Inhibit;
// `refuse` names a method that fails.
class FakeServices {
public:
    // Binds and listens before starting the thread, so a client that connects right after
    // construction finds the socket ready; the backlog of 1 matches the single connection that
    // serve accepts, and a failed bind or listen throws.
    FakeServices(const std::filesystem::path& socketPath, std::string refuse) : refuse_(std::move(refuse)) {
        listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // snprintf cuts a path longer than sun_path rather than writing past it.
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
        if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listenFd_, 1) != 0) {
            throw std::runtime_error("cannot listen");
        }
        thread_ = std::thread([this] { serve(); });
    }
    // finish must come first: a joinable std::thread destroyed unjoined ends the program, and the
    // serving thread still uses listenFd_.
    ~FakeServices() {
        finish();
        ::close(listenFd_);
    }
    // Waits for the client to hang up (or never to come); `calls` may be read afterwards.
    void finish() {
        // After the first join the thread is no longer joinable, so a finish followed by the
        // destructor's call returns early here.
        if (!thread_.joinable()) return;
        ::shutdown(listenFd_, SHUT_RDWR);
        // Returns once serve has left its loop, either because shutdown woke accept4 with no
        // client or because the client's connection broke.
        thread_.join();
    }
    std::vector<Call> calls;

private:
    // Accepts exactly one connection; if shutdown comes first, accept4 fails and no call is
    // recorded.
    void serve() {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        sd_bus* bus = nullptr;
        sd_id128_t id;
        sd_id128_randomize(&id);
        // The fake acts as the bus itself, so it must run in server mode, and that mode needs an
        // id; the random one serves.
        if (sd_bus_new(&bus) < 0 || sd_bus_set_fd(bus, fd, fd) < 0 || sd_bus_set_server(bus, 1, id) < 0 ||
            sd_bus_start(bus) < 0) {
            sd_bus_unref(bus);
            return;
        }
        // sd_bus_process returns above zero when it did work, possibly handing back a message,
        // zero when idle, and below zero once the client has gone, which ends the loop.
        for (;;) {
            sd_bus_message* m = nullptr;
            const int r = sd_bus_process(bus, &m);
            if (r < 0) break;
            if (m) {
                answer(m);
                sd_bus_message_unref(m);
            }
            if (r > 0) continue;
            // When idle, waits up to 5 seconds (5,000,000 microseconds) for traffic; a timeout
            // returns 0 and the loop simply goes round again.
            if (sd_bus_wait(bus, 5'000'000) < 0) break;
        }
        // Flushes replies still queued before the connection is dropped.
        sd_bus_flush_close_unref(bus);
    }

    void answer(sd_bus_message* m) {
        // Only method calls get an answer; signals and replies are ignored.
        if (!sd_bus_message_is_method_call(m, nullptr, nullptr)) return;
        const std::string member = sd_bus_message_get_member(m);
        // Hello is the handshake a bus client sends first; it gets a unique name and is not
        // recorded, so `calls` holds only the conversation under test.
        if (member == "Hello") {
            sd_bus_reply_method_return(m, "s", ":1.7");
            return;
        }
        Call call{sd_bus_message_get_path(m), sd_bus_message_get_interface(m), member, ""};
        // Inhibit takes four strings, recorded as "what|who|why|mode", and is answered with a
        // fresh eventfd standing in for the inhibitor lock.
        if (member == "Inhibit") {
            const char *what = nullptr, *who = nullptr, *why = nullptr, *mode = nullptr;
            sd_bus_message_read(m, "ssss", &what, &who, &why, &mode);
            call.detail = std::string(what) + "|" + who + "|" + why + "|" + mode;
            calls.push_back(call);
            const int hold = ::eventfd(0, EFD_CLOEXEC);
            sd_bus_reply_method_return(m, "h", hold);
            ::close(hold);
            return;
        }
        // Properties.Get(interface, name) is recorded as "interface.name"; a Drive lookup returns
        // the card reader's object path, and every other property, such as CanPowerOff, returns
        // true.
        if (member == "Get") {
            const char *interface = nullptr, *name = nullptr;
            sd_bus_message_read(m, "ss", &interface, &name);
            call.detail = std::string(interface) + "." + name;
            calls.push_back(call);
            if (std::string(name) == "Drive") {
                sd_bus_reply_method_return(m, "v", "o", "/org/freedesktop/UDisks2/drives/Card_Reader");
            } else {
                sd_bus_reply_method_return(m, "v", "b", 1);
            }
            return;
        }
        // Unmount, PowerOff, Eject carry one options dictionary; it must be empty.
        unsigned options = 0;
        // Counts the entries of the options dictionary by skipping them one by one; if the first
        // argument is not an a{sv}, the count stays 0.
        if (sd_bus_message_enter_container(m, 'a', "{sv}") >= 0) {
            while (sd_bus_message_skip(m, "{sv}") > 0) ++options;
        }
        call.detail = std::to_string(options) + " options";
        calls.push_back(call);
        // Only the member named in refuse_ fails; an empty refuse_ matches no call, so every call
        // succeeds.
        if (member == refuse_) {
            sd_bus_reply_method_errorf(m, "org.freedesktop.UDisks2.Error.DeviceBusy", "Error unmounting /dev/sdb1: target is busy");
        } else {
            sd_bus_reply_method_return(m, "");
        }
    }

    // Name of the method to refuse, the listening socket, and the thread that runs serve.
    std::string refuse_;
    int listenFd_ = -1;
    std::thread thread_;
};

// Builds a fake tree with whole disk sdb (8:16), its partition sdb1 (8:17), and a mount of sdb1 as
// exFAT, then ejects that mount against FakeServices.
class EjectConversation : public ::testing::Test {
protected:
    void SetUp() override {
        auto sdb = tree.disk("sdb", "pci0000:00/usb1/1-1/host6/block", 8, 16, true);
        tree.partition(sdb, "sdb1", 8, 17);
        card = tree.mount("CARD", 8, 17, "exfat", "/dev/sdb1");
    }
    // The fake and the ejector meet on a socket named "bus" inside the fake tree; a thrown Error
    // lands in `failure`, so the recorded calls come back even when the eject fails.
    std::vector<Call> eject(const std::string& refuse, std::optional<Error>& failure) {
        FakeServices service(tree.root() / "bus", refuse);
        UDisks2Ejector ejector({.roots = tree.roots(), .busAddress = "unix:path=" + (tree.root() / "bus").string()});
        try {
            ejector.eject(card);
        } catch (const Error& error) {
            failure = error;
        }
        // Each eject opens and closes its own connection, so the service has seen it all.
        service.finish();
        // Safe to move only after finish has joined the thread that appends to `calls`.
        std::vector<Call> calls = std::move(service.calls);
        return calls;
    }
    FakeDiskTree tree;
    std::filesystem::path card;
};

}  // namespace

// Expected order: unmount the filesystem on the block object, read its Drive property, ask that
// drive for CanPowerOff, then power it off; both options dictionaries are empty.
TEST_F(EjectConversation, UnmountsThenPowersOffTheDrive) {
    std::optional<Error> failure;
    const auto calls = eject("", failure);
    EXPECT_FALSE(failure) << failure->message();
    const std::string block = "/org/freedesktop/UDisks2/block_devices/sdb1";
    const std::string drive = "/org/freedesktop/UDisks2/drives/Card_Reader";
    EXPECT_EQ(calls, (std::vector<Call>{
                         {block, "org.freedesktop.UDisks2.Filesystem", "Unmount", "0 options"},
                         {block, "org.freedesktop.DBus.Properties", "Get", "org.freedesktop.UDisks2.Block.Drive"},
                         {drive, "org.freedesktop.DBus.Properties", "Get", "org.freedesktop.UDisks2.Drive.CanPowerOff"},
                         {drive, "org.freedesktop.UDisks2.Drive", "PowerOff", "0 options"},
                     }));
}

// A refused Unmount must surface the bus error name as the domain and the service's text unchanged
// as the message.
TEST_F(EjectConversation, ABusyVolumeIsReportedWithTheServicesOwnWords) {
    std::optional<Error> failure;
    const auto calls = eject("Unmount", failure);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->domain(), "org.freedesktop.UDisks2.Error.DeviceBusy");
    EXPECT_EQ(failure->message(), "Error unmounting /dev/sdb1: target is busy");
    EXPECT_EQ(calls.size(), 1u);  // nothing is powered off after a failed unmount
}

// Asks logind for an "idle:sleep" lock in "block" mode, and checks that the returned token is an
// open descriptor that outlives the connection until end closes it.
TEST(LogindConversation, AsksForAnIdleSleepBlockAndKeepsTheDescriptor) {
    FakeDiskTree tree;
    FakeServices service(tree.root() / "bus", "");
    LogindInhibitor inhibitor("unix:path=" + (tree.root() / "bus").string());
    const auto token = inhibitor.begin("Orvane is copying or verifying media");
    service.finish();
    // F_GETFD returns -1 for a closed descriptor, so >= 0 means still open.
    EXPECT_GE(::fcntl(static_cast<int>(token), F_GETFD), 0);  // still open after the reply is gone
    inhibitor.end(token);
    EXPECT_LT(::fcntl(static_cast<int>(token), F_GETFD), 0);
    ASSERT_EQ(service.calls.size(), 1u);
    EXPECT_EQ(service.calls[0], (Call{"/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
                                      "idle:sleep|Orvane|Orvane is copying or verifying media|block"}));
}
