#pragma once

// The spoken sets the recogniser is tuned and judged on. The tuning set is what settings may be
// chosen on; the held-out dialogue and the crew calls said alone are only ever measured, so that a
// figure from them says how the recogniser does on speech it was not fitted to. None of the held-out
// dialogue holds a crew call, even as part of a word ("eyes" holds "yes"), so any crew comment found
// in it is a false one.

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "platform/media/AudioReader.h"
#include "platform/speech/EditDistance.h"

namespace speechsets {

// Three espeak-ng voices: American, an American variant with a higher voice, and British.
inline const std::vector<std::string> voices = {"en-us", "en-us+f3", "en-gb-x-rp"};

// The tuning set is said in these too, and in four more voices (a lower American one, Scottish,
// Caribbean and a higher generic English one), so that a setting is chosen on varied speech.
inline const std::vector<std::string> tuningVoices = {"en-us",          "en-us+f3", "en-gb-x-rp", "en-us+m3",
                                                      "en-gb-scotland", "en-029",   "en+f2"};

// Set calls, crew remarks and dialogue that sounds like them (lines ending "again", a name near
// "marker"): the settings are chosen on these.
inline const std::vector<std::string> tuningSet = {
    "Take three, marker.",
    "Scene twelve, take four, mark it.",
    "Rolling, speed.",
    "I never wanted to leave this town, but the river took everything we had.",
    "You told me the letter was already gone.",
    "We have to find her before the storm comes in.",
    "Cut! That was great.",
    "Let's go again from the top.",
    "Nailed it, moving on.",
    "Check the gate, we got it.",
    "Say that again and I will leave.",
    "Maybe we can try it again tomorrow.",
    "Marcus, come inside, it is getting cold.",
    "The lights went out again last night.",
    "Nobody knows where she went after the party.",
    "I wanted to tell you before the wedding.",
    "Go and ask your father for the car.",
    "Where did you put the old photographs?",
    // Short lines and calls said alone, as a take's own burst of sound: a short stretch is decoded
    // with more of the on-set model, and these show what that costs and gains.
    "Where is the car?",
    "Over by the bridge.",
    "Come back here.",
    "I know what you did.",
    "Not again.",
    "Get in, quickly.",
    "Is that your brother?",
    "Loved that.",
    "Start over.",
    "Hold for plane.",
    "Redo that.",
    "That one was great.",
    "Keeper.",
    "Sorry, my bad.",
    "Perfect, moving on.",
    // More of both, so that a reading of calls is accepted only where calls were said: calls alone
    // and short lines that sound like them.
    "Love it.",
    "Brilliant.",
    "Golden.",
    "Reset.",
    "Let me redo.",
    "Awesome.",
    "My bad, start over.",
    "Do it again.",
    "Go home.",
    "Hold on.",
    "From the start.",
    "Tell me again.",
    "Not that one.",
    "Open the door.",
    "Who was that?",
    "Get the car.",
    "Where did she go?",
    "Money.",
    "Perfect.",
    "Airplane.",
    "Truck.",
    "Let me redo that.",
    "Hold the door.",
    "Say it again.",
    "Go to sleep.",
    // Remarks said alone that the held-out calls do not use, calls that say nothing of the take
    // ("going again" is not a reset), and short lines a sound or two from a call.
    "Ooh, that one was great.",
    "Yes!",
    "Plane.",
    "Buzz.",
    "Sorry, reset.",
    "Brilliant, loved that.",
    "Golden, keeper.",
    "Truck, hold for plane.",
    "Awesome, love it.",
    "Back to one.",
    "That's a wrap.",
    "Going again.",
    "Rolling.",
    "Action!",
    "That's the bone.",
    "Go on then.",
    "Hold it for me.",
    "No more.",
    "Move along.",
    "Check the date.",
    "We got home.",
    "One or two.",
    "Hold the phone.",
    "From the car.",
    "Ask again.",
    "Go away.",
    "Not now.",
};

// Dialogue never used for tuning: 35 lines, none of them a crew call.
inline const std::vector<std::string> heldOutDialogue = {
    "I never told you about the house by the river.",
    "She left the keys on the kitchen table last night.",
    "We should wait until the rain stops before we drive home.",
    "Nobody in this town remembers what happened to your father.",
    "He said the train would leave at seven in the morning.",
    "You can stay here as long as you need to.",
    "The doctor called while you were out walking the dog.",
    "I found the letters hidden under the floor of the attic.",
    "Why would anyone want to buy that old farm now?",
    "My brother works at the harbour and comes home late.",
    "Tell me the truth about where you were on Friday.",
    "The children are asleep, so please keep your voice down.",
    "I think the bridge was closed after the flood last spring.",
    "She wrote her name on the back of the photograph.",
    "We used to swim in that lake every summer.",
    "Do you remember the song your mother used to sing?",
    "The bank will not give us another loan this year.",
    "He keeps a small boat behind the old mill.",
    "I waited for you at the station for three hours.",
    "There is bread and cheese in the cupboard if you are hungry.",
    "The fire started in the barn just after midnight.",
    "Your sister called to say she is coming for dinner.",
    "I can hear the wind moving through the trees.",
    "This road leads back to the village past the church.",
    "They closed the factory and half the street lost their jobs.",
    "Put the lamp by the window so I can read.",
    "I need you to sign these papers before Monday.",
    "The dog barked all night at something in the field.",
    "We will have to sell the piano to pay the rent.",
    "Nobody has lived in that cabin for twenty years.",
    "Can you drive me to the hospital in the morning?",
    "He lost his watch somewhere between the shop and the bus.",
    "I promise I will never see her again.",
    "Mark and Peter walked down to the market again.",
    "Do you want to read the story again?",
};

// Crew calls said alone, as a take's tail would hold them; never used for tuning either.
inline const std::vector<std::string> crewCallsAlone = {
    "That was great.", "Nailed it.",      "Print it.",       "Check the gate.", "We got it.",      "Moving on.",
    "Let's go again.", "Go again.",       "One more.",       "From the top.",   "Hold for sound.", "That's the one.",
};

// Lower-case words of letters, digits and apostrophes.
inline std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::string current;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || c == '\'') {
            current += static_cast<char>(std::tolower(u));
        } else if (!current.empty()) {
            out.push_back(current);
            current.clear();
        }
    }
    if (!current.empty()) out.push_back(current);
    return out;
}

// Word-level edit distance: substitutions, insertions and deletions.
using orvane::speech::editDistance;

// `text` said by an espeak-ng voice at 140 words a minute, decoded to mono at `rate` through the
// media layer; empty when espeak-ng fails.
inline std::vector<float> speak(const std::filesystem::path& scratch, const std::string& text, const std::string& voice,
                                int rate = 16000) {
    const auto wav = scratch / "spoken.wav";
    if (!bench::run({"espeak-ng", "-v", voice, "-s", "140", "-w", wav.string(), text})) return {};
    auto samples = orvane::media::decodeAudio(wav, {.sampleRate = rate, .channels = 1});
    std::filesystem::remove(wav);
    return samples;
}

}  // namespace speechsets
