/*
 * Writes a demo camera card into a folder: a media profile and twelve short synthetic movies in a
 * camera-like folder layout. Six of them are interview takes with sidecar cue files that carry
 * transcripts and score overrides. createDemoCard first checks that no target name exists, then
 * writes the profile and voices every distinct word through the optional speak callback. It then
 * writes each movie and cue with staggered creation and modification times. Files are created
 * exclusively, so nothing already present is replaced, and cancellation is checked between word
 * batches, clips and frames.
 */
#include "ingest/DemoShootGenerator.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <ctime>
#include <future>
#include <map>
#include <new>
#include <system_error>
#include <utility>
#include <vector>

#include "ingest/DemoMedia.h"
#include "ingest/SidecarCue.h"
#include "platform/core/Date.h"
#include "platform/core/Error.h"
#include "platform/media/MovieWriter.h"
#include "platform/core/Words.h"

namespace orvane::DemoShootGenerator {

namespace fs = std::filesystem;
using DemoMedia::AudioStyle;
using DemoMedia::Picture;
using DemoMedia::VisualStyle;
using Cue = IngestPipeline::SidecarCue;

namespace {

// The talent's script. Takes 2, 3 and 6 say exactly this, and take 4 adds the crew's remark after
// it.
constexpr const char* scriptedLine =
    "We engineered this cinema lens from a single billet of optical glass so every frame feels alive.";
constexpr const char* mediaProfile = R"(<MediaProfile version="1.0"><Camera>Sony FX6</Camera></MediaProfile>)";
// Clip i is dated 28 × i seconds after the card's base time.
constexpr double secondsBetweenClips = 28;
constexpr const char* demoDomain = "Orvane.Demo";

// One clip's recipe: its path relative to the card root, length in seconds, picture and sound
// styles, and an optional sidecar cue.
struct DemoClipSpec {
    std::string relPath;
    double duration = 0;
    VisualStyle visual;
    AudioStyle audio = AudioStyle::quietAmbient;
    std::optional<Cue> cue;
    // Words spoken behind the camera, in the second voice.
    std::size_t crewWords = 0;
};

// Each word gets a fresh random id and is never marked as filler.
TranscriptWord word(const std::string& text, double start, double duration, double confidence) {
    return {.id = Uuid::random(), .text = text, .start = start, .duration = duration, .confidence = confidence,
            .isFillerOrStumble = false};
}

// Word k at `start` + 0.21 k s, plus `pauseAfter` s from word `pauseFrom` on.
std::vector<TranscriptWord> evenlyTimed(const std::vector<std::string>& texts, double start, std::size_t pauseFrom = SIZE_MAX,
                                        double pause = 0) {
    // Each word lasts 0.17 s, leaving 0.04 s of silence before the next. In a 17-word line
    // starting at 0.5 s, word 16 starts at 0.5 + 3.36 = 3.86 s and ends at 4.03 s.
    std::vector<TranscriptWord> words;
    for (std::size_t k = 0; k < texts.size(); ++k)
        words.push_back(word(texts[k], start + 0.21 * static_cast<double>(k) + (k >= pauseFrom ? pause : 0), 0.17, 0.92));
    return words;
}

std::vector<TranscriptWord> timedWordsWithCrewTail(const std::vector<std::string>& talent,
                                                   const std::vector<std::string>& crew, double start, double crewGap) {
    // Crew words begin crewGap after the talent's last word ends, each lasting 0.18 s, one every
    // 0.22 s. In take 5, the fifth talent word ends at 0.5 + 0.84 + 0.17 = 1.51 s, so "sorry"
    // starts at 2.16 s and "again." ends at 3.00 s.
    std::vector<TranscriptWord> words = evenlyTimed(talent, start);
    const double talentEnd = words.empty() ? start : words.back().start + words.back().duration;
    for (std::size_t j = 0; j < crew.size(); ++j)
        words.push_back(word(crew[j], talentEnd + crewGap + 0.22 * static_cast<double>(j), 0.18, 0.9));
    return words;
}

// Marks the cue as having an interview face and fixes its vocal, eye-line and facial-energy scores
// at the given values.
Cue cue(std::string transcript, std::vector<TranscriptWord> words, double vocal, double eyeLine, double energy) {
    return Cue{.transcript = std::move(transcript),
               .words = std::move(words),
               .vocalConfidenceOverride = vocal,
               .eyeLineOverride = eyeLine,
               .facialEnergyOverride = energy,
               .hasInterviewFace = true};
}

VisualStyle interview(double r, double g, double b, bool preRollDark) {
    return {.picture = Picture::sharpInterview, .accentR = r, .accentG = g, .accentB = b, .preRollDark = preRollDark};
}
VisualStyle plain(Picture picture) { return {.picture = picture}; }

// Six interview takes carry cues and six cue-less clips show other pictures. The scores passed to
// cue put take 4 highest (95, 94, 92) and take 5 lowest (54, 58, 55).
std::vector<DemoClipSpec> clipSpecs() {
    const std::vector<std::string> line = Words::spaced(scriptedLine);
    const std::string take1 =
        "Um we we engineered this cinema lens from a uh single billet of optical glass so every frame feels alive.";
    const std::string take4 = std::string(scriptedLine) + " Ooh, that one was great!";
    const std::vector<std::string> crew4 = {"Ooh,", "that", "one", "was", "great!"};
    const std::vector<std::string> talent5 = {"We", "engineered", "this", "cinema", "lens"};
    const std::vector<std::string> crew5 = {"sorry", "let's", "go", "again."};
    const std::string clip = "PRIVATE/M4ROOT/CLIP/";
    return {
        // Long enough for its whole line: with its pause, "alive." is said from 5.69 s to 5.86 s.
        {clip + "C0001_TAKE1.MOV", 6.5, interview(0.25, 0.52, 0.72, true), AudioStyle::cleanDialogue,
         cue(take1, evenlyTimed(Words::spaced(take1), 0.8, 9, 0.9), 62, 66, 61)},
        {clip + "C0002_TAKE2.MOV", 5.0, interview(0.28, 0.56, 0.75, false), AudioStyle::cleanDialogue,
         cue(scriptedLine, evenlyTimed(line, 0.5), 81, 74, 70)},
        {clip + "C0003_TAKE3_CLIPPED.MOV", 5.0, interview(0.26, 0.54, 0.72, false), AudioStyle::clippedDialogue,
         cue(scriptedLine, evenlyTimed(line, 0.4), 78, 79, 76)},
        {clip + "C0004_TAKE4_HERO.MOV", 6.2, interview(0.22, 0.65, 0.58, true), AudioStyle::cleanDialogue,
         cue(take4, timedWordsWithCrewTail(line, crew4, 0.6, 0.75), 95, 94, 92), crew4.size()},
        {clip + "C0005_TAKE5_FALSE_START.MOV", 4.5, interview(0.30, 0.48, 0.65, false), AudioStyle::cleanDialogue,
         cue("We engineered this cinema lens sorry let's go again.", timedWordsWithCrewTail(talent5, crew5, 0.5, 0.65), 54,
             58, 55),
         crew5.size()},
        {clip + "C0006_TAKE6_ALT.MOV", 5.0, interview(0.24, 0.60, 0.68, false), AudioStyle::cleanDialogue,
         cue(scriptedLine, evenlyTimed(line, 0.4), 88, 86, 84)},
        {clip + "C0007_OUT_OF_FOCUS.MOV", 3.0, plain(Picture::blurryOutOfFocus), AudioStyle::quietAmbient, std::nullopt},
        {clip + "C0008_BLOWN_EXPOSURE.MOV", 3.0, plain(Picture::blownOverexposed), AudioStyle::quietAmbient, std::nullopt},
        {clip + "C0009_POCKET_FLOOR.MOV", 3.0, plain(Picture::pocketBlack), AudioStyle::quietAmbient, std::nullopt},
        {"DCIM/100MEDIA/DJI_0010_AERIAL.MOV", 3.5, plain(Picture::droneAerial), AudioStyle::quietAmbient, std::nullopt},
        {clip + "C0011_GOLDEN_HOUR.MOV", 3.5, plain(Picture::goldenHourWarm), AudioStyle::quietAmbient, std::nullopt},
        {clip + "C0012_WIDE_ESTABLISHING.MOV", 4.0, plain(Picture::wideEstablishing), AudioStyle::quietAmbient,
         std::nullopt},
    };
}

void checkCancelled(const Options& options) {
    if (options.isCancelled && options.isCancelled()) throw Cancelled();
}

// create_directories reports no error for a folder that already exists, so an existing card folder
// is accepted. Any other failure becomes a POSIX error naming the folder.
void makeFolders(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) throw Error::posix(error.value(), folder.string());
}

// The card goes into a folder the user named, where a file of the same name may be theirs.
[[noreturn]] void refuseExisting(const fs::path& path) {
    throw Error(demoDomain, 3, "“" + path.string() + "” already exists; the demo card never replaces a file.",
                path.string());
}

// Written in place, as a camera would; a file already there is left alone.
void writeFile(const fs::path& path, const std::string& bytes) {
    // With O_CREAT, O_EXCL fails with EEXIST when anything exists at the path, a dangling symlink
    // included, so an existing file is refused rather than truncated.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST) refuseExisting(path);
    if (fd < 0) throw Error::posix(errno, path.string());
    std::size_t done = 0;
    // A partial write continues from where it stopped, and an interrupted one retries. A write of
    // zero bytes counts as EIO, and the descriptor is closed before throwing.
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            const int code = wrote < 0 ? errno : EIO;
            ::close(fd);
            throw Error::posix(code, path.string());
        }
        done += static_cast<std::size_t>(wrote);
    }
    // close can report a deferred write error, so its failure also throws.
    if (::close(fd) != 0) throw Error::posix(errno, path.string());
}

