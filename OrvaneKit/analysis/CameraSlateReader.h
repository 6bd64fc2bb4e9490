#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/CameraSlate.h"
#include "platform/media/Image.h"

// The film slate in a clip's picture: scene, take and roll as written, MOS, head or tail, and the
// moment of the clap. No state; safe to call from many threads at once.
namespace orvane::CameraSlateReader {

// The times looked at: every 0.75 s of the first 6 s (the head), then every 0.75 s of the last 5 s
// but not before 6 s (the tail; none for clips of 6 s or less).
std::vector<double> sampleTimes(double duration);

// Reads frames near the head and the tail until one shows a slate; the later frames of the same head
// or tail are read too until each field has a value that most of them agree on (votedValue). A
// field read on one frame only, or differently with no such majority, is left empty, and so is one
// whose value the looks at a frame did not agree on; with fewer than two fields left there is no
// slate. A slate with sound gets its clap when a sharp rise of the sound around the first frame
// that showed it comes with a visible change of the picture. Nothing for a
// clip without a readable slate, when duration or frame rate is not a positive number, or when
// `isCancelled` answers true before a frame is read. Never throws. `decoderThreads` as for
// media::VideoFrameReader.
std::optional<CameraSlate> detect(const std::filesystem::path& file, double duration, double fps,
                                  const std::function<bool()>& isCancelled = {}, int decoderThreads = 0);

// Runs text recognition on the picture's lettering, whatever the board's colours, and parses what it
// finds; a label ("SCENE", "SC.") is paired with the value beside it on its line, or else below or
// above it. A value is kept only when two looks at it read it alike; otherwise its field is empty.
std::optional<CameraSlate> read(const media::Image& image, double time, bool tail);

// Scene, take and roll from recognised lines; nothing unless at least two of them are found.
std::optional<CameraSlate> parse(std::span<const std::string> lines, double time, bool tail);

enum class SlateField { scene, take, roll };

// As `read` makes a slate of a picture's recognised lines: a field whose label was seen but whose
// value the looks did not agree on (`inDoubt`, by SlateField) is empty whatever text follows its
// label, and so is one whose value is not of its field's kind (ofItsKind); nothing unless two are
// left.
std::optional<CameraSlate> parse(std::span<const std::string> lines, std::array<bool, 3> inDoubt, double time, bool tail);

// Whether a value read from a picture is of its field's kind: a scene is a number with a letter or
// two after it ("104", "57B") or one before it ("A12"), a take a number ("12"), a roll a camera
// letter or two and a number ("A012", "A001C003"). The letters that a hand-lettered digit is read as
// (I for 1, O or Q for 0, S for 5, Z for 2) never follow a digit in a scene or take: "4S" is a 45
// read in doubt, and so is a roll whose letters stand where its digits do ("A02S", "COS7").
bool ofItsKind(SlateField field, const std::string& value);

// The value of one field over the frames of a slate, from each frame's reading ("" for a frame that
// gave none): the value read on two frames at least and on more than half of those that gave one.
// Frames without a value cast no vote; a value seen on one frame only is in doubt, and so is a field
// read differently with no such majority: "".
std::string votedValue(std::span<const std::string> readings);

// One recognised word as digits where it is digits but for lookalikes: a one read as a lower-case L
// ("1l") and the bold serif eight read as an ampersand ("1&"). Alone, either may be a speck of the
// sticks, and a word with letters in it stays as read. Done before upper-casing, where an l still
// differs from an L.
std::string digitWord(std::string word);

// The value of a word beside its label from the looks at it: the reading of the whole picture first
// (none where it gave no value), then the word read alone at several heights of writing. A look
// that is no value of `field`'s kind is no look. Writing read large comes back with a letter
// doubled ("BOoOo9" for B009), a zero read alone may come back doubled too ("DO060" for D060), and
// a real "00" may lose a zero: of two readings that differ by one doubled character, the one fewer
// looks gave is no look, and on a tie the longer; but re-reads that double a character of the whole
// picture's reading never outvote it. Readings of a word cut out alone are not independent of each
// other and share its faults, so they never outvote the whole picture: where it read a value, that
// stands where most of the looks agree with it, or where the word read alone gave only readings
// that are no look; where they read another value, or nothing at all, it is in doubt. Without a
// reading of the whole picture, a value stands when more than half of the looks that gave one, two
// at least, read it alike. Nothing where the value is in doubt.
std::optional<std::string> wordValue(std::span<const std::optional<std::string>> looks, SlateField field);

// The value that the looks at one word agree on: read alike (a zero read as the letter O or Q, and
// case, count alike) by `needed` of them at least and by more than half of those that gave a value;
// the first such look as read. Nothing otherwise: the value is in doubt.
std::optional<std::string> agreedValue(std::span<const std::optional<std::string>> looks, int needed);

}  // namespace orvane::CameraSlateReader
