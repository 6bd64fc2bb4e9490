/*
 * Builds an offline review page and reads its feedback back. `items` picks the clips whose
 * "<id>.mp4" daily is readable in the folder. `pageText` embeds those items as Base64 JSON ahead
 * of a fixed script, and `page` writes the result as Review.html. The page keeps selects in the
 * browser's localStorage under one key per shoot and exports them as a Feedback record. `apply`
 * checks that record against the shoot and folds its selects into a copy of the shoot as ratings
 * and director notes.
 */
#include "ingest/ReviewPack.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "platform/core/Error.h"
#include "platform/core/Base64.h"
#include "platform/core/Graphemes.h"
#include "platform/core/RecordJson.h"
#include "platform/fs/FileContents.h"

namespace orvane::ReviewPack {

namespace {

// The error_code overload turns a missing or unreadable path into false instead of throwing.
// access then checks that this process may read the file.
bool readableFile(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), R_OK) == 0;
}

// Names reach the page only inside Base64 JSON and are set as option text, so no clip name is ever
// parsed as HTML.
constexpr std::string_view kHead =
    "<!doctype html><html lang=\"en\"><meta charset=\"utf-8\">"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>Orvane review</title>\n"
    "<style>body{background:#151819;color:#eee;font:16px system-ui;max-width:850px;margin:2rem auto;padding:1rem}"
    "video{width:100%;background:black}button,select,input{font:inherit;margin:.4rem;padding:.4rem}"
    "label,output{display:block}</style>\n"
    "<h1>Offline director review</h1><select id=\"clips\" aria-label=\"Clip\"></select>"
    "<video controls playsinline></video><label>Stars <select id=\"rating\"></select></label>"
    "<label>Note at playhead <input id=\"note\" maxlength=\"4000\"></label>"
    "<button id=\"save\">Save select</button><button id=\"download\">Export feedback</button>"
    "<output id=\"status\"></output>\n"
    "<script>\n";

// The rating shown for a clip comes from the latest saved select for it, otherwise from the item's
// stars. Each save gets a fresh random id, which lets apply skip selects it has already taken in.
// The exported object's shoot and edits members are the fields that Feedback decodes.
constexpr std::string_view kScript =
    "const clips=document.getElementById(\"clips\"),rating=document.getElementById(\"rating\"),"
    "note=document.getElementById(\"note\"),player=document.querySelector(\"video\"),"
    "shown=document.getElementById(\"status\");\n"
    "items.forEach((item,i)=>{const o=document.createElement(\"option\");o.value=String(i);o.textContent=item.name;"
    "clips.appendChild(o);});"
    "for(let s=0;s<=5;s++){const o=document.createElement(\"option\");o.value=String(s);o.textContent=String(s);"
    "rating.appendChild(o);}\n"
    "function choose(){const item=items[Number(clips.value)];if(!item)return;player.src=item.file;"
    "const last=saved.filter(e=>e.clip===item.id).pop();rating.value=String(last?last.stars:item.stars);"
    "note.value=\"\";}\n"
    "clips.addEventListener(\"change\",choose);choose();\n"
    "document.getElementById(\"save\").addEventListener(\"click\",()=>{const item=items[Number(clips.value)];"
    "if(!item)return;saved.push({id:crypto.randomUUID(),clip:item.id,stars:Number(rating.value),"
    "second:player.currentTime||0,note:note.value});note.value=\"\";"
    "try{localStorage.setItem(key,JSON.stringify(saved));}catch(e){}"
    "shown.textContent=saved.length+\" selects ready to export\";});\n"
    "document.getElementById(\"download\").addEventListener(\"click\",()=>{"
    "const blob=new Blob([JSON.stringify({shoot:shoot,edits:saved})],{type:\"application/json\"});"
    "const url=URL.createObjectURL(blob);const a=document.createElement(\"a\");a.href=url;"
    "a.download=\"Orvane Feedback.json\";document.body.appendChild(a);a.click();a.remove();"
    "setTimeout(()=>URL.revokeObjectURL(url),1000);});\n"
    "</script></html>";

}  // namespace

