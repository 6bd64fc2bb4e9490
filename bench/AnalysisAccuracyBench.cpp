// How right the clip analysis is on footage it was not tuned on, and how long it takes.
//
// 1. The held-out speech (bench/SpeechSets.h) in three espeak-ng voices, each line a take of its own
//    with room tone around it: the recogniser's word error rate, the dialogue takes in which the
//    transcript analysis finds a crew call (there is none in them), and the crew calls said alone
//    that it finds.
// 2. A generated camera card of eight 1080p clips with known truth (speech intervals and words with
//    their onsets, slate values in the five board styles of the slate tests, face sizes, a mirrored
//    face, hum, a B-roll clip of black and white stretches), analysed through the folder analysis as a user would run it:
//    speech seconds, speech takes, word times, slates read, faces found, people formed and hum,
//    against the truth, beside the time per minute of footage.
// 3. Slate boards in ten layouts of their own (tests/analysis/SlateLayouts.h), each in a clip of its
//    own, read as the ingest reads them: the layouts as tuned on, then held-out values, turns and sizes;
//    then generated boards of many colours, fonts, turns and sizes, a held-out set of others, and a
//    set in styles new to both (tests/analysis/StyledSlates.h); each field right, empty or wrong, in
//    each clip as written and re-encoded with libx264 at CRF 18, 24 and 30, and at 720p.
// 4. Short takes that are speech after their clap (bench/AccuracySpeechFill.h).
// 5. Sound sync of retakes of one line (bench/AccuracyRetakeSync.h).
// 6. Faces at the edges of the range, 7 % to 60 % of the frame height from hairline to chin: the
//    bundled portrait, mirrored or not, at three places; then four people the detector was not
//    tuned on, two of them with a round patch on a dark suit: by face height, the clips whose face
//    was found in most sampled frames, the frames with a face, and the people formed.
// Usage: AnalysisAccuracyBench [-v] [speech|card|slates|generated|fill|retakes|faces] [encoding]   (-v prints
// every line and clip; a part's name runs that part alone; after slates or generated, an encoding
// (written, crf18, crf24, crf30, 720p) reads the boards in that one alone, and a count after it
// that many boards of each set, spread over it)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "AccuracyRetakeSync.h"
#include "AccuracySpeechFill.h"
#include "BenchPortrait.h"
#include "BenchSupport.h"
#include "SpeechSets.h"
#include "analysis/AudioAndSpeechAnalyzer.h"
#include "ingest/FolderAnalysis.h"
#include "platform/media/MovieWriter.h"
#include "platform/speech/SpeechRecognizer.h"
#include "platform/vision/ImageCodec.h"
#include "analysis/SlateBoards.h"
#include "analysis/SlateLayouts.h"
#include "analysis/GeneratedSlates.h"
#include "analysis/StyledSlates.h"
#include "analysis/CameraSlateReader.h"

namespace {

using namespace orvane;
namespace fs = std::filesystem;

constexpr int soundRate = 48000;
constexpr int width = 1920;
constexpr int height = 1080;
constexpr int fps = 24;

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Repeatable room tone: white noise at about `dBFS` RMS.
struct RoomTone {
    std::uint32_t state = 12345;
    double amplitude;
    explicit RoomTone(double dBFS) : amplitude(std::pow(10.0, dBFS / 20) * std::sqrt(3.0)) {}
    float next() {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>((static_cast<double>(state >> 8) / 8388608.0 - 1.0) * amplitude);
    }
};

// The sound between its first and last sample above -40 dBFS, scaled to a peak of -6 dBFS.
std::vector<float> trimmed(const std::vector<float>& sound) {
    auto loud = [](float v) { return std::fabs(v) > 0.01f; };
    const auto first = std::find_if(sound.begin(), sound.end(), loud);
    const auto last = std::find_if(sound.rbegin(), sound.rend(), loud).base();
    if (first >= last) return {};
    std::vector<float> out(first, last);
    float peak = 0;
    for (float v : out) peak = std::max(peak, std::fabs(v));
    for (float& v : out) v *= 0.5f / peak;
    return out;
}

// ---------------------------------------------------------------- held-out speech

struct TakeResult {
    std::string heard;
    bool crewCall = false;
    int sentiment = 0;  // +1 praise, -1 reset
};

TakeResult recogniseTake(speech::SpeechRecognizer& recognizer, const std::vector<float>& spoken) {
    // A second of room tone either side, as a take has.
    RoomTone tone(-60);
    std::vector<float> take;
    for (int i = 0; i < 16000; ++i) take.push_back(tone.next());
    for (float v : spoken) take.push_back(v + tone.next());
    for (int i = 0; i < 16000; ++i) take.push_back(tone.next());
    TakeResult out;
    const auto result = recognizer.recognize(take, std::chrono::minutes(2));
    if (!result) return out;
    out.heard = result->text;
    std::vector<TranscriptWord> words;
    for (const auto& w : result->words)
        words.push_back({.id = Uuid::random(), .text = w.text, .start = w.start, .duration = w.duration,
                         .confidence = w.confidence > 0 ? w.confidence : 0.85});
    const auto analysis = AudioAndSpeechAnalyzer::analyzeTranscript(
        {.transcript = out.heard, .words = words, .duration = static_cast<double>(take.size()) / 16000});
    if (!analysis.crewComments.empty()) {
        out.crewCall = true;
        out.sentiment = analysis.crewComments.front().scoreDelta > 0 ? 1 : -1;
    }
    return out;
}

// The sentiment the transcript analysis gives the text itself: 0 when it holds no crew call.
int truthSentiment(const std::string& text) {
    const auto analysis = AudioAndSpeechAnalyzer::analyzeTranscript({.transcript = text, .duration = 4});
    if (analysis.crewComments.empty()) return 0;
    return analysis.crewComments.front().scoreDelta > 0 ? 1 : -1;
}

bool heldOutSpeech(const fs::path& scratch, bool verbose) {
    auto recognizer = speech::SpeechRecognizer::shared("en-US");
    if (!recognizer) {
        std::printf("no en-US speech model installed\n");
        return false;
    }
    for (const auto& line : speechsets::heldOutDialogue)
        if (truthSentiment(line) != 0) {
            std::printf("held-out dialogue holds a crew call: %s\n", line.c_str());
            return false;
        }
    std::size_t errors = 0, refWords = 0, dialogueTakes = 0, falseCalls = 0, calls = 0, callsFound = 0;
    double audioSeconds = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const auto& voice : speechsets::voices) {
        for (const auto& line : speechsets::heldOutDialogue) {
            const auto spoken = speechsets::speak(scratch, line, voice);
            audioSeconds += static_cast<double>(spoken.size()) / 16000 + 2;
            const auto r = recogniseTake(*recognizer, spoken);
            const auto ref = speechsets::words(line);
            errors += speechsets::editDistance(ref, speechsets::words(r.heard));
            refWords += ref.size();
            ++dialogueTakes;
            falseCalls += r.crewCall ? 1 : 0;
            if (verbose || r.crewCall)
                std::printf("  %-11s %s%-62s | %s\n", voice.c_str(), r.crewCall ? "CALL " : "", line.c_str(),
                            r.heard.c_str());
        }
        for (const auto& line : speechsets::crewCallsAlone) {
            const auto spoken = speechsets::speak(scratch, line, voice);
            audioSeconds += static_cast<double>(spoken.size()) / 16000 + 2;
            const auto r = recogniseTake(*recognizer, spoken);
            ++calls;
            const bool found = r.crewCall && r.sentiment == truthSentiment(line);
            callsFound += found ? 1 : 0;
            if (verbose || !found)
                std::printf("  %-11s %s%-62s | %s\n", voice.c_str(), found ? "" : "MISSED ", line.c_str(),
                            r.heard.c_str());
        }
    }
    const double seconds = secondsSince(start);
    std::printf("held-out speech: %zu dialogue takes (%zu lines x %zu voices), %zu crew calls said alone, %.0f s of sound\n",
                dialogueTakes, speechsets::heldOutDialogue.size(), speechsets::voices.size(), calls, audioSeconds);
    std::printf("  word error rate, held-out dialogue:  %5.1f %%\n", 100.0 * static_cast<double>(errors) / static_cast<double>(refWords));
    std::printf("  false crew calls in dialogue takes:  %5.1f %% (%zu of %zu; goal <= 2 %%)\n",
                100.0 * static_cast<double>(falseCalls) / static_cast<double>(dialogueTakes), falseCalls, dialogueTakes);
    std::printf("  crew calls said alone found:         %5.1f %% (%zu of %zu; goal >= 90 %%)\n",
                100.0 * static_cast<double>(callsFound) / static_cast<double>(calls), callsFound, calls);
    std::printf("  recognition and analysis: %.2f s a second of sound\n", seconds / audioSeconds);
    return true;
}

