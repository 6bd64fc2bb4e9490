#pragma once

#include "platform/fs/FileContents.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::FileSystem {

// A file or folder written under a hidden name beside where it belongs, ".<name>.<UUID>.tmp", and
// renamed into place once whole, so that the final name never shows anything half-made. Whatever
// stands at the staging name when the scope ends is removed unless it was committed.
// A target's name longer than the UUID form alone is left out, ".<UUID>.tmp": the staging name is
// then shorter than the target's, so that a drive that holds the target's name holds it (it is
// never longer than 84 bytes or the target's name), as ASC MHL history files named from long roll
// names need.
class StagingFile {
public:
    enum class Kind { file, folder };
    struct Options {
        Kind kind = Kind::file;
        // The target's extension repeated at the end, for writers that pick their format by name.
        bool keepExtension = false;
    };

    // Only picks the name: nothing is created.
    explicit StagingFile(std::filesystem::path target);
    StagingFile(std::filesystem::path target, Options options);
    ~StagingFile();
    StagingFile(const StagingFile&) = delete;
    StagingFile& operator=(const StagingFile&) = delete;

    // Whether a file name is one this picks, for scans that pass over what a stopped write left.
    static bool isStagingName(std::string_view name) noexcept;
    // The staging name ".<fileName>.<UUID>.tmp", whatever its length, that targetOf() reads back
    // (a StagingFile of a long name picks the shorter ".<UUID>.tmp").
    static std::string nameFor(std::string_view fileName);
    // The name a StagingFile of this target picks: nameFor(), or ".<UUID>.tmp" where the target's
    // own name is longer, so that the staging name is never longer than the target's.
    static std::string shortNameFor(std::string_view fileName);
    // Whether shortNameFor() stages this target as ".<UUID>.tmp", a name targetOf() cannot read back.
    static bool stagesUnnamed(std::string_view fileName) noexcept;
    // The file name a name that nameFor() picked stands for; nothing for any other name.
    static std::optional<std::string> targetOf(std::string_view name);

    const std::filesystem::path& path() const noexcept { return path_; }
    const std::filesystem::path& target() const noexcept { return target_; }

    // Flushes the staged file's data and metadata to the medium. Returns 0 or errno.
    [[nodiscard]] int flushContents() const;
    // Renames the staged entry to the target (Existing::fail: only where nothing is yet, else
    // EEXIST) and from then on leaves it alone. Returns 0 or errno.
    [[nodiscard]] int commit(Existing existing = Existing::replace) { return commit(target_, existing); }
    // The same to another name in any folder on the same file system.
    [[nodiscard]] int commit(const std::filesystem::path& target, Existing existing);
    // Flushes the target's folder, so that the committed name survives a power cut. Returns 0 or errno.
    [[nodiscard]] int flushFolder() const;

private:
    std::filesystem::path target_;
    std::filesystem::path path_;
    Kind kind_;
    bool committed_ = false;
};

}  // namespace orvane::FileSystem
