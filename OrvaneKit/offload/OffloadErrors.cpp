/*
 * Builds the offload's Error values with their sentences, and recognises those sentences later.
 * The predicates search a message for the exact fragments the builders wrote (stepBack,
 * driveReason, the refusal constants), so a builder's wording and its matching predicate must
 * change together. naming rewrites a message so its path shows in printable form, and
 * withoutRunStamps with refusalKey make repeated refusals of the same kind compare equal.
 */
#include "offload/OffloadErrors.h"

#include "offload/CardInventory.h"
#include "platform/core/Utf8.h"
#include "platform/xml/XmlText.h"

#include <algorithm>
#include <cerrno>
#include <string_view>

namespace orvane::OffloadErrors {

// The errnum fills both the code and the errnum field; no path is recorded.
Error posix(int errnum, std::string message) {
    return Error(posixDomain, errnum, std::move(message), std::nullopt, errnum);
}

Error posix(int errnum) { return Error::posix(errnum); }

Error posixAt(int errnum, std::string path) { return Error::posix(errnum, std::move(path)); }

namespace {

// What the mount of a drive that no longer answers lost: a FUSE driver serves the drive from a
// process, which may die; a vanished device leaves the kernel's mount without it.
std::string_view leftBehind(int errnum) {
    // Only ENOTCONN gets the driver wording; every other errnum gets the device wording.
    return errnum == ENOTCONN ? "mount is left without its driver" : "mount is left without its device";
}

// namesAMountLeftBehind searches for exactly this text, with "drive" or "card".
std::string stepBack(const std::string& what) { return "(unmount it, then connect the " + what + " again)"; }

}  // namespace

bool saysMountLeftBehind(int errnum) noexcept { return errnum == ENOTCONN || errnum == ENODEV || errnum == ENXIO; }

// Unlisted errnums fall back to the platform description. ENOTCONN gives "the drive’s mount is
// left without its driver, so the drive no longer answers (unmount it, then connect the drive
// again)".
std::string driveReason(int errnum) {
    switch (errnum) {
        case EROFS: return "the destination is read-only";
        case EACCES:
        case EPERM: return "the destination is not writable";
        case ENOENT:
        case ESTALE: return "the destination went away (disconnected or unmounted)";
        case ENOTCONN:
        case ENODEV:
        case ENXIO: return "the drive\u2019s " + std::string(leftBehind(errnum)) + ", so the drive no longer answers " + stepBack("drive");
        case EIO: return "the drive stopped answering (input/output error); check that it is still connected";
        default: return Error::posix(errnum).message();
    }
}

// Requires the POSIX domain, one of the three left-behind errnums and either stepBack phrase, so
// messages from both driveFailure and cardLeftBehind qualify.
bool namesAMountLeftBehind(const Error& error) {
    if (error.domain() != posixDomain || !error.errnum() || !saysMountLeftBehind(*error.errnum())) return false;
    const std::string& said = error.message();
    return said.find(stepBack("drive")) != std::string::npos || said.find(stepBack("card")) != std::string::npos;
}

// ENOENT and ESTALE share one reason; the match looks for ": <reason>." exactly as driveFailure
// ends its sentence.
bool saysDestinationWentAway(const Error& error) {
    if (error.domain() != posixDomain || !error.errnum()) return false;
    switch (*error.errnum()) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
        case ESTALE:
        case ENOTCONN: break;
        default: return false;
    }
    // A missing journal file says ENOENT too: only the drive's own sentence says the drive went.
    return error.message().find(": " + driveReason(*error.errnum()) + ".") != std::string::npos;
}

// The same sentence test for any errnum, including ones whose reason is the platform description.
bool isDriveSentence(const Error& error) {
    if (error.domain() != posixDomain || !error.errnum()) return false;
    return error.message().find(": " + driveReason(*error.errnum()) + ".") != std::string::npos;
}

// EIO counts here as silent, alongside the errnums that mean the drive went away.
bool saysDriveAwayOrSilent(int errnum) noexcept {
    switch (errnum) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
        case ESTALE:
        case ENOTCONN:
        case EIO: return true;
        default: return false;
    }
}

// Adds read-only and permission errnums to the away-or-silent set.
bool leavesDriveUnusable(int errnum) noexcept {
    return errnum == EROFS || errnum == EACCES || errnum == EPERM || saysDriveAwayOrSilent(errnum);
}

