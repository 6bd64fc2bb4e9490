/*
 * Holds the helpers shared by the workflow checks and the suite entry that runs them. The entry
 * builds the card, primary and mirror folders, writes three takes whose contents are "take" plus
 * the letter, and then runs the steps in a fixed order through one State; each step reads what the
 * one before left there. Catalog recovery and the undo checks run on the reporter's main loop. The
 * undo results are gathered there and reported afterwards.
 */
#include "platform/fs/FileContents.h"
#include "selftest/SelfTestSuites.h"
#include "selftest/WorkflowSuite.h"

#include "offload/OffloadErrors.h"
#include "platform/fs/FileHandle.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::selftest {

namespace workflow {

// lstat names a symlink itself, not its target; the device and inode pair stays the same only
// while the same file is kept, so a replaced file shows up as a new number.
FileNumber fileNumber(const fs::path& file) {
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0) throw OffloadErrors::posixAt(errno, file.string());
    return FileNumber{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// Creates or truncates the file, then loops until every byte is written, because write may store
// fewer bytes than asked or be interrupted.
void writePlain(const fs::path& file, std::string_view bytes) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw OffloadErrors::posixAt(errno, file.string());
    FileHandle handle(fd);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw OffloadErrors::posixAt(errno, file.string());
        done += static_cast<std::size_t>(n);
    }
    // Close is checked on its own because a write error can first show up when the file is closed.
    if (const int error = handle.close(); error != 0) throw OffloadErrors::posixAt(error, file.string());
}

// Every failed precondition in the steps ends the suite with this sentence as an error.
void fail(const std::string& sentence) { throw Error::failure(sentence); }

}  // namespace workflow

// The Jobs folder is not created here; only its path is set for the job journal.
void workflowSuite(Reporter& reporter, const std::filesystem::path& folder) {
    using namespace workflow;
    State state;
    state.root = folder;
    state.card = folder / "Card";
    state.primary = folder / "Primary";
    state.mirror = folder / "Mirror";
    state.jobs = folder / "Jobs";
    for (const fs::path& made : {state.card, state.primary, state.mirror}) {
        // create_directories reports an existing file of that name as an error, not as done.
        fs::create_directories(made);
    }
    // Each take holds a different short text, so a copy from the wrong source is seen by its
    // contents.
    for (const char* letter : {"A", "B", "C"}) {
        FileSystem::writeNewFile(state.card / (std::string(letter) + ".mov"), std::string("take") + letter);
    }

    // Runs before any offload, since it expects the primary and mirror folders to still be empty.
    verifyStaging(state, reporter);
    // Runs on the main loop; these checks use only the folder and the reporter, not the shared
    // state.
    reporter.onMainLoop([&] { verifyCatalogRecovery(folder, reporter); });
    interruptedOffload(state, reporter);
    resumedOffload(state, reporter);
    repairAndRelink(state, reporter);
    deferredAnalysis(state, reporter);
    exports(state, reporter);
    backupAndRestore(state, reporter);
    presets(state, reporter);
    keepAwake(reporter);
    // Filled on the main loop and reported only after that call returns, so the sentences stay in
    // the order checkUndo gave them.
    std::vector<std::pair<std::string, bool>> undone;
    reporter.onMainLoop(
        [&] { undone = checkUndo(*state.secondCatalog, reporter.mainLoop(), state.edited, state.clipIndex); });
    for (const auto& [sentence, ok] : undone) reporter.check(sentence, ok);
}

}  // namespace orvane::selftest