// ---------------------------------------------------------------- the card

enum class Board { none, ruledGrid, wideColumns, inlineText, whiteOnBlack, thirdOfFrameTurned };

struct SpokenWordTruth {
    std::string text;
    double start = 0;
    double end = 0;
};

struct Phrase {
    std::string text;
    std::string voice;
    double at = 0;  // onset of the first word, seconds
};

struct ClipPlan {
    std::string name{};
    double seconds = 0;
    std::vector<Phrase> phrases{};
    Board board = Board::none;
    std::string scene{}, take{}, roll{};
    // Face height over frame height; 0 for none.
    double face = 0;
    bool mirrored = false;
    bool hum = false;
    bool blackAndWhite = false;
};

struct ClipTruth {
    ClipPlan plan;
    std::vector<SpokenWordTruth> words;
    std::vector<bool> speechSeconds;
};

// The head frame: a slate board in the plan's style, drawn as the slate tests draw theirs.
media::Image slateFrame(const ClipPlan& p) {
    using orvane::testing::BoardStyle;
    BoardStyle style = BoardStyle::ruledGrid;
    switch (p.board) {
    case Board::ruledGrid: style = BoardStyle::ruledGrid; break;
    case Board::wideColumns: style = BoardStyle::wideColumns; break;
    case Board::inlineText: style = BoardStyle::inlineText; break;
    case Board::whiteOnBlack: style = BoardStyle::whiteOnBlack; break;
    case Board::thirdOfFrameTurned: style = BoardStyle::thirdOfFrame; break;
    case Board::none: break;
    }
    return orvane::testing::drawBoard({style, p.roll, p.scene, p.take}, width, height);
}

// The body frame: the portrait scaled so that its face is `face` of the frame height, centred, on a
// textured stage; or a textured stage alone.
media::Image bodyFrame(const ClipPlan& p, const vision::RgbImage& portrait) {
    media::Image image = media::Image::filled(width, height, 0, 0, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* px = image.pixel(x, y);
            const auto v = static_cast<std::uint8_t>(70 + ((x / 40 + y / 40) % 2) * 20 + (x * 7 + y * 3) % 11);
            px[0] = v, px[1] = static_cast<std::uint8_t>(v - 5), px[2] = static_cast<std::uint8_t>(v - 15);
        }
    if (p.face <= 0) return image;
    // The portrait's face spans about 87 pixels of its 512, centred near (222, 126).
    const double scale = p.face * height / 87.0;
    const int side = static_cast<int>(std::lround(512 * scale));
    const auto big = portrait.scaled(side, side);
    const int left = width / 2 - static_cast<int>(222 * scale);
    const int top = height / 2 - static_cast<int>(126 * scale);
    for (int y = std::max(0, top); y < std::min(height, top + side); ++y)
        for (int x = std::max(0, left); x < std::min(width, left + side); ++x) {
            int sx = x - left;
            if (p.mirrored) sx = side - 1 - sx;
            std::copy_n(big.pixel(sx, y - top), 3, image.pixel(x, y));
        }
    return image;
}