// For example, step "Copy", EROFS, file "A001.mov", drive "Card", folder "/media/x" give "Copy
// failed for A001.mov on Card at /media/x: the destination is read-only." with the folder as the
// path.
Error driveFailure(const std::string& step, int errnum, const std::string& file, const std::string& drive,
                   const std::filesystem::path& folder) {
    return Error(posixDomain, errnum,
                 step + " failed for " + file + " on " + drive + " at " + folder.string() + ": " + driveReason(errnum) + ".",
                 folder.string(), errnum);
}

Error unreadableDestination(const std::string& role, int errnum, const std::filesystem::path& folder) {
    // Only left-behind errnums get the drive wording; the rest use the platform description.
    const std::string reason = saysMountLeftBehind(errnum) ? driveReason(errnum) : Error::posix(errnum).message();
    return Error(posixDomain, errnum, "The " + role + " destination at " + folder.string() + " cannot be read: " + reason + ".",
                 folder.string(), errnum);
}

// A non-empty during is appended right after "answering", so it must carry its own leading space.
// Both forms end with the card's stepBack, which namesAMountLeftBehind recognises.
Error cardLeftBehind(int errnum, const std::filesystem::path& root, const std::string& during) {
    const std::string lost(leftBehind(errnum));
    const std::string why = during.empty() ? "The card\u2019s " + lost + ", so the card no longer answers "
                                           : "The card stopped answering" + during + ": its " + lost + " ";
    return Error(posixDomain, errnum, "Could not read camera card at " + root.string() + ". " + why + stepBack("card") + ".",
                 root.string(), errnum);
}

namespace {
// Both fragments begin with the closing quote, so a message matches only after an opening-quoted
// path, which saysTheUserClearsIt also checks.
constexpr std::string_view linkRefused = "\u201D is a symbolic link where a folder belongs; it is not followed.";
constexpr std::string_view fileRefused = "\u201D is a file where a folder belongs.";
}  // namespace

// A link refusal carries ELOOP and a file refusal ENOTDIR, both with the shown path.
Error standsWhereAFolderBelongs(const std::filesystem::path& shown, bool link) {
    const std::string quoted = "\u201C" + shown.string();
    if (link)
        return Error(posixDomain, ELOOP,
                     quoted + std::string(linkRefused) +
                         " Remove the link (or, if the folder was moved to where it leads, move the folder back in "
                         "its place), then resume the offload.",
                     shown.string(), ELOOP);
    return Error(posixDomain, ENOTDIR,
                 quoted + std::string(fileRefused) + " Move or remove that file, then resume the offload.",
                 shown.string(), ENOTDIR);
}

namespace {
constexpr std::string_view goneRefused = " is gone from where this offload made it. Put it back where it was, then "
                                         "resume the offload.";
constexpr std::string_view anotherRefused = "\u201D is not the roll folder this offload made: another folder stands at "
                                            "its path. Move that folder aside and put the roll back where it was, then "
                                            "resume the offload.";
constexpr std::string_view destinationRefused = " is gone from where this offload found it on its drive, which is "
                                                "connected. Put it back where it was, then resume the offload.";
constexpr std::string_view anotherCardRefused = "\u201D holds this offload\u2019s roll of another of its cards, not "
                                                "this card\u2019s: move it back where it belongs and put this "
                                                "card\u2019s roll back at \u201C";
constexpr std::string_view notOurCopy = " not this offload\u2019s copy of ";
constexpr std::string_view takenRefused = ", and Orvane does not replace it. Move that ";
constexpr std::string_view replacedRefused = "\u201D is not the destination folder this offload found: another "
                                             "folder stands at its path on its drive. Move that folder aside and put "
                                             "the destination folder back where it was, then resume the offload.";
constexpr std::string_view startAgain = " If it was removed on purpose, start a new offload of the card instead: it "
                                        "copies the card whole to new roll folders.";
}  // namespace

// One roll, or a shown folder that is the roll itself, gets the singular sentence; otherwise every
// roll inside is listed.
Error rollFolderGone(const std::filesystem::path& roll, const std::filesystem::path& shown,
                     const std::vector<std::filesystem::path>& rolls) {
    const std::string quoted = "\u201C" + shown.string() + "\u201D";
    if (shown == roll || rolls.size() < 2) {
        const std::string what = shown == roll ? "The roll " + quoted
                                               : quoted + ", which holds the roll \u201C" + roll.string() + "\u201D,";
        return Error(posixDomain, ENOENT, what + std::string(goneRefused) + std::string(startAgain), shown.string(),
                     ENOENT);
    }
    // The folder takes every roll of the job inside it along: each of those cards is what to offload again.
    std::string held;
    for (std::size_t n = 0; n < rolls.size(); ++n)
        held += (n == 0 ? "" : n + 1 == rolls.size() ? " and " : ", ") + ("\u201C" + rolls[n].string() + "\u201D");
    return Error(posixDomain, ENOENT,
                 quoted + ", which holds the rolls " + held + "," + std::string(goneRefused) +
                     " If it was removed on purpose, start a new offload of each of those cards instead: it copies "
                     "each card whole to new roll folders.",
                 shown.string(), ENOENT);
}

