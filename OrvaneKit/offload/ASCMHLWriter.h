#pragma once

#include "offload/HistoryDigests.h"
#include "platform/core/Date.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

// The ASC MHL v2.0 hash history of a roll folder: "ascmhl/" with one manifest per offload into
// the roll and the chain file "ascmhl_chain.xml" that lists them with their C4 IDs.
namespace orvane::ASCMHLWriter {

// The folder of a root's manifest history.
inline constexpr const char* historyFolderName = "ascmhl";

// One hashed file handed to the writer.
struct Entry {
    std::string relativePath;  // below the roll root, "/"-separated, no leading "/"
    std::int64_t fileSize = 0;
    Date lastModified;
    std::string xxh64;  // 16 lower-case hexadecimal digits
    std::optional<std::string> sha256{};  // carried along, never written
    Date hashedAt;
    // Written with the action "failed" instead of "original": the digest found contradicts the
    // history this roll continues.
    bool failed = false;

    friend bool operator==(const Entry&, const Entry&) = default;
};

// One manifest of the chain.
struct ChainItem {
    std::int64_t sequenceNr = 0;
    std::string path;  // the manifest's file name, no folder
    std::string c4;

    friend bool operator==(const ChainItem&, const ChainItem&) = default;
};

struct WriteHistoryParams {
    std::filesystem::path root;
    // The roll's folder name, which the manifest's file name carries; empty: the root's own.
    std::string rollName{};
    std::vector<Entry> entries;  // any order
    std::string toolVersion;
    std::string process;
};

// Adds one manifest for `entries` to the roll's history and rewrites the chain. Returns the
// manifest's path, then the chain's. Entries inside a top-level "ascmhl" folder (a history that
// came along from the card) are left out. Throws orvane::Error; nothing is written when the
// existing chain is invalid or a text cannot be carried by XML.
std::vector<std::filesystem::path> writeHistory(const WriteHistoryParams& params);

// The result of verifying a roll's history against the files in the roll.
struct VerificationReport {
    std::filesystem::path manifestURL;  // the newest manifest, links resolved
    int verifiedCount = 0;
    // Every path that a readable manifest of the chain lists is checked, in every format that
    // this build computes and a record of the chain carries: it is verified only when its content
    // matches every digest recorded for it, no record says "failed", and the newest record
    // holding it carries such a format. Lists follow the newest manifest's order, then paths that
    // only older manifests list.
    std::vector<std::string> mismatchedPaths;  // listed, present, digest differs or a record failed
    // Listed but absent: files, then the folders a history lists (other tools list every one)
    // that are not folders in the roll.
    std::vector<std::string> missingPaths;
    // Listed and present, but the newest record holding it carries no digest this build computes.
    std::vector<std::string> unverifiablePaths;
    // Every listed path that a record gives an xxh64 to: its newest (the newest that did not fail), lower case.
    std::map<std::string, std::string> expectedHashes;
    // Every listed path to each computable format's newest digest (the newest that did not fail),
    // as compared: hexadecimal lower case, C4 IDs as written.
    std::map<std::string, std::map<HashFormat, std::string>> expectedDigests;
    // Every manifest of the chain readable and matching its C4 ID, and every nested history readable.
    bool chainIntact = true;
    // Files below the root that no manifest of the chain lists, in manifest order (Unicode
    // scalar order); the history folder, hidden offload staging and system litter are not counted.
    std::vector<std::string> extraPaths;

    friend bool operator==(const VerificationReport&, const VerificationReport&) = default;
};

// Proves the chain's manifests intact and re-hashes, past the cache, every file the chain lists.
// Files under a nested history are checked against it too, in every format it records; listed
// there they are not extra.
// Throws orvane::Error: no chain (code 1), an unusable receipt, a chain that lists one manifest
// twice or a path that leaves the roll (code 2), a history folder that is not a real folder, or
// the reading error of the chain, the newest manifest or a listed file.
VerificationReport verifyHistory(const std::filesystem::path& root);

// What the histories in a folder record for one path, in every hash format of ASC MHL v2.0.
struct RecordedHashes {
    // Texts as compared: hexadecimal ones lower-cased, C4 IDs as written; failed records' included.
    std::map<HashFormat, std::set<std::string>> digests;
    bool failed = false;  // a record says "failed"
    std::string path{};   // as the first manifest read that lists it spells it