std::vector<Item> items(const ShootSession& shoot, const std::filesystem::path& folder) {
    std::vector<Item> listed;
    for (const auto& clip : shoot.clips) {
        std::string file = clip.id.text() + ".mp4";
        if (readableFile(folder / file)) listed.push_back({clip.id, clip.editorialName(), std::move(file), clip.starRating});
    }
    return listed;
}

std::string pageText(const std::vector<Item>& listed, const Uuid& shoot) {
    std::string json;
    {
        Json::Writer writer(json);
        Json::Values::write(writer, listed, Json::Path{nullptr, "ReviewPack.Item", {}, 0});
    }
    // On the page, atob yields raw bytes and TextDecoder turns them back into UTF-8 text, so
    // non-ASCII clip names survive the round trip.
    const std::string base64 = Base64::encode(Bytes(json.begin(), json.end()));
    std::string text(kHead);
    text += "const items=JSON.parse(new TextDecoder().decode(Uint8Array.from(atob(\"" + base64 +
            "\"),c=>c.charCodeAt(0))));\n";
    // The storage key includes the shoot id, so pages for different shoots keep separate selects.
    text += "const shoot=\"" + shoot.text() + "\";const key=\"Orvane-feedback-\"+shoot;\n";
    // Missing, corrupt or non-array storage starts from an empty list instead of breaking the
    // page.
    text += "let saved;try{saved=JSON.parse(localStorage.getItem(key)||\"[]\");if(!Array.isArray(saved))saved=[];}"
            "catch(e){saved=[];}\n";
    text += kScript;
    return text;
}

void page(const ShootSession& shoot, const std::filesystem::path& folder) {
    const auto listed = items(shoot, folder);
    // Refuses to write a page that has nothing to play.
    if (listed.empty()) throw Error::failure("No playable dailies were exported.");
    FileSystem::writeAtomically(folder / "Review.html", pageText(listed, shoot.id));
}

ShootSession apply(std::string_view feedback, const ShootSession& shoot) {
    const auto decoded = Json::decode<Feedback>(feedback);
    if (decoded.shoot != shoot.id) throw Error::failure("These selects belong to a different shoot.");

    // All edits go into a copy that is returned only at the end, so any throw leaves the caller's
    // shoot unchanged.
    ShootSession copy = shoot;
    std::set<Uuid> known;
    // Ids of notes already on the shoot; an edit whose id appears here was applied before.
    for (const auto& clip : copy.clips)
        for (const auto& note : clip.directorNotes.value_or(std::vector<DirectorNote>{})) known.insert(note.id);

    for (const auto& edit : decoded.edits) {
        const auto clip = std::find_if(copy.clips.begin(), copy.clips.end(),
                                       [&](const VideoClip& c) { return c.id == edit.clip; });
        if (clip == copy.clips.end()) throw Error::failure("Invalid review entry.");
        const bool valid = edit.stars >= 0 && edit.stars <= 5 && std::isfinite(edit.second) && edit.second >= 0 &&
                           Unicode::graphemeCount(edit.note) <= kMaximumNoteLength;
        if (!valid) throw Error::failure("Invalid review entry.");
        // Duplicates are skipped only after validation, whether they are already on the shoot or
        // repeated within this file. Applying the same feedback twice therefore changes nothing.
        if (!known.insert(edit.id).second) continue;

        // Edits run in file order, so the clip's rating ends as the stars of its last new select.
        clip->starRating = edit.stars;
        // On the clip's last frame at the latest.
        const double lastFrame = std::max(clip->duration - 1.0 / std::max(clip->fps, 1.0), 0.0);
        if (!clip->directorNotes) clip->directorNotes.emplace();
        // The last member is true only for a five-star select.
        clip->directorNotes->push_back({edit.id, std::min(edit.second, lastFrame), edit.note, edit.stars == 5});
    }
    return copy;
}

}  // namespace orvane::ReviewPack