Error notTheRollMade(const std::filesystem::path& roll) {
    return Error(posixDomain, ENOENT, "\u201C" + roll.string() + std::string(anotherRefused) + std::string(startAgain),
                 roll.string(), ENOENT);
}

Error anotherCardsRoll(const std::filesystem::path& roll) {
    return Error(posixDomain, ENOENT,
                 "The folder at \u201C" + roll.string() + std::string(anotherCardRefused) + roll.string() +
                     "\u201D, then resume the offload.",
                 roll.string(), ENOENT);
}

// With file true: "The file “x” is not this offload’s copy of rel, and Orvane does not replace it.
// Move that file out of the roll, then resume the offload."
Error finalNameTaken(const std::filesystem::path& shown, const std::string& relativePath, bool file) {
    const std::string quoted = "\u201C" + shown.string() + "\u201D";
    const std::string what = file ? "The file " + quoted + " is" : "Another item stands at " + quoted + ": it is";
    return Error(posixDomain, EEXIST,
                 what + std::string(notOurCopy) + relativePath + std::string(takenRefused) + (file ? "file" : "item") +
                     " out of the roll, then resume the offload.",
                 shown.string(), EEXIST);
}

Error destinationFolderGone(const std::filesystem::path& destination, const std::filesystem::path& shown) {
    const std::string quoted = "\u201C" + shown.string() + "\u201D";
    // Names the destination itself, or the ancestor folder that held it.
    const std::string what = shown == destination
                                 ? quoted + ", the destination folder of this offload,"
                                 : quoted + ", which holds this offload\u2019s destination folder \u201C" +
                                       destination.string() + "\u201D,";
    return Error(posixDomain, ENOENT, what + std::string(destinationRefused) + std::string(startAgain), shown.string(),
                 ENOENT);
}

Error notTheDestinationFound(const std::filesystem::path& destination) {
    return Error(posixDomain, ENOENT, "\u201C" + destination.string() + std::string(replacedRefused) + std::string(startAgain),
                 destination.string(), ENOENT);
}

// Recognises each refusal builder's sentence by its fixed fragments; fragments that follow a
// quoted path also require the opening quote at the start.
bool saysTheUserClearsIt(std::string_view sentence) {
    return (sentence.starts_with("\u201C") && (sentence.find(linkRefused) != std::string_view::npos ||
                                                sentence.find(fileRefused) != std::string_view::npos)) ||
           sentence.find(goneRefused) != std::string_view::npos ||
           (sentence.starts_with("\u201C") && (sentence.find(anotherRefused) != std::string_view::npos ||
                                                sentence.find(replacedRefused) != std::string_view::npos)) ||
           sentence.find(destinationRefused) != std::string_view::npos ||
           (sentence.starts_with("The folder at \u201C") && sentence.find(anotherCardRefused) != std::string_view::npos) ||
           (sentence.find(notOurCopy) != std::string_view::npos && sentence.find(takenRefused) != std::string_view::npos);
}

// Only the errnums those builders use are accepted before the text is checked.
bool saysTheUserClearsIt(const Error& error) {
    return error.domain() == posixDomain &&
           (error.errnum() == ELOOP || error.errnum() == ENOTDIR || error.errnum() == ENOENT ||
            error.errnum() == EEXIST) &&
           saysTheUserClearsIt(error.message());
}

Error offload(int code, std::string message) { return Error(offloadDomain, code, std::move(message)); }

// No sentence of their own: the text shown is the platform's standard description.
Error fileReadUnknown(std::string path) {
    return Error(fileDomain, Code::fileReadUnknown, "The file couldn\u2019t be opened.", std::move(path));
}

Error fileReadInvalidFileName(std::string path) { return Error::invalidFileName(std::move(path)); }