    friend bool operator==(const RecordedHashes&, const RecordedHashes&) = default;
};
// A history file that cannot be read or checked: its evidence is unknown, never absent.
struct UnusableHistory {
    std::string file;  // relative to the folder, "/"-separated: "ascmhl/ascmhl_chain.xml"
    std::string reason;

    friend bool operator==(const UnusableHistory&, const UnusableHistory&) = default;
};
struct HistoryEvidence {
    // By the composed form of each path relative to the folder; the folder's own history and the
    // nested histories of its sub-folders together.
    std::map<std::string, RecordedHashes> files;
    // The folders they list, by composed form, to the path as first read.
    std::map<std::string, std::string> folders{};
    std::vector<UnusableHistory> unusable;

    // Whether content with the digests `computed` (lower-case hexadecimal, C4 IDs) contradicts
    // what is recorded for `relativePath`: a failed record, or a recorded digest of a format that
    // differs from the computed one or that `computed` lacks. Unrecorded paths contradict nothing.
    bool contradicts(const std::string& relativePath, const std::map<HashFormat, std::string>& computed) const;
    // The formats recorded for a path; empty when none.
    std::set<HashFormat> formatsOf(const std::string& relativePath) const;
};
// Reads the history of `root` and every nested history below it (a sub-folder with an "ascmhl"
// folder of its own), each manifest proved by its chain's C4 ID. Never fails: what cannot be
// read or checked is listed in `unusable`.
HistoryEvidence historyEvidence(const std::filesystem::path& root);
// The same with the nested history folders already known (as nestedHistoryFolders gives them).
HistoryEvidence historyEvidence(const std::filesystem::path& root, const std::vector<std::string>& nestedFolders);

// The folders below `root` that hold a nested history, relative, "/"-separated, in path order.
std::vector<std::string> nestedHistoryFolders(const std::filesystem::path& root);

// Calls `visit` with each real folder below `root` (links are not followed), relative and
// "/"-separated, in walk order; offload staging, job markers and system litter are passed over with
// all they hold, and so is what lies below a folder for which `visit` answers false. Returns the
// error that ended the walk early, if any (folders that cannot be listed are passed over).
std::error_code forEachRollFolder(const std::filesystem::path& root,
                                  const std::function<bool(const std::string& relative)>& visit);

// The file `relativePath` names inside `base`, symbolic links resolved; throws code 2 when the
// path is empty, absolute, has a ".." component or resolves to `base` itself or outside it.
std::filesystem::path containedFile(std::string_view relativePath, const std::filesystem::path& base);

// Building blocks of writeHistory and verifyHistory.

struct ManifestParams {
    const std::vector<Entry>& entries;  // already in their final order
    Date createdAt;
    std::string_view toolVersion;
    std::string_view process;
    std::string_view hostName;
    std::string_view loginName;
};
std::string buildManifestXML(const ManifestParams& params);
// Sorts the items by sequence number.
std::string buildChainXML(std::vector<ChainItem> items);
// The roll's name as used in manifest file names.
std::string sanitizedRootName(std::string_view name);
// The file name of a roll's manifest, "0001_A001_2025-06-01_142530Z.mhl", as writeHistory names it.
std::string manifestFileName(std::int64_t sequenceNr, std::string_view rollName, Date createdAt);
// "2025-06-01T14:25:30Z"; "2025-06-01_142530".
std::string isoText(Date date);
std::string fileStampText(Date date);

// The chain file's entries in document order; empty when there is no file.
std::vector<ChainItem> parseChain(const std::filesystem::path& chainFile);
std::vector<ChainItem> parseChainText(std::string_view text);
// One file of a manifest. Directory hashes are not read.
struct ManifestRecord {
    std::string path;
    std::string xxh64;  // as written
    bool failed = false;  // the xxh64 element's action is "failed"

    friend bool operator==(const ManifestRecord&, const ManifestRecord&) = default;
};
std::vector<ManifestRecord> parseManifestRecords(std::string_view text);
// The (path, xxh64 as written) pairs of a manifest, in document order.
std::vector<std::pair<std::string, std::string>> parseManifestHashes(std::string_view text);

}  // namespace orvane::ASCMHLWriter
