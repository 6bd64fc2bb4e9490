#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "model/ShootSession.h"
#include "platform/core/Record.h"
#include "platform/core/Uuid.h"

// The portable review folder: "Review.html" beside the ".mp4" dailies plays them offline, lets a
// reviewer rate and annotate them and exports "Orvane Feedback.json"; `apply` brings that file
// back into the shoot.
namespace orvane::ReviewPack {

// One daily listed on the page.
struct Item {
    Uuid id{};
    std::string name{};
    std::string file{};
    std::int64_t stars = 0;

    static constexpr std::string_view recordName = "ReviewPack.Item";
    static constexpr auto fields() {
        return std::tuple{field("id", &Item::id), field("name", &Item::name), field("file", &Item::file),
                          field("stars", &Item::stars)};
    }
    friend bool operator==(const Item& a, const Item& b) { return sameFields(a, b); }
};

// One saved select.
struct Edit {
    Uuid id{};
    Uuid clip{};
    std::int64_t stars = 0;
    double second = 0;
    std::string note{};

    static constexpr std::string_view recordName = "ReviewPack.Edit";
    static constexpr auto fields() {
        return std::tuple{field("id", &Edit::id), field("clip", &Edit::clip), field("stars", &Edit::stars),
                          field("second", &Edit::second), field("note", &Edit::note)};
    }
    friend bool operator==(const Edit& a, const Edit& b) { return sameFields(a, b); }
};

// The exported feedback file.
struct Feedback {
    Uuid shoot{};
    std::vector<Edit> edits{};

    static constexpr std::string_view recordName = "ReviewPack.Feedback";
    static constexpr auto fields() { return std::tuple{field("shoot", &Feedback::shoot), field("edits", &Feedback::edits)}; }
    friend bool operator==(const Feedback& a, const Feedback& b) { return sameFields(a, b); }
};

// Longest note accepted, in user-perceived characters (the page's field holds as many).
inline constexpr std::size_t kMaximumNoteLength = 4000;

// The clips whose "<ID>.mp4" daily is a readable file in `folder`, in shoot order.
std::vector<Item> items(const ShootSession& shoot, const std::filesystem::path& folder);

// The page's text for these items and this shoot.
std::string pageText(const std::vector<Item>& items, const Uuid& shoot);

// Writes folder/"Review.html", replacing an older page. Throws orvane::Error: "No playable dailies
// were exported." when no clip has an ".mp4" daily there, else the system's write error.
void page(const ShootSession& shoot, const std::filesystem::path& folder);

// The shoot with the feedback's ratings and timed notes; all or nothing. Throws the JSON decoding
// error, "These selects belong to a different shoot." or "Invalid review entry.".
ShootSession apply(std::string_view feedback, const ShootSession& shoot);

}  // namespace orvane::ReviewPack