ClipTruth writeClip(const fs::path& folder, const fs::path& scratch, const ClipPlan& p,
                    const vision::RgbImage& portrait) {
    ClipTruth truth{.plan = p, .words = {}, .speechSeconds = {}};
    const auto total = static_cast<std::size_t>(p.seconds * soundRate);
    std::vector<float> sound(total, 0.0f);
    RoomTone tone(-58);
    for (auto& v : sound) v = tone.next();
    if (p.hum)
        for (std::size_t i = 0; i < total; ++i) {
            const double t = static_cast<double>(i) / soundRate;
            sound[i] += static_cast<float>(0.03 * std::sin(2 * M_PI * 60 * t) + 0.012 * std::sin(2 * M_PI * 180 * t));
        }
    // Each word said alone, trimmed, and placed after the previous one with a short gap: the onset
    // of every word is known to the sample.
    for (const auto& phrase : p.phrases) {
        double at = phrase.at;
        for (const auto& w : speechsets::words(phrase.text)) {
            const auto said = trimmed(speechsets::speak(scratch, w, phrase.voice, soundRate));
            const auto first = static_cast<std::size_t>(at * soundRate);
            for (std::size_t i = 0; i < said.size() && first + i < total; ++i) sound[first + i] += said[i];
            const double end = at + static_cast<double>(said.size()) / soundRate;
            truth.words.push_back({w, at, end});
            at = end + 0.09;
        }
    }
    const auto windows = static_cast<std::size_t>(std::ceil(p.seconds));
    truth.speechSeconds.assign(windows, false);
    for (std::size_t s = 0; s < windows; ++s) {
        double covered = 0;
        for (const auto& w : truth.words)
            covered += std::max(0.0, std::min(w.end, s + 1.0) - std::max(w.start, static_cast<double>(s)));
        truth.speechSeconds[s] = covered >= 0.25;
    }

    const media::Image head = p.board != Board::none ? slateFrame(p) : media::Image{};
    const media::Image body = bodyFrame(p, portrait);
    media::VideoTrackRecipe v;
    v.codec = media::VideoCodec::h264;
    v.width = width;
    v.height = height;
    v.frameCount = static_cast<std::int64_t>(p.seconds * fps);
    v.timecode = "01:00:00:00";
    v.draw = [&](std::int64_t index, media::Image& frame) {
        const double t = static_cast<double>(index) / fps;
        if (p.board != Board::none && t < 2.0) {
            frame = head;
        } else if (p.blackAndWhite && t < 6.0) {
            const std::uint8_t level = t < 3.0 ? 0 : 255;
            frame = media::Image::filled(width, height, level, level, level);
        } else {
            frame = body;
        }
    };
    media::writeMovie(folder / (p.name + ".mov"),
                      media::MovieRecipe{v, {{media::AudioCodec::pcm16, soundRate, 1, sound}}, {}});
    return truth;
}

std::vector<ClipPlan> cardPlan() {
    const std::string a = speechsets::voices[0], b = speechsets::voices[1], c = speechsets::voices[2];
    return {
        {.name = "A001C001", .seconds = 12,
         .phrases = {{"I never wanted to leave this town", a, 2.6}, {"Cut that was great", c, 9.0}},
         .board = Board::ruledGrid, .scene = "14", .take = "1", .roll = "A001", .face = 0.30},
        // Speech from the first second to the last.
        {.name = "A001C002", .seconds = 12,
         .phrases = {{"Scene fourteen take two", c, 0.2}, {"I never wanted to leave this town", a, 2.2},
                     {"but the river took everything we had", a, 4.6}, {"and you never came back for me", b, 7.4},
                     {"why did you wait so long", b, 9.8}},
         .board = Board::inlineText, .scene = "14", .take = "2", .roll = "A001", .face = 0.12},
        {.name = "A001C003", .seconds = 12,
         .phrases = {{"I never wanted", a, 2.5}, {"I never wanted to leave this town", a, 4.5}},
         .board = Board::whiteOnBlack, .scene = "14", .take = "3", .roll = "A001", .face = 0.08, .hum = true},
        {.name = "A001C004", .seconds = 10, .blackAndWhite = true},
        // Two short phrases far apart.
        {.name = "A001C005", .seconds = 17,
         .phrases = {{"Where is the car", b, 3.0}, {"Over by the bridge", a, 14.0}},
         .face = 0.20, .mirrored = true},
        {.name = "A002C006", .seconds = 10,
         .phrases = {{"Say it to me again", b, 2.8}},
         .board = Board::thirdOfFrameTurned, .scene = "21", .take = "4", .roll = "A002", .face = 0.16},
        {.name = "A002C007", .seconds = 8},
        {.name = "A002C008", .seconds = 11,
         .phrases = {{"The bank will not give us another loan this year", a, 2.6}, {"Print it", c, 8.6}},
         .board = Board::wideColumns, .scene = "21", .take = "5", .roll = "A002", .face = 0.50},
    };
}

// Recognised words matched to the truth in order (longest common subsequence by text).
std::vector<std::pair<const SpokenWordTruth*, const TranscriptWord*>> matchWords(const std::vector<SpokenWordTruth>& truth,
                                                                                 const std::vector<TranscriptWord>& heard) {
    const std::size_t n = truth.size(), m = heard.size();
    std::vector<std::vector<int>> best(n + 1, std::vector<int>(m + 1, 0));
    auto same = [&](std::size_t i, std::size_t j) {
        const auto h = speechsets::words(heard[j].text);
        return h.size() == 1 && h[0] == truth[i].text;
    };
    for (std::size_t i = n; i-- > 0;)
        for (std::size_t j = m; j-- > 0;)
            best[i][j] = same(i, j) ? best[i + 1][j + 1] + 1 : std::max(best[i + 1][j], best[i][j + 1]);
    std::vector<std::pair<const SpokenWordTruth*, const TranscriptWord*>> out;
    for (std::size_t i = 0, j = 0; i < n && j < m;) {
        if (same(i, j)) {
            out.emplace_back(&truth[i], &heard[j]);
            ++i, ++j;
        } else if (best[i + 1][j] >= best[i][j + 1]) {
            ++i;
        } else {
            ++j;
        }
    }
    return out;
}

const char* boardName(Board b) {
    switch (b) {
    case Board::ruledGrid: return "ruled grid";
    case Board::wideColumns: return "wide columns, no rules";
    case Board::inlineText: return "inline";
    case Board::whiteOnBlack: return "white on black";
    case Board::thirdOfFrameTurned: return "third of frame, rotated";
    case Board::none: break;
    }
    return "";
}

