/*
 * Drives the director review path end to end. startReview saves a one-clip shoot to a catalog,
 * builds the view model on the main loop, starts the review server on the loopback address and
 * waits for its URL. phoneChecks then acts as the phone: it fetches the player, the clip list and
 * a byte range, posts notes, reloads the shoot from the catalog and exports it to both editor
 * formats. Each note decision crosses from the server's thread to the main loop and back through a
 * promise.
 */
#include "export/NLEProjectExporter.h"
#include "model/NLETarget.h"
#include "platform/core/Error.h"
#include "platform/core/Date.h"
#include "platform/core/Json.h"
#include "platform/core/Uuid.h"
#include "platform/fs/FileContents.h"
#include "selftest/ProductionSuite.h"
#include "selftest/UhdExport.h"

#include <algorithm>

namespace orvane::selftest::production {

namespace {

constexpr const char* kNotPersisted = "Director note was not persisted.";

// Serialises a note as the JSON body that the review endpoint reads: the clip id as text, the
// second, the text and the circled flag.
std::string encode(const DirectorReview::Feedback& note) {
    Json::Value json = Json::Value::object();
    json["clip"] = note.clip.text();
    json["second"] = Json::writeDouble(note.second, Json::Path{nullptr, "DirectorReview.Feedback", "second", 0});
    json["text"] = note.text;
    json["circled"] = note.circled;
    return Json::dump(json);
}

// The clip list as the phone decodes it; a body that is not a list of items fails the group.
std::vector<DirectorReview::Item> decodeItems(const std::string& body) {
    const Json::Value list = Json::parse(body, "DirectorReview.Item");
    const Json::Path at{nullptr, "DirectorReview.Item", "", 0};
    if (!list.is_array()) throw Error::failure("The review clip list is not a list.");
    std::vector<DirectorReview::Item> items;
    for (const auto& entry : list) {
        // Any malformed entry throws for the whole list instead of being skipped.
        if (!entry.is_object() || !entry.contains("id") || !entry.contains("name") || !entry.contains("duration"))
            throw Error::failure("The review clip list holds an incomplete item.");
        const auto id = Uuid::parse(Json::readString(entry["id"], at));
        if (!id) throw Error::failure("The review clip list holds an item without a valid id.");
        items.push_back({*id, Json::readString(entry["name"], at), Json::readDouble(entry["duration"], at)});
    }
    return items;
}

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

}  // namespace

void Run::startReview() {
    reviewShoot_ = ShootSession{.id = Uuid::random(),
                                .name = "Production review",
                                .createdAt = Date::now(),
                                .scriptLines = std::vector{pickupLine_},
                                .clips = {hero_}};
    // The catalog file lives under root_. The shoot is saved before the model or server sees it,
    // so later reloads by its id read this record.
    catalog_ = std::make_unique<ShootCatalog>(root_ / "Production.sqlite");
    catalog_->save(reviewShoot_);

    UiDispatcher* ui = reporter_.mainLoop();
    if (!ui) throw Error::failure("The production suite needs the main loop.");
    review_ = std::make_shared<SuiteReview>();
    // The view model is created, given the session and tied to the server on the main loop, where
    // the controllers live.
    onMain([&] {
        model_ = std::make_shared<app::OrvaneViewModel>(environment_.environment(*catalog_, *ui));
        model_->setSession(reviewShoot_);
        model_->setReviewServer(review_);
    });

    // The server decides each note on a thread of its own; the view model answers on the main loop.
    std::weak_ptr<app::OrvaneViewModel> model = model_;
    std::weak_ptr<SuiteReview> server = review_;
    const Uuid shoot = reviewShoot_.id;
    auto feedback = [ui, model, server, shoot](const DirectorReview::Feedback& note) {
        // The promise is shared so that the posted task can still set it after this call has
        // stopped waiting.
        auto answer = std::make_shared<std::promise<bool>>();
        auto decided = answer->get_future();
        ui->post([model, server, shoot, note, answer] {
            const auto m = model.lock();
            const auto from = server.lock();
            answer->set_value(m && from && m->acceptFeedback(note, shoot, from.get()));
        });
        // A server being torn down waits for this call: stop waiting once it is gone.
        while (decided.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
            if (server.expired()) return false;
        return decided.get();
    };

    // The startup object is shared with the state callback, so it survives if the server reports
    // after this function has moved on.
    auto startup = std::make_shared<ReviewStartup>();
    try {
        review_->server.start({.items = {{hero_.id, hero_.fileName, hero_.duration}},
                               .address = "127.0.0.1",
                               .directory = root_ / "Offline",
                               .feedback = feedback,
                               .state = [startup](std::variant<Url, Error> state) {
                                   if (auto* url = std::get_if<Url>(&state)) {
                                       startup->finish(*url);
                                   } else {
                                       startup->finish(std::make_exception_ptr(std::get<Error>(state)));
                                   }
                               }});
        // The 8-second timer turns a server that never reports into a timeout error. Whichever
        // report comes first wins, since finish settles only once.
        startup->startTimer(std::chrono::seconds(8));
    } catch (...) {
        // A start that throws settles the same promise, so wait() below rethrows the error.
        startup->finish(std::current_exception());
    }
    // Blocks until a URL or an error arrives; wait() stops the timer on either path.
    reviewURL_ = startup->wait().text;
    session_ = std::make_unique<Net::LoopbackHttpSession>(std::chrono::seconds(8));
}

void Run::phoneChecks() {
    // When a note is given, it is sent as the request's JSON body; `range` becomes the request's
    // byte range.
    const auto request = [&](const std::string& url, const std::optional<DirectorReview::Feedback>& note = std::nullopt,
                             const std::optional<std::string>& range = std::nullopt) {
        return session_->request(url, note ? std::optional(encode(*note)) : std::nullopt, range);
    };

    const auto page = request(reviewURL_);
    const auto clipList = request(reviewURL_ + "clips");
    const auto items = decodeItems(clipList.body);
    // Asks for bytes 2 through 12 inclusive, which is 11 bytes. They must come back with status
    // 206 and match the same slice of the preview file.
    const auto media = request(reviewURL_ + "media/" + hero_.id.text(), std::nullopt, std::string("bytes=2-12"));
    const std::string whole = FileSystem::readContents(preview_);
    // A preview of 2 bytes or fewer leaves `expected` empty, and a short file gives fewer than 11
    // bytes; either case fails the size check.
    const std::string expected = whole.size() > 2 ? whole.substr(2, 11) : std::string();
    check_("Phone review serves the player, clip list and seekable video",
           page.status == 200 && contains(page.body, "Circle take") && !items.empty() && items.front().id == hero_.id &&
               media.status == 206 && expected.size() == 11 && media.body == expected);

    // The review URL ends in the token and "/": without them, the site's root.
    const std::string withoutToken = reviewURL_.substr(0, reviewURL_.rfind('/', reviewURL_.size() - 2) + 1);
    check_("Review without the invitation token is denied", request(withoutToken + "clips").status == 404);

    // This note sits 3 seconds past the clip's end, so the endpoint must refuse it and the catalog
    // must store no note.
    const DirectorReview::Feedback outsideNote{hero_.id, hero_.duration + 3, "Beyond the footage", false};
    const DirectorReview::Feedback keepNote{hero_.id, heroPhraseStart_, "Keep & hold", true};
    const auto outside = request(reviewURL_ + "note", outsideNote);
    const auto afterOutside = catalog_->loadShoot(reviewShoot_.id);
    check_("Phone feedback outside the clip is rejected",
           outside.status != 200 &&
               (!afterOutside || afterOutside->clips.empty() || !afterOutside->clips.front().directorNotes));

    const auto keep = request(reviewURL_ + "note", keepNote);
    const auto reloaded = catalog_->loadShoot(reviewShoot_.id);
    // A missing shoot or note throws instead of failing one check, because the export below needs
    // them.
    if (!reloaded || reloaded->clips.empty()) throw Error::failure(kNotPersisted);
    const auto& notes = reloaded->clips.front().directorNotes;
    if (!notes || notes->empty()) throw Error::failure(kNotPersisted);
    const DirectorNote& note = notes->front();
    check_("Circle take and timed feedback persist through the real review endpoint",
           catalog_->coverageBoardIDs().contains(reviewShoot_.id) && keep.status == 200 && note.circled &&
               note.second == heroPhraseStart_ && reloaded->scriptLines &&
               *reloaded->scriptLines == std::vector{pickupLine_});

    // The check below needs exactly two written files, each holding the note text XML-escaped ("&"
    // as "&amp;") and the circle label.
    const auto exported = NLEProjectExporter::exportProject(*reloaded, NLETarget::all, root_ / "Director export", uhdExport());
    std::vector<std::string> texts;
    for (const auto& url : exported.writtenURLs) texts.push_back(FileSystem::readContents(url.path().value_or(url.text)));
    check_("Director notes survive both editor export formats",
           texts.size() == 2 && std::ranges::all_of(texts, [](const std::string& text) {
               return contains(text, "Keep &amp; hold") && contains(text, "Circle take");
           }));
}

}  // namespace orvane::selftest::production