// Formats the instant in UTC as year-month-day, 'T', hours:minutes:seconds and 'Z'; it is used for
// the movie's creation_time tag.
std::string isoTime(std::time_t seconds) {
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

using SaidWords = std::map<std::pair<std::string, bool>, std::optional<Voice::Sound>>;

// Word k of a take is said by the crew when it is one of the take's last crewWords.
bool isCrewWord(const DemoClipSpec& demo, std::size_t k) { return k + demo.crewWords >= demo.cue->words->size(); }

// Every distinct word of the card's cues, spoken a few at a time: each call starts a process.
SaidWords speakAll(const std::vector<DemoClipSpec>& demos, const Options& options) {
    // Keys pair the word text with whether the crew says it. A word repeated across takes is
    // synthesised once, while the same text in both voices is synthesised twice.
    SaidWords said;
    // Without a speak callback, no word is voiced and every take falls back to its tones.
    if (!options.speak) return said;
    for (const DemoClipSpec& demo : demos) {
        if (!demo.cue || !demo.cue->words) continue;
        for (std::size_t k = 0; k < demo.cue->words->size(); ++k)
            said.emplace(std::make_pair((*demo.cue->words)[k].text, isCrewWord(demo, k)), std::nullopt);
    }
    std::vector<SaidWords::iterator> pending;
    for (auto it = said.begin(); it != said.end(); ++it) pending.push_back(it);
    // Words are synthesised four at a time, each on its own thread. Each batch is awaited in full
    // before the next, and cancellation is checked only between batches.
    constexpr std::size_t atOnce = 4;
    for (std::size_t from = 0; from < pending.size(); from += atOnce) {
        checkCancelled(options);
        std::vector<std::future<std::optional<Voice::Sound>>> running;
        for (std::size_t i = from; i < std::min(pending.size(), from + atOnce); ++i) {
            const std::string text = pending[i]->first.first;
            const bool crew = pending[i]->first.second;
            // text and crew are copied into the task, while options is captured by reference. Each
            // async future finishes before speakAll returns, through get() or through the blocking
            // destructor if a get() throws.
            running.push_back(std::async(std::launch::async, [&options, text, crew] {
                // A second try, so that one failed start of the synthesiser on a busy machine
                // does not fail the whole card.
                const Voice::Speaker speaker = crew ? Voice::Speaker::crew : Voice::Speaker::talent;
                auto sound = options.speak(text, speaker);
                return sound ? sound : options.speak(text, speaker);
            }));
        }
        // Results go into the map through the stored iterators, which std::map keeps valid while
        // no element is erased.
        for (std::size_t i = 0; i < running.size(); ++i) pending[from + i]->second = running[i].get();
    }
    return said;
}

// The words of a take with their sound, or nothing when any word could not be spoken.
std::optional<std::vector<DemoMedia::VoicedWord>> voiceTake(const DemoClipSpec& demo, const SaidWords& said) {
    // Any word that is missing, unvoiced or without samples makes the whole take return nothing,
    // so a partly voiced take is never produced.
    if (!demo.cue || !demo.cue->words) return std::nullopt;
    const std::vector<TranscriptWord>& words = *demo.cue->words;
    std::vector<DemoMedia::VoicedWord> voiced;
    for (std::size_t k = 0; k < words.size(); ++k) {
        const auto known = said.find(std::make_pair(words[k].text, isCrewWord(demo, k)));
        if (known == said.end() || !known->second || known->second->samples.empty()) return std::nullopt;
        voiced.push_back({words[k], *known->second});
    }
    return voiced;
}

void writeSyntheticClip(const fs::path& path, const DemoClipSpec& demo,
                        const std::optional<std::vector<DemoMedia::VoicedWord>>& voiced, std::time_t created,
                        const Options& options) {
    struct stat existing {};
    // Checked again right before writing, so a file that appeared since createDemoCard's first
    // check is refused too.
    if (::lstat(path.c_str(), &existing) == 0) refuseExisting(path);

    // Whole frames and samples; the nudge keeps 6.2 × 24 from landing just under 148 and dropping one.
    const auto frames = std::max<std::int64_t>(12, static_cast<std::int64_t>(std::floor(demo.duration * 24 + 1e-9)));
    // The samples use the same nudge: 6.2 s gives 297600 samples and 148 frames. Clips shorter
    // than half a second still get 12 frames.
    const auto samples = static_cast<std::int64_t>(std::floor(demo.duration * DemoMedia::sampleRate + 1e-9));

    media::VideoTrackRecipe video;
    video.codec = media::VideoCodec::h264;
    video.width = DemoMedia::width;
    video.height = DemoMedia::height;
    video.rateNumerator = DemoMedia::framesPerSecond;
    video.rateDenominator = 1;
    video.frameCount = frames;
    video.keyFrameInterval = 24;
    video.bitRate = 1'800'000;
    // Cancellation is checked before each frame is drawn. Drawing uses the clamped frame count, so
    // animation spans exactly the frames written.
    video.draw = [&](std::int64_t index, media::Image& frame) {
        checkCancelled(options);
        DemoMedia::drawSyntheticFrame(frame, index, frames, demo.visual);
    };
    media::MovieRecipe recipe;
    recipe.video = std::move(video);
    // One mono 16-bit PCM track holding exactly `samples` values at 48000 Hz.
    recipe.audio.push_back({.codec = media::AudioCodec::pcm16,
                            .sampleRate = DemoMedia::sampleRate,
                            .channels = 1,
                            .samples = DemoMedia::synthesiseSound(samples, demo.audio, voiced)});
    // Linux keeps no creation date for a file; the movie carries the instant the card gives it.
    recipe.tags.emplace_back("creation_time", isoTime(created));
    // Cancellation and the writer's own errors pass through unchanged. Allocation failure and any
    // other standard exception become demo-domain errors with code 2.
    try {
        media::writeMovie(path, recipe);
    } catch (const Cancelled&) {
        throw;
    } catch (const Error&) {
        throw;  // the writer's own error says more than ours
    } catch (const std::bad_alloc&) {
        throw Error(demoDomain, 2, "Could not allocate a video frame.");
    } catch (const std::exception&) {
        throw Error(demoDomain, 2, "Could not finalize the demo movie.");
    }
}

void setModified(const fs::path& path, std::time_t seconds) {
    // Only the modification time is set, because UTIME_OMIT leaves the access time alone. A
    // failure is ignored, so the file keeps the time it was written.
    const timespec times[2] = {{0, UTIME_OMIT}, {seconds, 0}};
    (void)::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

}  // namespace

void createDemoCard(const fs::path& root, const Options& options) {
    const std::vector<DemoClipSpec> demos = clipSpecs();
    // The clips' PRIVATE/M4ROOT tree also holds the profile, so creating the profile's parent
    // makes that tree.
    const fs::path profile = root / "PRIVATE" / "M4ROOT" / "MEDIAPRO.XML";

    // Every name is checked before anything is made, so a refused card leaves the folder as it was.
    std::vector<fs::path> names{profile};
    for (const DemoClipSpec& demo : demos) {
        names.push_back(root / fs::path(demo.relPath));
        // Each clip with a cue also claims its sidecar's name.
        if (demo.cue) names.push_back(Cue::fileFor(names.back()));
    }
    for (const fs::path& name : names) {
        struct stat existing {};
        if (::lstat(name.c_str(), &existing) == 0) refuseExisting(name);
    }

    makeFolders(root);
    makeFolders(profile.parent_path());
    writeFile(profile, mediaProfile);

    // Whole seconds, so that the movie's own creation time and the file's date agree exactly.
    const auto base = static_cast<std::time_t>(std::floor(Date::now().unixSeconds())) - 600;
    // All speech is produced and every voiced take is checked before any movie is written. A
    // missing synthesiser therefore fails the card when only the profile and folders exist.
    const SaidWords said = speakAll(demos, options);
    // Takes that should speak but stay silent would make a card that only looks right.
    for (const DemoClipSpec& demo : demos)
        if (options.speak && demo.cue && demo.cue->words && !voiceTake(demo, said))
            throw Error(demoDomain, 3, "The demo takes could not be voiced. Install espeak-ng and try again.");
    for (std::size_t i = 0; i < demos.size(); ++i) {
        checkCancelled(options);
        const DemoClipSpec& demo = demos[i];
        const fs::path movie = root / fs::path(demo.relPath);
        makeFolders(movie.parent_path());
        // Clip 0 is dated ten minutes before now and each later clip 28 s after the one before, so
        // clip 11 lands 308 s after the first, still in the past.
        const std::time_t created = base + static_cast<std::time_t>(secondsBetweenClips * static_cast<double>(i));
        // voiceTake gives nothing for cue-less clips and when no speak callback was given, and
        // those clips take their style's tones.
        writeSyntheticClip(movie, demo, voiceTake(demo, said), created, options);
        setModified(movie, created);
        if (demo.cue) {
            // The cue is written only after its movie, at the name Cue::fileFor derives from the
            // movie's path.
            writeFile(Cue::fileFor(movie), demo.cue->encode());
        }
    }
}

}  // namespace orvane::DemoShootGenerator