bool card(const fs::path& scratch, bool verbose) {
    const auto portrait = bench::portrait();
    if (!portrait) return false;
    const fs::path folder = scratch / "CARD";
    fs::create_directories(folder);
    std::vector<ClipTruth> truths;
    double footage = 0;
    for (const auto& plan : cardPlan()) {
        truths.push_back(writeClip(folder, scratch, plan, *portrait));
        footage += plan.seconds;
    }

    const auto start = std::chrono::steady_clock::now();
    const ShootSession shoot = IngestPipeline::analyzeFolderInPlace(
        {.folderURL = folder, .shootName = "Accuracy", .enableOnDeviceSpeech = true, .transcriptLocale = "en-US",
         .thumbnailsDirectory = scratch / "Thumbnails"});
    const double analysis = secondsSince(start);

    std::map<std::string, const VideoClip*> byName;
    for (const auto& clip : shoot.clips) byName[fs::path(clip.fileName).stem().string()] = &clip;

    std::size_t windows = 0, windowsRight = 0, speechTakes = 0, speechTakesFound = 0, quietTakes = 0, quietKept = 0;
    std::size_t timedWords = 0, timedRight = 0, truthWords = 0, wordErrors = 0;
    std::size_t slates = 0, slatesRead = 0, faceClips = 0, faceClipsFound = 0, humRight = 0;
    std::set<Uuid> people;
    std::size_t faceClipsWithPerson = 0, faceClipsTracked = 0;
    std::printf("card: %zu clips, %.0f s of 1080p footage\n", truths.size(), footage);
    for (const auto& t : truths) {
        const auto it = byName.find(t.plan.name);
        if (it == byName.end()) {
            std::printf("  %s: not analysed\n", t.plan.name.c_str());
            continue;
        }
        const VideoClip& clip = *it->second;
        // Speech seconds, from the same sound measures the analysis made.
        VideoTechnicalMetadata meta;
        meta.duration = clip.duration;
        const auto sound = AudioAndSpeechAnalyzer::analyze(
            {.file = folder / (t.plan.name + ".mov"), .metadata = meta});
        std::size_t right = 0;
        for (std::size_t s = 0; s < t.speechSeconds.size(); ++s) {
            const bool said = s < sound.perSecondAudio.size() && sound.perSecondAudio[s].speech;
            right += said == t.speechSeconds[s] ? 1 : 0;
        }
        windows += t.speechSeconds.size();
        windowsRight += right;
        const bool hasSpeech = !t.words.empty();
        const bool foundSpeech = clip.audio.speechRatio >= 0.05 && !clip.audio.words.empty();
        if (hasSpeech) ++speechTakes, speechTakesFound += foundSpeech ? 1 : 0;
        else ++quietTakes, quietKept += clip.audio.speechRatio < 0.05 ? 1 : 0;

        std::vector<std::string> ref;
        for (const auto& w : t.words) ref.push_back(w.text);
        truthWords += ref.size();
        wordErrors += speechsets::editDistance(ref, speechsets::words(clip.audio.transcript));
        const auto matched = matchWords(t.words, clip.audio.words);
        std::size_t onTime = 0;
        for (const auto& [truth, heard] : matched) onTime += std::fabs(heard->start - truth->start) <= 0.15 ? 1 : 0;
        timedWords += matched.size();
        timedRight += onTime;

        std::string slateText = "-";
        bool slateRight = false;
        if (t.plan.board != Board::none) {
            ++slates;
            if (clip.slate) {
                slateText = "scene \"" + clip.slate->scene + "\" take \"" + clip.slate->take + "\" roll \"" +
                            clip.slate->roll + "\"";
                slateRight = clip.slate->scene == t.plan.scene && clip.slate->take == t.plan.take &&
                             clip.slate->roll == t.plan.roll;
            } else {
                slateText = "not read";
            }
            slatesRead += slateRight ? 1 : 0;
        }

        // Sampled frames after the slate, where the face is in the picture.
        std::size_t sampled = 0, withFace = 0;
        for (const auto& s : clip.samples)
            if (t.plan.board == Board::none || s.second >= 2.0) ++sampled, withFace += s.faceCount > 0 ? 1 : 0;
        std::set<Uuid> clipPeople;
        if (clip.faceTracks)
            for (const auto& track : *clip.faceTracks)
                if (track.person) clipPeople.insert(*track.person), people.insert(*track.person);
        if (t.plan.face > 0) {
            ++faceClips;
            faceClipsFound += sampled > 0 && 2 * withFace >= sampled ? 1 : 0;
            faceClipsWithPerson += clipPeople.size() == 1 ? 1 : 0;
            faceClipsTracked += clip.faceTracks && !clip.faceTracks->empty() ? 1 : 0;
        }
        humRight += t.plan.hum == clip.mainsHum.has_value() ? 1 : 0;

        if (verbose) {
            std::printf("  %s %4.0f s  speech seconds %zu/%zu right, ratio %.2f (truth %.2f)%s\n", t.plan.name.c_str(),
                        t.plan.seconds, right, t.speechSeconds.size(), clip.audio.speechRatio,
                        static_cast<double>(std::count(t.speechSeconds.begin(), t.speechSeconds.end(), true)) /
                            static_cast<double>(t.speechSeconds.size()),
                        hasSpeech ? (foundSpeech ? "" : "  NO TRANSCRIPT") : "");
            std::printf("      heard \"%s\"\n", clip.audio.transcript.c_str());
            for (const auto& [truth, heard] : matched)
                std::printf("      %-10s truth %6.2f s  heard %6.2f s\n", truth->text.c_str(), truth->start, heard->start);
            if (t.plan.board != Board::none)
                std::printf("      slate (%s): %s%s\n", boardName(t.plan.board), slateText.c_str(), slateRight ? "" : "  WRONG");
            if (t.plan.face > 0)
                std::printf("      face %.0f %% of the height%s: in %zu of %zu sampled frames, %zu person(s)\n",
                            t.plan.face * 100, t.plan.mirrored ? " (mirrored)" : "", withFace, sampled, clipPeople.size());
            std::printf("      hum: %s (truth %s)\n", clip.mainsHum ? "found" : "none", t.plan.hum ? "yes" : "no");
        }
    }
    const std::size_t peopleFormed = shoot.people ? shoot.people->size() : 0;
    std::printf("  speech seconds right:             %zu of %zu (%.1f %%)\n", windowsRight, windows,
                100.0 * static_cast<double>(windowsRight) / static_cast<double>(std::max<std::size_t>(windows, 1)));
    std::printf("  speech takes transcribed:         %zu of %zu; takes without speech kept so: %zu of %zu\n",
                speechTakesFound, speechTakes, quietKept, quietTakes);
    std::printf("  word error rate on the card:      %.1f %%\n",
                100.0 * static_cast<double>(wordErrors) / static_cast<double>(std::max<std::size_t>(truthWords, 1)));
    std::printf("  word times within 0.15 s:         %zu of %zu words heard right\n", timedRight, timedWords);
    std::printf("  slates read right:                %zu of %zu\n", slatesRead, slates);
    std::printf("  faces found (half the frames):    %zu of %zu clips\n", faceClipsFound, faceClips);
    std::printf("  face clips with a face track:     %zu of %zu\n", faceClipsTracked, faceClips);
    std::printf("  people formed:                    %zu (truth 1); face clips given one person: %zu of %zu\n",
                peopleFormed, faceClipsWithPerson, faceClips);
    std::printf("  hum found where it is and only there: %zu of %zu clips\n", humRight, truths.size());
    std::printf("  analysis: %.1f s, %.1f s a minute of footage\n", analysis, analysis / (footage / 60));
    return true;
}

