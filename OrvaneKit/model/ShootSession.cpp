/*
 * Implements ShootSession's clip summaries and three edits to a card's verdict. The summaries walk
 * the clips and split them on isGarbage. Each edit first finds the verdict whose primary or backup
 * roll folder resolves to the given root. It then changes that verdict and the matching clips'
 * verified flags, joining root with each clip's relative card path and comparing card paths in NFC
 * form. Each edit leaves the matched verdict unsafe, and two of them also clear
 * safeToFormatVerified.
 */
#include "model/ShootSession.h"

#include <filesystem>

#include "platform/core/Lowercase.h"
#include "platform/core/Unicode.h"

namespace orvane {

namespace {

namespace fs = std::filesystem;

// lexically_normal keeps a trailing separator ("/a/b/" stays "/a/b/"), so it is trimmed to make
// keys compare equal; a lone "/" is kept.
std::string withoutTrailingSeparator(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// "." and ".." removed, nothing resolved.
std::optional<std::string> standardizedKey(const std::string& path) {
    // Always has a value for a text; the optional matches the Url overload, which has none when
    // the URL has no path.
    return withoutTrailingSeparator(fs::path(path).lexically_normal().string());
}

std::optional<std::string> standardizedKey(const Url& url) {
    const auto path = url.path();
    if (!path) return std::nullopt;
    return standardizedKey(*path);
}

// Symbolic links resolved as far as the path exists, then standardized.
std::optional<std::string> resolvedKey(const std::string& path) {
    std::error_code ec;
    // The part of the path that exists has its links resolved; if that fails, the path as given is
    // still normalized, so a key is always produced.
    fs::path resolved = fs::weakly_canonical(fs::path(path), ec);
    if (ec) resolved = fs::path(path);
    return withoutTrailingSeparator(resolved.lexically_normal().string());
}

std::optional<std::string> resolvedKey(const Url& url) {
    const auto path = url.path();
    if (!path) return std::nullopt;
    return resolvedKey(*path);
}

// A doubled separator from a root ending in "/" is collapsed later by lexically_normal in both key
// functions.
std::string appendingRelative(const std::string& root, const std::string& relative) { return root + "/" + relative; }

struct VerdictMatch {
    // Points into cardVerifications, so it is valid only until that vector is resized or replaced.
    CardVerification* verdict = nullptr;
    bool primarySide = true;
};

// Verdicts are checked in offload order, primary before backup; the first match wins. Returns an
// empty match when root has no path or there are no verdicts.
VerdictMatch findVerdict(std::optional<std::vector<CardVerification>>& verdicts, const Url& root) {
    const auto key = resolvedKey(root);
    if (!key || !verdicts) return {};
    for (auto& v : *verdicts) {
        if (resolvedKey(v.primary) == key) return {&v, true};
        if (v.backup && resolvedKey(*v.backup) == key) return {&v, false};
    }
    return {};
}

}  // namespace

ShootSession ShootSession::untitled() {
    return ShootSession{.id = Uuid::random(), .name = "Untitled Shoot", .createdAt = Date::now()};
}

std::vector<VideoClip> ShootSession::keptClips() const {
    std::vector<VideoClip> out;
    for (const auto& c : clips)
        if (!c.isGarbage()) out.push_back(c);
    return out;
}

std::vector<VideoClip> ShootSession::garbageClips() const {
    std::vector<VideoClip> out;
    for (const auto& c : clips)
        if (c.isGarbage()) out.push_back(c);
    return out;
}

double ShootSession::totalDuration() const noexcept {
    double total = 0;
    for (const auto& c : clips) total += c.duration;
    return total;
}

double ShootSession::cleanDuration() const noexcept {
    double total = 0;
    for (const auto& c : clips)
        if (!c.isGarbage()) total += c.cleanDuration();
    return total;
}

// For example, total 120 and clean 90 give 30; a negative difference is reported as 0.
double ShootSession::timeSavedByCulling() const noexcept {
    const double saved = totalDuration() - cleanDuration();
    return saved >= 0 ? saved : 0;
}

bool ShootSession::invalidateCopy(const Url& root, const std::optional<std::set<std::string>>& damaged,
                                  const std::string& reason) {
    const VerdictMatch match = findVerdict(cardVerifications, root);
    if (match.verdict == nullptr) return false;
    // primarySide is false only when the backup matched, so backup holds a value here.
    const Url rollRoot = match.primarySide ? match.verdict->primary : *match.verdict->backup;
    match.verdict->safe = false;
    match.verdict->reason = reason;
    // The verdict is changed before the path check, so a root without a path still returns true
    // with every clip left untouched.
    safeToFormatVerified = false;

    // Relative card paths are texts: canonically equivalent spellings name the same file.
    std::optional<std::set<std::string>> selected;
    if (damaged) {
        selected.emplace();
        for (const auto& p : *damaged) selected->insert(Unicode::nfc(p));
    }
    const auto rollPath = rollRoot.path();
    if (!rollPath) return true;
    for (auto& clip : clips) {
        if (selected && !selected->contains(Unicode::nfc(clip.relativeCardPath))) continue;
        // This compares lexically, without resolving links. Either copy URL that equals the
        // candidate loses verification, whichever side root matched.
        const auto candidate = standardizedKey(appendingRelative(*rollPath, clip.relativeCardPath));
        if (clip.primaryCopyURL && standardizedKey(*clip.primaryCopyURL) == candidate) clip.primaryVerified = false;
        if (clip.backupCopyURL && standardizedKey(*clip.backupCopyURL) == candidate) clip.backupVerified = false;
    }
    return true;
}

bool ShootSession::rewordWithdrawal(const Url& root, const std::function<bool(std::string_view)>& replaces,
                                    const std::string& reason) {
    const VerdictMatch match = findVerdict(cardVerifications, root);
    // The edit applies only to an unsafe verdict whose current text differs and is accepted by
    // replaces.
    if (match.verdict == nullptr || match.verdict->safe || match.verdict->reason == reason ||
        !replaces(match.verdict->reason))
        return false;
    match.verdict->reason = reason;
    return true;
}

bool ShootSession::recordRepairedRoll(const Url& root, const std::map<std::string, std::string>& hashes) {
    const VerdictMatch match = findVerdict(cardVerifications, root);
    if (match.verdict == nullptr) return false;

    std::map<std::string, std::string> byPath;
    // If two paths have the same NFC form, emplace keeps the first in map order.
    for (const auto& [path, digest] : hashes) byPath.emplace(Unicode::nfc(path), digest);
    const auto rootPath = root.path();
    for (auto& clip : clips) {
        if (!rootPath) break;
        const auto found = byPath.find(Unicode::nfc(clip.relativeCardPath));
        if (found == byPath.end() || !clip.xxHash64) continue;
        // Only the clip's digest is lower-cased, so the digests in hashes must already be lower
        // case. Clips without a hash are skipped.
        if (found->second != Ascii::lowercased(*clip.xxHash64)) continue;
        const auto candidate = resolvedKey(appendingRelative(*rootPath, clip.relativeCardPath));
        // Only the copy on the side that root matched is verified again.
        if (match.primarySide) {
            if (clip.primaryCopyURL && resolvedKey(*clip.primaryCopyURL) == candidate) clip.primaryVerified = true;
        } else {
            if (clip.backupCopyURL && resolvedKey(*clip.backupCopyURL) == candidate) clip.backupVerified = true;
        }
    }
    // A repair never restores format safety by itself.
    match.verdict->safe = false;
    match.verdict->reason = "Repaired roll verified. Format safety requires verification of both independent copies.";
    safeToFormatVerified = false;
    return true;
}

}  // namespace orvane
