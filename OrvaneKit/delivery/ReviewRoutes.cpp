/*
 * Turns one parsed request into an answer: the fixed page, the precomputed take list, a checked
 * note or a media stream to send, and 404 for everything else. Every route lies under the
 * context's token prefix. The note checks and the media route look takes up in the same item map,
 * whose JSON form encodeItems makes for the clips route. A note that fails any check is answered
 * 404, so the page reports it as not saved.
 */
#include "delivery/ReviewRoutes.h"

#include <cmath>

#include "platform/core/Graphemes.h"
#include "platform/core/Json.h"
#include "platform/core/Utf8.h"
#include "platform/crypto/ConstantTime.h"

namespace orvane::ReviewRoutes {

namespace {

// Counted in grapheme clusters, so a character built from several code points counts once.
constexpr std::size_t maxNoteCharacters = 1000;
// A note may sit a little past the end: the player's position can overshoot the stored duration.
constexpr double noteSecondSlack = 0.1;

// The Unicode white-space code points: ASCII tab through carriage return, space, next line,
// no-break space and the other spaces and line and paragraph separators listed.
bool isWhiteSpaceOrNewline(char32_t c) noexcept {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// True when every scalar of the text passes the white-space test above.
bool isBlank(std::string_view text) {
    return Utf8::forEachScalar(text, [](char32_t c) { return isWhiteSpaceOrNewline(c); });
}

Plain ok(std::string type, std::string body) { return Plain{"200 OK", std::move(type), std::move(body)}; }

}  // namespace

Plain notFound() { return Plain{"404 Not Found", "text/plain"}; }

std::optional<DirectorReviewFeedback> decodeNote(std::string_view body,
                                                 const std::unordered_map<Uuid, DirectorReviewItem>& items) {
    Json::Value json;
    try {
        json = Json::Value::parse(body.begin(), body.end());
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // All four keys must be present with exactly these JSON types; other keys are ignored, and a
    // body that does not parse is no note.
    if (!json.is_object()) return std::nullopt;
    const auto clip = json.find("clip");
    const auto second = json.find("second");
    const auto text = json.find("text");
    const auto circled = json.find("circled");
    if (clip == json.end() || !clip->is_string() || second == json.end() || !second->is_number() ||
        text == json.end() || !text->is_string() || circled == json.end() || !circled->is_boolean())
        return std::nullopt;
    DirectorReviewFeedback feedback;
    const auto id = Uuid::parse(clip->get_ref<const std::string&>());
    if (!id) return std::nullopt;
    feedback.clip = *id;
    feedback.second = second->get<double>();
    feedback.text = text->get<std::string>();
    feedback.circled = circled->get<bool>();

    // The take is looked up before the position is checked, because the bound comes from its
    // duration: for a 12 s take, 12.05 passes and 12.2 is refused.
    const auto item = items.find(feedback.clip);
    if (item == items.end()) return std::nullopt;
    if (!std::isfinite(feedback.second) || feedback.second < 0 ||
        feedback.second > item->second.duration + noteSecondSlack)
        return std::nullopt;
    if (Unicode::graphemeCount(feedback.text) > maxNoteCharacters) return std::nullopt;
    // A circled take may carry no text; a plain note must say something.
    if (!feedback.circled && isBlank(feedback.text)) return std::nullopt;
    return feedback;
}

Answer route(const HttpRequestReader::Request& request, const Context& context) {
    const std::string_view target = request.target;
    const std::string_view prefix = context.prefix;
    // The length test keeps substr in range, and the constant-time comparison keeps the time taken
    // from showing how much of the token matched.
    if (target.size() < prefix.size() || !Crypto::constantTimeEqual(target.substr(0, prefix.size()), prefix))
        return notFound();
    const std::string_view route = target.substr(prefix.size());
    const std::string& method = request.method;

    // An empty route means the target is exactly the prefix.
    if (method == "GET" && route.empty()) return ok("text/html; charset=utf-8", std::string(page()));
    if (method == "GET" && route == "clips") return ok("application/json", std::string(context.clipsJSON));
    if (method == "POST" && route == "note") {
        const auto type = request.headers.find("content-type");
        // A type with parameters such as a charset still matches; a missing type and a refused
        // note both fall through to 404.
        if (type != request.headers.end() && type->second.starts_with("application/json"))
            if (auto feedback = decodeNote(request.body, context.items)) return Note{std::move(*feedback)};
        return notFound();
    }
    constexpr std::string_view media = "media/";
    if ((method == "GET" || method == "HEAD") && route.starts_with(media)) {
        const auto id = Uuid::parse(route.substr(media.size()));
        if (!id || !context.items.contains(*id)) return notFound();
        // HEAD asks for headers only; any Range header is passed on unparsed.
        Media answer{*id, std::nullopt, method == "HEAD"};
        if (const auto range = request.headers.find("range"); range != request.headers.end())
            answer.range = range->second;
        return answer;
    }
    return notFound();
}

std::string encodeItems(const std::vector<DirectorReviewItem>& items) {
    Json::Value list = Json::Value::array();
    for (const auto& item : items) {
        Json::Value object = Json::Value::object();
        object["id"] = item.id.text();
        object["name"] = Utf8::repaired(item.name);
        // writeDouble throws for a duration that is not finite; names are repaired so text that is
        // not UTF-8 still encodes.
        object["duration"] = Json::writeDouble(item.duration, Json::Path{nullptr, "DirectorReview.Item", "duration", 0});
        list.push_back(std::move(object));
    }
    return Json::dump(list);
}

}  // namespace orvane::ReviewRoutes