// ---------------------------------------------------------------- faces at the edges of the range

// A face picture and where its face is: the middle between hairline and chin, and that height, in
// the picture's pixels.
struct FacePortrait {
    vision::RgbImage image;
    double centreX = 0;
    double centreY = 0;
    double faceHeight = 0;
};

// Faces the detector's settings were not chosen on: the four people of a photograph from a Debian
// package (opencv-doc), each as its own portrait of 100 pixels, the face about 70 high from hairline
// to chin near its middle.
std::optional<std::vector<FacePortrait>> heldOutPeople() {
    const fs::path photo = "/usr/share/doc/opencv-doc/opencv4/html/facereg.jpg";
    const auto image = vision::readImageFile(photo);
    if (!image || image->width != 200 || image->height != 200) {
        std::fprintf(stderr, "cannot read %s: install opencv-doc (scripts/install-deps)\n", photo.c_str());
        return std::nullopt;
    }
    std::vector<FacePortrait> people;
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{100, 0}, std::pair{0, 100}, std::pair{100, 100}})
        people.push_back({image->cropped({x, y, 100, 100}), 50, 47, 70});
    return people;
}

struct FacePlan {
    std::string name;
    std::size_t person = 0;
    // Face height, hairline to chin, over frame height.
    double face = 0;
    bool mirrored = false;
    // The face's centre across the frame, as a fraction of its width.
    double place = 0.5;
    int width = 1920;
    int height = 1080;
    int fps = 24;
    // A round patch on a dark suit below the face.
    bool patch = false;
};

// A 5 s clip (11 sampled frames): a textured stage, the portrait scaled to the plan's face height
// and drifting slowly sideways; with a patch, a dark suit under it carrying a round emblem (the
// mission patch of the bundled portrait, which the detector takes for a face).
void writeFaceClip(const fs::path& file, const FacePlan& p, const FacePortrait& person, const vision::RgbImage& emblem) {
    const int W = p.width, H = p.height;
    const double scale = p.face * H / person.faceHeight;
    const int side = static_cast<int>(std::lround(person.image.width * scale));
    auto big = person.image.scaled(side, side);
    double centreX = person.centreX * scale;
    if (p.mirrored) {
        const auto copy = big;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) std::copy_n(copy.pixel(side - 1 - x, y), 3, big.pixel(x, y));
        centreX = side - centreX;
    }
    const double faceSide = p.face * H;
    const int emblemSide = static_cast<int>(std::lround(0.9 * faceSide));
    const auto badge = emblem.scaled(std::max(emblemSide, 1), std::max(emblemSide, 1));
    const double drift = 2.0 * W / 1920;
    media::VideoTrackRecipe v;
    v.codec = media::VideoCodec::h264;
    v.width = W;
    v.height = H;
    v.rateNumerator = p.fps;
    v.frameCount = 5 * p.fps;
    v.draw = [&](std::int64_t index, media::Image& frame) {
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                std::uint8_t* px = frame.pixel(x, y);
                const auto g = static_cast<std::uint8_t>(60 + ((x * 1920 / W / 50 + y * 1080 / H / 50) % 2) * 25 + (x * 5 + y * 11) % 13);
                px[0] = g, px[1] = static_cast<std::uint8_t>(g + 10), px[2] = static_cast<std::uint8_t>(g - 20);
            }
        const double faceX = p.place * W + drift * (static_cast<double>(index) - 60);
        const int left = static_cast<int>(std::lround(faceX - centreX));
        const int top = static_cast<int>(std::lround(0.45 * H - person.centreY * scale));
        if (p.patch) {
            // The suit: from under the chin to the bottom of the frame, three faces wide.
            const int suitTop = static_cast<int>(std::lround(0.45 * H + 0.6 * faceSide));
            const int suitLeft = static_cast<int>(faceX - 1.5 * faceSide), suitRight = static_cast<int>(faceX + 1.5 * faceSide);
            for (int y = std::max(0, suitTop); y < H; ++y)
                for (int x = std::max(0, suitLeft); x < std::min(W, suitRight); ++x) {
                    std::uint8_t* px = frame.pixel(x, y);
                    px[0] = 38, px[1] = 40, px[2] = static_cast<std::uint8_t>(52 + (x + y) % 5);
                }
            const int bx = static_cast<int>(faceX + 0.2 * faceSide), by = suitTop + static_cast<int>(0.5 * faceSide);
            for (int y = 0; y < emblemSide; ++y)
                for (int x = 0; x < emblemSide; ++x) {
                    const double dx = x - emblemSide / 2.0, dy = y - emblemSide / 2.0;
                    if (dx * dx + dy * dy > emblemSide * emblemSide / 4.0) continue;
                    if (bx + x >= 0 && bx + x < W && by + y >= 0 && by + y < H)
                        std::copy_n(badge.pixel(x, y), 3, frame.pixel(bx + x, by + y));
                }
        }
        for (int y = std::max(0, top); y < std::min(H, top + side); ++y)
            for (int x = std::max(0, left); x < std::min(W, left + side); ++x)
                std::copy_n(big.pixel(x - left, y - top), 3, frame.pixel(x, y));
    };
    media::writeMovie(file, media::MovieRecipe{v, {}, {}});
}

