#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "delivery/DirectorReviewRecords.h"
#include "platform/core/Error.h"
#include "platform/core/Url.h"
#include "platform/net/NetworkInterfaces.h"
#include "platform/net/SerialQueue.h"

namespace orvane {

// A small HTTP/1.1 server on the local network from which a director plays the takes' previews
// on a phone and posts timed notes and circled takes. One object serves one review; everything
// after start() runs on its own serial queue, "Orvane.DirectorReview". Every address lies under
// "/" + token + "/", and nothing else is answered.
class DirectorReview {
public:
    using Item = DirectorReviewItem;
    using Feedback = DirectorReviewFeedback;

    struct Options {
        // A request (head and body) not complete this long after accept is closed unanswered.
        std::chrono::steady_clock::duration requestDeadline = std::chrono::seconds(10);
        // A connection is closed this long after its deadline was last re-armed...
        std::chrono::steady_clock::duration idleTimeout = std::chrono::seconds(120);
        // ...which happens at most once in this interval.
        std::chrono::steady_clock::duration rearmInterval = std::chrono::seconds(20);
        std::size_t maxConnections = 24;
        // Connections one peer address may hold while their requests are still arriving, so that
        // slow peers on one address cannot fill every slot. At the cap, a new connection takes the
        // place of the oldest one still reading its request.
        std::size_t maxIncompletePerAddress = 8;
    };

    // Decides a posted note; may take as long as it needs and is called on a thread of its own.
    using FeedbackFunction = std::function<bool(const Feedback&)>;
    // The review URL once listening, or the listener's error; called on the queue.
    using StateFunction = std::function<void(std::variant<Url, Error>)>;

    struct StartParams {
        std::vector<Item> items;
        // Numeric IPv4 address of the interface to listen on (only that one).
        std::string address;
        // Where the previews lie; absent: "Review Media" in the application's data folder.
        std::optional<std::filesystem::path> directory{};
        FeedbackFunction feedback;
        StateFunction state;
    };

    DirectorReview();
    explicit DirectorReview(Options options);
    // Stops the review and waits until its connections are closed and every note it handed to
    // `feedback` has been decided, so no callback runs after it returns.
    ~DirectorReview();
    DirectorReview(const DirectorReview&) = delete;
    DirectorReview& operator=(const DirectorReview&) = delete;

    // Two upper-case UUID texts back to back: 72 characters, from the kernel's CSPRNG.
    const std::string& token() const noexcept;

    // Throws the system's error when the address cannot be bound, and orvane::Error when the
    // items cannot be encoded. A server starts at most once.
    void start(StartParams params);
    // Returns at once; the listener and every connection close shortly after, on the queue.
    void stop();

    // The address a phone on the same network can reach: see chooseLocalAddress.
    static std::optional<std::string> localAddress();
    // Among interfaces that are up with an IPv4 address and are neither loopback,
    // point-to-point nor a container or virtual-machine bridge: the one of the default route,
    // else the first in the system's order.
    static std::optional<std::string> chooseLocalAddress(const std::vector<Net::InterfaceAddress>& interfaces,
                                                         const std::optional<std::string>& defaultRouteInterface);

    // The preview of a clip: the folder joined with the upper-case id and ".mp4".
    static std::filesystem::path previewPath(const Uuid& clip, const std::optional<std::filesystem::path>& directory);

    struct Core;

private:
    std::shared_ptr<Net::SerialQueue> queue_;
    std::shared_ptr<Core> core_;
};

}  // namespace orvane