Error fileReadInapplicableStringEncoding(std::string path) {
    return Error(fileDomain, Code::fileReadInapplicableStringEncoding,
                 "The file \u201C" + path +
                     "\u201D couldn\u2019t be opened because the text encoding of its contents can\u2019t be determined.",
                 path);
}

// Every occurrence of the raw path is swapped for its printable form; when that form still does
// not appear, it is put in front with trailing dots and spaces dropped: "Permission denied." at
// "/a" becomes "/a: Permission denied.", and an empty message becomes "/a.".
Error naming(const Error& error) {
    std::string sentence = error.message();
    if (const auto& path = error.path(); path && !path->empty()) {
        const std::string shown = OffloadEngine::printable(*path);
        // The raw bytes of a name are never shown beside, or instead of, its printable form.
        if (shown != *path)
            for (std::size_t at = sentence.find(*path); at != std::string::npos; at = sentence.find(*path, at + shown.size()))
                sentence.replace(at, path->size(), shown);
        if (sentence.find(shown) == std::string::npos) {
            std::string_view said = sentence;
            while (!said.empty() && (said.back() == '.' || said.back() == ' ')) said.remove_suffix(1);
            sentence = shown + (said.empty() ? "" : ": " + std::string(said)) + ".";
        }
    }
    // Text that is still not valid UTF-8 goes through XmlText::shown.
    if (!Utf8::isValid(sentence)) sentence = XmlText::shown(sentence);
    // An unchanged sentence returns the original error untouched.
    if (sentence == error.message()) return error;
    return Error(error.domain(), error.code(), sentence, error.path(), error.errnum());
}

namespace {

bool digitsAt(std::string_view text, std::size_t at, std::size_t count) {
    // A run that would pass the end of the text is not digits.
    if (at + count > text.size()) return false;
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(at), text.begin() + static_cast<std::ptrdiff_t>(at + count),
                       [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// "ascmhl/0003_A001_" plus a stamp and "Z.mhl" becomes
// "ascmhl/<generation>_A001_<date>_<time>Z.mhl"; anything not matching the pattern is copied
// unchanged.
std::string withoutRunStamps(std::string_view sentence) {
    // "ascmhl/<generation>_<roll>_<YYYY-MM-DD>_<HHMMSS>Z.mhl": the roll's name may hold digits and
    // underscores of its own, so the stamp is read back from the end and the generation from the folder.
    constexpr std::string_view folder = "ascmhl/";
    constexpr std::string_view ending = "Z.mhl";
    constexpr std::size_t stampLength = 17;  // "2025-06-01_142530"
    std::string out;
    std::size_t from = 0;
    for (std::size_t end = sentence.find(ending); end != std::string_view::npos; end = sentence.find(ending, end + 1)) {
        // Leaves room for the stamp and the underscore before it.
        if (end < stampLength + 1) continue;
        const std::size_t stamp = end - stampLength;
        // Checks the stamp's layout: four digits, '-', two digits, '-', two digits, '_', six
        // digits.
        if (sentence[stamp - 1] != '_' || !digitsAt(sentence, stamp, 4) || sentence[stamp + 4] != '-' ||
            !digitsAt(sentence, stamp + 5, 2) || sentence[stamp + 7] != '-' || !digitsAt(sentence, stamp + 8, 2) ||
            sentence[stamp + 10] != '_' || !digitsAt(sentence, stamp + 11, 6))
            continue;
        const std::size_t opened = sentence.rfind(folder, stamp);
        // A folder found before from belongs to text already copied, so this ending is skipped.
        if (opened == std::string_view::npos || opened < from) continue;
        const std::size_t generation = opened + folder.size();
        std::size_t digits = 0;
        while (digitsAt(sentence, generation + digits, 1)) ++digits;
        // The generation needs at least one digit followed by '_', and must end before the stamp.
        if (digits == 0 || generation + digits >= stamp || sentence[generation + digits] != '_') continue;
        out.append(sentence.substr(from, generation - from));
        out += "<generation>";
        out.append(sentence.substr(generation + digits, stamp - generation - digits));
        out += "<date>_<time>";
        // from stops at the ending, so "Z.mhl" is copied with the text that follows it.
        from = end;
    }
    out.append(sentence.substr(from));
    return out;
}

// Space-separated domain, code, errnum (or "-") and the message without run stamps.
std::string refusalKey(const Error& error) {
    return error.domain() + " " + std::to_string(error.code()) + " " +
           (error.errnum() ? std::to_string(*error.errnum()) : std::string("-")) + " " + withoutRunStamps(error.message());
}

}  // namespace orvane::OffloadErrors