// One set of face clips analysed as a folder, as a user would run it, and its table: by face
// height, the clips whose face was found in most sampled frames, the sampled frames with a face,
// and the clips given exactly one person; then the people formed against the truth.
bool faceSet(const fs::path& scratch, const char* title, const std::vector<FacePlan>& plan,
             const std::vector<FacePortrait>& people, const vision::RgbImage& emblem, bool verbose) {
    const fs::path folder = scratch / title;
    fs::create_directories(folder);
    for (const auto& p : plan) writeFaceClip(folder / (p.name + ".mov"), p, people[p.person], emblem);

    const auto start = std::chrono::steady_clock::now();
    const ShootSession shoot = IngestPipeline::analyzeFolderInPlace(
        {.folderURL = folder, .shootName = title, .enableOnDeviceSpeech = false, .transcriptLocale = "en-US",
         .thumbnailsDirectory = scratch / (std::string(title) + "Thumbnails")});
    const double analysis = secondsSince(start);

    struct Row {
        std::size_t clips = 0, found = 0, frames = 0, withFace = 0, onePerson = 0;
    };
    std::map<int, Row> bySize;
    Row all, mirrored, patch;
    std::map<std::size_t, std::set<Uuid>> personsOfPeople;
    for (const auto& p : plan) {
        const VideoClip* clip = nullptr;
        for (const auto& c : shoot.clips)
            if (fs::path(c.fileName).stem() == p.name) clip = &c;
        if (!clip) {
            std::printf("  %s: not analysed\n", p.name.c_str());
            continue;
        }
        std::size_t n = 0, with = 0;
        for (const auto& s : clip->samples) ++n, with += s.faceCount > 0 ? 1 : 0;
        std::set<Uuid> clipPeople;
        if (clip->faceTracks)
            for (const auto& t : *clip->faceTracks)
                if (t.person) clipPeople.insert(*t.person), personsOfPeople[p.person].insert(*t.person);
        const bool found = n > 0 && 2 * with > n;
        for (Row* row : {&bySize[static_cast<int>(std::lround(p.face * 100))], &all, p.mirrored ? &mirrored : nullptr,
                         p.patch ? &patch : nullptr}) {
            if (!row) continue;
            ++row->clips, row->found += found ? 1 : 0, row->frames += n, row->withFace += with;
            row->onePerson += clipPeople.size() == 1 ? 1 : 0;
        }
        if (verbose)
            std::printf("    %s face %2.0f %%%s at %.0f %% across, %dp%d%s: in %zu of %zu sampled frames, %zu track(s), "
                        "%zu person(s)\n",
                        p.name.c_str(), p.face * 100, p.mirrored ? " mirrored" : "", p.place * 100, p.height, p.fps,
                        p.patch ? ", patch on the suit" : "", with, n, clip->faceTracks ? clip->faceTracks->size() : 0,
                        clipPeople.size());
    }
    const auto line = [](const std::string& label, const Row& r) {
        std::printf("  %-16s %3zu of %-3zu       %4zu of %-4zu        %3zu of %zu\n", label.c_str(), r.found, r.clips,
                    r.withFace, r.frames, r.onePerson, r.clips);
    };
    std::printf("  face height      face in most frames  sampled frames with a face  one person\n");
    for (const auto& [size, row] : bySize) line(std::to_string(size) + " %", row);
    if (mirrored.clips > 0) line("mirrored", mirrored);
    if (patch.clips > 0) line("patch on the suit", patch);
    line("all", all);
    std::size_t peopleSplit = 0;
    for (const auto& [person, ids] : personsOfPeople) peopleSplit += ids.size() > 1 ? 1 : 0;
    std::printf("  people formed: %zu (truth %zu); faces split over several people: %zu\n",
                shoot.people ? shoot.people->size() : 0, personsOfPeople.size(), peopleSplit);
    std::printf("  analysis: %.1f s\n", analysis);
    return true;
}

// Faces from 7 % to 60 % of the frame height, hairline to chin. The own set is the bundled
// portrait, as shot and mirrored, at three places across the frame, the middle one in 720p at
// 25 fps; the held-out set is four people the detector was not tuned on, two clips with a round
// patch on a dark suit.
bool faces(const fs::path& scratch, bool verbose) {
    const auto held = heldOutPeople();
    const auto bundled = bench::portrait();
    if (!held || !bundled) return false;
    // The bundled portrait's round mission patch, at (127, 336) to (217, 426) of its 512 pixels; its
    // face spans about 105 pixels from hairline to chin, centred near (222, 127).
    const auto emblem = bundled->cropped({127, 336, 90, 90});
    const std::vector<FacePortrait> own = {{*bundled, 222, 127, 105}};

    std::vector<FacePlan> ownPlan;
    for (const double face : {0.07, 0.08, 0.09, 0.10, 0.12, 0.16, 0.25, 0.40, 0.60})
        for (const bool mirrored : {false, true})
            for (const double place : {0.3, 0.5, 0.7}) {
                FacePlan p{.name = "O" + std::to_string(ownPlan.size() + 100), .person = 0, .face = face,
                           .mirrored = mirrored, .place = place};
                if (place == 0.5) p.width = 1280, p.height = 720, p.fps = 25;
                ownPlan.push_back(p);
            }
    std::printf("faces, own set: the bundled portrait, %zu clips of 5 s (1080p 24 fps, the middle place 720p 25 fps)\n",
                ownPlan.size());
    if (!faceSet(scratch, "FACES", ownPlan, own, emblem, verbose)) return false;

    const std::vector<FacePlan> heldPlan = {
        {.name = "F001", .person = 0, .face = 0.07}, {.name = "F002", .person = 1, .face = 0.07, .mirrored = true},
        {.name = "F003", .person = 2, .face = 0.10}, {.name = "F004", .person = 3, .face = 0.10, .mirrored = true},
        {.name = "F005", .person = 1, .face = 0.25}, {.name = "F006", .person = 0, .face = 0.25, .mirrored = true},
        {.name = "F007", .person = 3, .face = 0.40}, {.name = "F008", .person = 2, .face = 0.40, .mirrored = true},
        {.name = "F009", .person = 0, .face = 0.60}, {.name = "F010", .person = 1, .face = 0.60, .mirrored = true},
        {.name = "F011", .person = 0, .face = 0.16, .patch = true},
        {.name = "F012", .person = 2, .face = 0.16, .mirrored = true, .patch = true},
    };
    std::printf("faces, held-out set: four people the detector was not tuned on, %zu clips of 5 s, 1080p 24 fps\n",
                heldPlan.size());
    return faceSet(scratch, "HELDOUT", heldPlan, *held, emblem, verbose);
}

