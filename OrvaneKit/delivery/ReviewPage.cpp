/*
 * Serves the single review page, whose script drives the other routes: it fetches the take list
 * from "clips", fills the select with one option per take (its id as value, its name as text),
 * points the video at "media/" plus the selected id, and posts notes as JSON to "note". The page
 * is served at the bare prefix, which ends in a slash, so these relative URLs resolve under the
 * same token.
 */
#include "delivery/ReviewRoutes.h"

namespace orvane::ReviewRoutes {

// Take names are clip names from the cards: they go into the page as text (textContent), never
// as markup.
std::string_view page() {
    // The first take is selected and shown once the list arrives; an empty list leaves the player
    // without a source. A blank note is sent only when it circles the take, in line with the
    // server refusing blank uncircled notes. The position falls back to 0 when the player's time
    // is not finite, and any refusal or network error shows the same retry message.
    static constexpr std::string_view html = R"HTML(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="referrer" content="no-referrer">
<title>Orvane · Director review</title>
<style>
* { box-sizing: border-box; }
body { font: 17px -apple-system, BlinkMacSystemFont, sans-serif; color: #eef3f4; background: #11171b; margin: auto; padding: 18px; max-width: 730px; }
h1 { font-size: 24px; }
video, select, textarea { width: 100%; margin: 8px 0; }
video { background: #000; max-height: 48vh; }
button, select, textarea { font: inherit; padding: 10px; border-radius: 8px; }
button { margin: 5px 5px 0 0; }
output { display: block; margin: 12px 0; color: #a5eccf; }
</style>
</head>
<body>
<h1>Director review</h1>
<label>Take <select id="clips"></select></label>
<video id="video" controls playsinline></video>
<label>Timecoded note <textarea id="note" maxlength="1000" rows="2"></textarea></label>
<button id="send">Save note</button>
<button id="circle">Circle take</button>
<output id="status" aria-live="polite"></output>
<script>
(function () {
  var clips = document.getElementById("clips");
  var video = document.getElementById("video");
  var note = document.getElementById("note");
  var status = document.getElementById("status");
  function show() {
    video.src = "media/" + clips.value;
    status.textContent = "";
    note.value = "";
  }
  function save(circled) {
    var text = note.value.trim();
    if (text === "" && !circled) return;
    var second = Number.isFinite(video.currentTime) ? video.currentTime : 0;
    fetch("note", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ clip: clips.value, second: second, text: text, circled: circled })
    }).then(function (answer) {
      if (!answer.ok) throw new Error("refused");
      status.textContent = (circled ? "Take circled" : "Note saved") + " at " + second.toFixed(2) + "s";
      note.value = "";
    }).catch(function () {
      status.textContent = "Could not save. Check the computer's connection and retry.";
    });
  }
  clips.addEventListener("change", show);
  document.getElementById("send").addEventListener("click", function () { save(false); });
  document.getElementById("circle").addEventListener("click", function () { save(true); });
  fetch("clips").then(function (answer) { return answer.json(); }).then(function (items) {
    items.forEach(function (item) {
      var option = document.createElement("option");
      option.value = item.id;
      option.textContent = item.name;
      clips.appendChild(option);
    });
    if (items.length > 0) {
      clips.selectedIndex = 0;
      show();
    }
  }).catch(function () {
    status.textContent = "Review session unavailable.";
  });
})();
</script>
</body>
</html>
)HTML";
    // The view points at a literal with static storage, so it stays valid for as long as the
    // program runs.
    return html;
}

}  // namespace orvane::ReviewRoutes
