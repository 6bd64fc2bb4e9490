// A destination drive unmounted (lazily, as a pulled USB drive leaves it) just before each
// state-changing system call in turn: over a two-card journaled run, then over the resume of a run
// that was stopped in its first card. Root only: the drives are ext4 images on loop devices.
//
// After each case the drive is mounted again and the job is resumed until nothing is listed. Counted:
//   made under the mount point   anything on the disk under the empty mount point
//   complete, copy missing        a run or resume that said complete while the recorded drive lacks a copy
//   marker left, no job           a marker or staging folder left in a roll while no job is listed
//   damaged, rolls intact         a job listed as damaged whose rolls hold every file of their cards
// Each must be 0. Also told: how each case ended, and whether every roll was whole at the end.
//
// Usage: DestinationLossSweep [work folder (default /tmp/orvane-sweep)] [seconds for all four sweeps (default 1200)]
#include "offload/CardInventory.h"
#include "offload/CardOffload.h"
#include "offload/OffloadErrors.h"
#include "offload/OffloadJob.h"
#include "platform/core/Error.h"
#include "platform/fs/FileHandle.h"
#include "platform/fs/FileSystem.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace orvane;
namespace fs = std::filesystem;
namespace Engine = orvane::OffloadEngine;

namespace {

fs::path work;

struct Drive {
    std::string name;
    fs::path image;
    std::string device;
    fs::path mountPoint;
};
Drive primary, backup;
std::vector<fs::path> cards;
fs::path storage;

std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        ::pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

bool mounted(const Drive& drive) {
    return run("findmnt -n -o SOURCE --mountpoint '" + drive.mountPoint.string() + "'") == drive.device;
}

void mount(const Drive& drive) {
    if (mounted(drive)) return;
    if (::mount(drive.device.c_str(), drive.mountPoint.c_str(), "ext4", 0, nullptr) != 0) {
        std::perror(("mount " + drive.device).c_str());
        std::exit(2);
    }
}

void unmountLazily(const Drive& drive) { (void)::umount2(drive.mountPoint.c_str(), MNT_DETACH); }

void makeDrive(Drive& drive, const std::string& name) {
    drive.name = name;
    drive.image = work / (name + ".img");
    drive.mountPoint = work / name;
    fs::create_directories(drive.mountPoint);
    {
        std::ofstream(drive.image).close();
        fs::resize_file(drive.image, 96 << 20);
    }
    run("mkfs.ext4 -q -F '" + drive.image.string() + "' 2>&1");
    drive.device = run("losetup -f --show '" + drive.image.string() + "'");
    if (drive.device.empty()) {
        std::fprintf(stderr, "no loop device\n");
        std::exit(2);
    }
    mount(drive);
}

void writeRandom(const fs::path& path, std::size_t size, unsigned seed) {
    fs::create_directories(path.parent_path());
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (auto& b : bytes) b = static_cast<char>(random());
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// --- The seam: counts state-changing calls and unmounts the chosen drive before the n-th ---------

std::atomic<long> callsMade{0};
long unmountBefore = 0;
const Drive* target = nullptr;

void beforeCall() {
    if (++callsMade == unmountBefore && target) unmountLazily(*target);
}
const FileSystem::SysCalls& kernel() { return FileSystem::defaultSysCalls(); }

void watch() {
    auto& calls = FileSystem::sysCalls();
    calls.open = [](const char* path, int flags, mode_t mode) {
        if (flags & O_CREAT) beforeCall();
        return kernel().open(path, flags, mode);
    };
    calls.mkdir = [](const char* path, mode_t mode) { return beforeCall(), kernel().mkdir(path, mode); };
    calls.mkdirat = [](int at, const char* path, mode_t mode) { return beforeCall(), kernel().mkdirat(at, path, mode); };
    calls.rmdir = [](const char* path) { return beforeCall(), kernel().rmdir(path); };
    calls.unlink = [](const char* path) { return beforeCall(), kernel().unlink(path); };
    calls.unlinkat = [](int at, const char* path, int flags) { return beforeCall(), kernel().unlinkat(at, path, flags); };
    calls.rename = [](const char* from, const char* to) { return beforeCall(), kernel().rename(from, to); };
    calls.renameNoReplace = [](const char* from, const char* to) { return beforeCall(), kernel().renameNoReplace(from, to); };
    calls.link = [](const char* from, const char* to) { return beforeCall(), kernel().link(from, to); };
    callsMade = 0;
}
void unwatch() { FileSystem::sysCalls() = FileSystem::defaultSysCalls(); }

// --- The run and its checks ---------------------------------------------------------------------

enum class Ending { complete, failed, cancelled };

// Every card, then the finish, as the ingest run does. `stopInFirstCard`: cancelled once the first
// clip of the first card has landed.
Ending offload(const OffloadJob& job, bool stopInFirstCard = false, std::string* said = nullptr) {
    try {
        FileHandle lock = job.acquire();
        for (std::size_t n = 0; n < cards.size(); ++n) {
            std::size_t videos = 0;
            Engine::OffloadCardParams p{.cardRoot = cards[n],
                                        .cardName = cards[n].filename().string(),
                                        .shootName = "Day 1",
                                        .primaryDestination = primary.mountPoint,
                                        .backupDestination = backup.mountPoint,
                                        .job = job};
            p.onVideoReady = [&](const Engine::CopiedFileRecord&) { ++videos; };
            if (stopInFirstCard && n == 0) p.isCancelled = [&] { return videos >= 1; };
            (void)Engine::offloadCard(p);
        }
        job.finish();
        return Ending::complete;
    } catch (const Cancelled&) {
        return Ending::cancelled;
    } catch (const std::exception& error) {
        if (said) *said = error.what();
        return Ending::failed;
    }
}

fs::path rollOf(const Drive& drive, const fs::path& card) { return drive.mountPoint / "Day 1" / card.filename(); }

// Every file of the card in the roll, byte for byte, and its history.
bool rollWhole(const Drive& drive, const fs::path& card) {
    const fs::path roll = rollOf(drive, card);
    for (const auto& entry : Engine::scanCard(card)) {
        std::error_code failure;
        if (!fs::is_regular_file(roll / entry.relativePath, failure)) return false;
        if (contents(roll / entry.relativePath) != contents(entry.sourceURL)) return false;
    }
    return fs::is_regular_file(roll / "ascmhl" / "ascmhl_chain.xml");
}

bool everyRollWhole() {
    for (const auto& card : cards)
        for (const Drive* drive : {&primary, &backup})
            if (!rollWhole(*drive, card)) return false;
    return true;
}

bool holdsLeftovers() {
    for (const Drive* drive : {&primary, &backup}) {
        std::error_code failure;
        for (fs::recursive_directory_iterator it(drive->mountPoint, failure), end; !failure && it != end;
             it.increment(failure))
            if (it->path().filename().string().starts_with(".orvane-")) return true;
    }
    return false;
}

void clearDrives() {
    for (const Drive* drive : {&primary, &backup}) {
        mount(*drive);
        for (const auto& item : fs::directory_iterator(drive->mountPoint))
            if (item.path().filename() != "lost+found") fs::remove_all(item.path());
    }
    fs::remove_all(storage);
}

struct Counts {
    int cases = 0;
    int madeUnderMountPoint = 0;
    int completeWithCopyMissing = 0;
    int markerWithoutJob = 0;
    int damagedWithIntactRolls = 0;
    int listedDamaged = 0;
    int completeAnyway = 0;  // the drive went where nothing was left to do on it
    int failedWentAway = 0;
    int failedOtherwise = 0;
    int wholeAtTheEnd = 0;
    std::map<std::string, int> otherSentences;
};

// One case: the run (or resume) with the drive unmounted before call `n`, then the checks.
// False once `n` is past the last call of the run.
bool trial(bool resume, const Drive& drive, long n, Counts& counts) {
    clearDrives();
    const OffloadJob job = OffloadJob::create({.name = "Day 1",
                                               .cards = cards,
                                               .primary = primary.mountPoint,
                                               .backup = backup.mountPoint,
                                               .storage = storage});
    if (resume && offload(job, true) != Ending::cancelled) {
        std::fprintf(stderr, "the first run was not stopped\n");
        std::exit(2);
    }
    target = &drive;
    unmountBefore = n;
    watch();
    std::string said;
    const Ending ending = offload(job, false, &said);
    unwatch();
    const long made = callsMade;
    target = nullptr;
    const bool reached = made >= n;
    if (!reached) return false;
    ++counts.cases;

    // What lies on the disk under the mount point, while the drive is away.
    const bool wasUnmounted = !mounted(drive);
    if (wasUnmounted) {
        std::error_code failure;
        bool empty = fs::is_empty(drive.mountPoint, failure);
        if (!empty) ++counts.madeUnderMountPoint;
        if (!empty) fs::remove_all(drive.mountPoint / "Day 1");  // not to be hidden by the mount
    }
    mount(drive);

    if (ending == Ending::complete) {
        ++counts.completeAnyway;
        if (!everyRollWhole()) ++counts.completeWithCopyMissing;
    } else if (ending == Ending::failed) {
        if (said.find("the destination went away") != std::string::npos)
            ++counts.failedWentAway;
        else {
            ++counts.failedOtherwise;
            ++counts.otherSentences[said];
        }
    }

    // The drive is back: what is listed, resumed until nothing is.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const auto found = OffloadJob::survey(storage);
        if (!found.damaged.empty()) {
            ++counts.listedDamaged;
            ++counts.otherSentences["listed damaged: " + found.damaged.front().sentence];
            if (everyRollWhole()) ++counts.damagedWithIntactRolls;
            break;
        }
        if (found.jobs.empty()) {
            if (holdsLeftovers()) ++counts.markerWithoutJob;
            break;
        }
        const Ending again = offload(found.jobs.front());
        if (again == Ending::complete && !everyRollWhole()) ++counts.completeWithCopyMissing;
    }
    if (everyRollWhole() && OffloadJob::survey(storage).jobs.empty() && !holdsLeftovers()) ++counts.wholeAtTheEnd;
    return true;
}

void report(const char* title, const Counts& c) {
    std::printf("%s: %d cases\n", title, c.cases);
    std::printf("  made under an empty mount point       %d\n", c.madeUnderMountPoint);
    std::printf("  complete while a copy is missing       %d\n", c.completeWithCopyMissing);
    std::printf("  marker or staging left, no job listed  %d\n", c.markerWithoutJob);
    std::printf("  listed damaged, rolls intact           %d\n", c.damagedWithIntactRolls);
    std::printf("  listed damaged at all                  %d\n", c.listedDamaged);
    std::printf("  ended: complete %d, failed saying the destination went away %d, failed otherwise %d\n",
                c.completeAnyway, c.failedWentAway, c.failedOtherwise);
    std::printf("  every roll whole, nothing listed, no marker after the drive came back: %d of %d\n",
                c.wholeAtTheEnd, c.cases);
    for (const auto& [sentence, times] : c.otherSentences) std::printf("    %dx %s\n", times, sentence.c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (::geteuid() != 0) {
        std::fprintf(stderr, "DestinationLossSweep needs root (loop devices and mounts)\n");
        return 2;
    }
    work = argc > 1 ? fs::path(argv[1]) : fs::path("/tmp/orvane-sweep");
    // Each of the four sweeps gets a quarter of the time.
    const auto share = std::chrono::seconds(argc > 2 ? std::atol(argv[2]) : 1200) / 4;
    fs::create_directories(work);
    makeDrive(primary, "P");
    makeDrive(backup, "B");
    storage = work / "Interrupted Offloads";
    // Two cards, each with a big clip copied on its own and small files copied as a group.
    for (const char* name : {"A001", "A002"}) {
        const fs::path card = work / "cards" / name;
        fs::remove_all(card);
        writeRandom(card / "CLIP" / (std::string(name) + "C001.MOV"), 3 << 19, 1);
        writeRandom(card / "CLIP" / (std::string(name) + "C002.MOV"), 200000, 2);
        writeRandom(card / "SOUND.WAV", 40000, 3);
        cards.push_back(card);
    }

    for (const bool resume : {false, true}) {
        for (const Drive* drive : {&primary, &backup}) {
            const auto deadline = std::chrono::steady_clock::now() + share;
            bool timedOut = false;
            Counts counts;
            for (long n = 1; !timedOut; ++n) {
                if (!trial(resume, *drive, n, counts)) break;
                timedOut = std::chrono::steady_clock::now() > deadline;
            }
            const std::string title = std::string(resume ? "resume" : "two-card run") + ", " + drive->name +
                                      (drive == &primary ? " (primary)" : " (backup)") + " unmounted" +
                                      (timedOut ? " [stopped at the time limit]" : "");
            report(title.c_str(), counts);
        }
    }

    for (const Drive* drive : {&primary, &backup}) {
        unmountLazily(*drive);
        run("losetup -d " + drive->device);
    }
    fs::remove_all(work);
    return 0;
}