// ---------------------------------------------------------------- slate layouts

// How a board's clip reaches the reader: as written here (libx264's fastest preset at its default
// quality), or re-encoded from that the way a camera or a proxy would write it: libx264 at a
// constant rate factor, at 1080p or scaled to 720p.
struct Encoding {
    const char* key;  // the command line's name for it
    const char* name;
    int crf = 0;  // 0: as written
    int height = 1080;
};
constexpr Encoding encodings[] = {
    {"written", "as written", 0, 1080}, {"crf18", "CRF 18", 18, 1080}, {"crf24", "CRF 24", 24, 1080},
    {"crf30", "CRF 30", 30, 1080},      {"720p", "720p CRF 24", 24, 720},
};
constexpr std::size_t encodingCount = std::size(encodings);
// The encodings to read in: all, or the one named on the command line.
std::string onlyEncoding;
bool reads(const Encoding& e) { return onlyEncoding.empty() || onlyEncoding == e.key; }
// Boards read from each set: all, or as many as the command line asks for, spread evenly over it.
std::size_t boardLimit = 0;
template <typename T>
std::vector<T> spreadOver(const std::vector<T>& all) {
    if (boardLimit == 0 || boardLimit >= all.size()) return all;
    std::vector<T> out;
    for (std::size_t i = 0; i < boardLimit; ++i) out.push_back(all[i * all.size() / boardLimit]);
    return out;
}

// Boards read as the ingest reads them: boards with every field right, and each field right, left
// empty or wrong (a wrong field names the clip wrongly in every export; an empty one is for the
// slate editor), in each encoding.
struct SlateTally {
    struct Counts {
        std::size_t boards = 0, right = 0;
        // scene, take, roll; right, empty, wrong
        std::size_t fields[3][3] = {};
    };
    Counts counts[encodingCount] = {};

    void print(const char* title) const {
        std::printf("  %s\n", title);
        std::printf("    %-12s %11s  %-17s %-17s %-17s %-17s %s\n", "", "all right", "scene r/e/w", "take r/e/w", "roll r/e/w",
                    "fields r/e/w", "wrong in 100");
        for (std::size_t e = 0; e < encodingCount; ++e) {
            const auto& c = counts[e];
            if (c.boards == 0) continue;
            std::size_t total[3] = {};
            char cells[3][32];
            for (int f = 0; f < 3; ++f) {
                std::snprintf(cells[f], sizeof cells[f], "%zu/%zu/%zu", c.fields[f][0], c.fields[f][1], c.fields[f][2]);
                for (int k = 0; k < 3; ++k) total[k] += c.fields[f][k];
            }
            char all[32];
            std::snprintf(all, sizeof all, "%zu/%zu/%zu", total[0], total[1], total[2]);
            std::printf("    %-12s %5zu of %-3zu %-17s %-17s %-17s %-17s %.1f\n", encodings[e].name, c.right, c.boards, cells[0],
                        cells[1], cells[2], all, 100.0 * static_cast<double>(total[2]) / static_cast<double>(3 * c.boards));
        }
    }
};

// One board held up through a 2 s 1080p clip written to `file`, then re-encoded as each encoding
// asks, and read with CameraSlateReader::detect; its line (`label`, the truth and what was read) is
// printed when not all right, or always with `verbose`.
void readBoard(const fs::path& file, const media::Image& picture, const std::string& label, const std::string& scene,
               const std::string& take, const std::string& roll, bool verbose, SlateTally& tally) {
    media::VideoTrackRecipe v;
    v.codec = media::VideoCodec::h264;
    v.width = width;
    v.height = height;
    v.frameCount = 2 * fps;
    v.draw = [&](std::int64_t, media::Image& frame) { frame = picture; };
    media::writeMovie(file, media::MovieRecipe{v, {}, {}});
    for (std::size_t e = 0; e < encodingCount; ++e) {
        const Encoding& encoding = encodings[e];
        if (!reads(encoding)) continue;
        fs::path clip = file;
        if (encoding.crf > 0) {
            clip = fs::path(file).replace_extension(std::string(encoding.key) + ".mov");
            std::vector<std::string> args = {"ffmpeg", "-v", "error", "-y", "-i", file.string(), "-an", "-c:v", "libx264",
                                             "-crf", std::to_string(encoding.crf), "-threads", "1"};
            if (encoding.height != height) args.insert(args.end(), {"-vf", "scale=-2:" + std::to_string(encoding.height)});
            args.push_back(clip.string());
            if (!bench::run(args)) {
                std::fprintf(stderr, "ffmpeg could not re-encode %s\n", file.string().c_str());
                std::exit(1);
            }
        }
        const auto slate = CameraSlateReader::detect(clip, 2, fps);
        if (clip != file) fs::remove(clip);
        const std::string truth[3] = {scene, take, roll};
        const std::string read[3] = {slate ? slate->scene : "", slate ? slate->take : "", slate ? slate->roll : ""};
        auto& counts = tally.counts[e];
        bool allRight = true, anyWrong = false;
        for (int f = 0; f < 3; ++f) {
            const int kind = read[f] == truth[f] ? 0 : read[f].empty() ? 1 : 2;
            ++counts.fields[f][kind];
            allRight = allRight && kind == 0, anyWrong = anyWrong || kind == 2;
        }
        ++counts.boards;
        counts.right += allRight ? 1 : 0;
        if (verbose || !allRight)
            std::printf("    %-12s %s truth %s/%s/%s  read %s%s\n", encoding.name, label.c_str(), scene.c_str(), take.c_str(),
                        roll.c_str(), slate ? (slate->scene + "/" + slate->take + "/" + slate->roll).c_str() : "nothing",
                        anyWrong ? "  WRONG" : allRight ? "" : "  EMPTY");
    }
    fs::remove(file);
}

