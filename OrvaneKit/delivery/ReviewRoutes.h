#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "delivery/DirectorReviewRecords.h"
#include "delivery/HttpRequestReader.h"

namespace orvane::ReviewRoutes {

// What the review server knows when it routes: fixed when it starts.
struct Context {
    // "/" + token + "/".
    std::string_view prefix;
    const std::unordered_map<Uuid, DirectorReviewItem>& items;
    // The encoded take list.
    std::string_view clipsJSON;
};

// A whole answer written at once.
struct Plain {
    std::string status;
    std::string type;
    std::string body{};
};

// A preview to stream.
struct Media {
    Uuid id{};
    std::optional<std::string> range{};
    bool head = false;
};

// A note that passed every check, for the controller to accept or refuse.
struct Note {
    DirectorReviewFeedback feedback;
};

using Answer = std::variant<Plain, Media, Note>;

Plain notFound();

// Routes one complete request. The token is compared in constant time on every route.
Answer route(const HttpRequestReader::Request& request, const Context& context);

// The feedback in a note's body, when it passes every check against the offered items.
std::optional<DirectorReviewFeedback> decodeNote(std::string_view body,
                                                 const std::unordered_map<Uuid, DirectorReviewItem>& items);

// The JSON array of the items in the order given; names that are not UTF-8 are repaired.
// Throws orvane::Error when a duration is not a finite number.
std::string encodeItems(const std::vector<DirectorReviewItem>& items);

// The one review page.
std::string_view page();

}  // namespace orvane::ReviewRoutes