std::size_t encodingsRead() {
    return static_cast<std::size_t>(std::count_if(std::begin(encodings), std::end(encodings), reads));
}

// Each board of tests/analysis/SlateLayouts.h read from its own clip: the layouts the reader was
// tuned on, then the same layouts with other values, turns and sizes that it was not tuned on.
bool slateLayouts(const fs::path& scratch, bool verbose) {
    namespace layouts = orvane::testing::layouts;
    const fs::path folder = scratch / "SLATES";
    fs::create_directories(folder);
    const auto start = std::chrono::steady_clock::now();
    std::size_t clips = 0;
    auto run = [&](const char* title, const std::vector<layouts::Slate>& slates) {
        SlateTally tally;
        for (const auto& s : spreadOver(slates)) {
            char label[64];
            std::snprintf(label, sizeof label, "%-40s %+5.1f deg ", layouts::name(s.layout), layouts::turn(s));
            readBoard(folder / ("S" + std::to_string(clips++) + ".mov"), layouts::drawSlate(s, width, height), label,
                      s.scene, s.take, s.roll, verbose, tally);
        }
        tally.print(title);
    };
    std::printf("slate layouts (scene/take/roll):\n");
    run("layouts tuned on", layouts::all());
    run("held out", layouts::heldOut());
    std::printf("  reading: %.2f s a board and encoding\n",
                secondsSince(start) / static_cast<double>(clips * std::max<std::size_t>(encodingsRead(), 1)));
    return true;
}

// Generated boards (tests/analysis/GeneratedSlates.h), each read from its own clip: the set of
// colours and fonts the reader is checked on, then one of other colours and fonts.
bool generatedSlates(const fs::path& scratch, bool verbose) {
    namespace generated = orvane::testing::generated;
    const fs::path folder = scratch / "GENERATED";
    fs::create_directories(folder);
    const auto start = std::chrono::steady_clock::now();
    std::size_t clips = 0;
    auto run = [&](const char* title, const std::vector<generated::Board>& boards) {
        SlateTally tally;
        for (const auto& b : spreadOver(boards)) {
            std::string label = generated::describe(b);
            label.resize(std::max<std::size_t>(label.size(), 70), ' ');
            readBoard(folder / ("G" + std::to_string(clips++) + ".mov"), generated::draw(b, width, height), label, b.scene,
                      b.take, b.roll, verbose, tally);
        }
        tally.print(title);
    };
    std::printf("generated slate boards (scene/take/roll):\n");
    run("own set (white, black, blue, red, green, yellow; DejaVu Sans, Serif, Sans Mono)", generated::ownSet());
    run("held out (orange, purple, teal, grey, magenta, cream, sky blue, maroon; Liberation Sans, Serif, Mono)",
        generated::heldOut());
    {
        namespace styled = orvane::testing::styled;
        SlateTally tally;
        for (const auto& b : spreadOver(styled::newStyles())) {
            std::string label = styled::describe(b);
            label.resize(std::max<std::size_t>(label.size(), 110), ' ');
            readBoard(folder / ("G" + std::to_string(clips++) + ".mov"), styled::draw(b, width, height), label, b.scene, b.take,
                      b.roll, verbose, tally);
        }
        tally.print("new styles (hand-lettered, marker and sketched fonts, chalk, boxes, values above labels, SC./TK., "
                    "keystone, blur, noise)");
    }
    std::printf("  reading: %.2f s a board and encoding\n",
                secondsSince(start) / static_cast<double>(clips * std::max<std::size_t>(encodingsRead(), 1)));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int arg = 1;
    const bool verbose = argc > arg && std::string(argv[arg]) == "-v";
    if (verbose) ++arg;
    const std::string only = argc > arg ? argv[arg] : "";
    // After "slates" or "generated": one encoding alone (written, crf18, crf24, crf30, 720p).
    if (argc > arg + 1) {
        onlyEncoding = argv[arg + 1];
        if (std::none_of(std::begin(encodings), std::end(encodings), [](const Encoding& e) { return onlyEncoding == e.key; })) {
            std::fprintf(stderr, "no encoding %s (written, crf18, crf24, crf30, 720p)\n", onlyEncoding.c_str());
            return 1;
        }
        if (argc > arg + 2) boardLimit = static_cast<std::size_t>(std::max(0, std::atoi(argv[arg + 2])));
    }
    bench::ScratchFolder scratch;
    auto runs = [&](const char* part) { return only.empty() || only == part; };
    if (runs("speech") && !heldOutSpeech(scratch.path, verbose)) return 1;
    if (runs("card") && !card(scratch.path, verbose)) return 1;
    if (runs("slates") && !slateLayouts(scratch.path, verbose)) return 1;
    if ((runs("slates") || only == "generated") && !generatedSlates(scratch.path, verbose)) return 1;
    if (runs("fill") && !accuracy_fill::speechFill(scratch.path, verbose)) return 1;
    if (runs("retakes") && !accuracy_retakes::retakeSync(scratch.path, verbose)) return 1;
    if (runs("faces") && !faces(scratch.path, verbose)) return 1;
    return 0;
}
