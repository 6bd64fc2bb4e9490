// Saves that damage in the write-ahead log would cost at the next open: told, and the log kept aside.
#include <cerrno>
#include <fstream>
#include <set>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "catalog/CatalogFixtures.h"
#include "catalog/CatalogHolder.h"
#include "catalog/CatalogLog.h"
#include "catalog/ShootCatalog.h"
#include "support/SysCallSeam.h"
#include "support/ThrownError.h"

using namespace orvane;
using namespace orvane::testing;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t logHeaderSize = 32;
constexpr std::size_t logFrameSize = 4096 + 24;

std::uint32_t frameWord(const std::string& log, std::size_t frame, std::size_t offset) {
    const auto* p = reinterpret_cast<const unsigned char*>(log.data() + logHeaderSize + frame * logFrameSize + offset);
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

void flip(std::string& bytes, std::size_t at) {
    for (std::size_t i = at; i < at + 8; ++i) bytes[i] = static_cast<char>(~bytes[i]);
}

// Two shoots saved while another program keeps the catalog open, so that their commits stay in the log,
// as after a session that found the file damaged; `damage` edits the log before that program's own commit.
struct LoggedSaves {
    TempFolder folder;
    fs::path file = folder / "Catalog.sqlite";
    fs::path log = file.string() + "-wal";
    ShootSession first = catalogShoot("Day 1", {catalogClip("A1_C001.mov")}, 1.7e9);
    ShootSession second = catalogShoot("Day 2", {catalogClip("A2_C001.mov"), catalogClip("B2_C002.mov")}, 1.7e9 + 86400);
    std::size_t framesBeforeFirst = 0, framesAfterFirst = 0;

    explicit LoggedSaves(const std::function<void(LoggedSaves&)>& damage = {}) {
        { ShootCatalog created(file); }
        RawDatabase other(file);
        other.keepWalOnClose();
        (void)other.value("SELECT count(*) FROM shoots");
        {
            ShootCatalog catalog(file);
            framesBeforeFirst = frames();
            catalog.save(first);
            framesAfterFirst = frames();
            catalog.save(second);
            if (damage) damage(*this);
            other.exec("PRAGMA user_version = 3");
        }
    }
    std::size_t frames() const {
        const std::size_t size = fileBytes(log).size();
        return size < logHeaderSize ? 0 : (size - logHeaderSize) / logFrameSize;
    }
    std::vector<fs::path> copies() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(folder.path()))
            if (entry.path().filename().string().rfind("Catalog.sqlite-wal kept ", 0) == 0) found.push_back(entry.path());
        return found;
    }
};

// A frame in the middle of the first save.
void damageFirstSave(LoggedSaves& s) {
    std::string bytes = fileBytes(s.log);
    const std::size_t frame = (s.framesBeforeFirst + s.framesAfterFirst) / 2;
    flip(bytes, logHeaderSize + frame * logFrameSize + 24 + 1000);
    putFileBytes(s.log, bytes);
}

std::string lostSavesSentence(const fs::path& catalog, const fs::path& copy) {
    return "The catalog file “" + catalog.string() +
           "” lost its last saves to damage in its write-ahead log: shoots saved last may be missing or older than "
           "saved. A copy of the log was kept as “" +
           copy.string() + "”. Save those shoots again, or restore them from a catalog backup.";
}

const std::string secondNameLead = "” has another name on its drive (a hard link), and saves made through one name are "
                                   "lost or damage the file through the other; it was left as it is. ";

// The refusal of a file with a second name opened as `opened`, whose file (where a link leads) is `file`:
// with saves in the log beside that name, or none there.
std::string refusalKeepingThisName(const fs::path& opened, const fs::path& file) {
    const std::string name = file.filename().string();
    return "The catalog file “" + opened.string() + secondNameLead + "Its last saves wait in the log “" + name +
           "-wal” beside “" + file.string() + "”: keep that name and remove the other, or copy “" + name +
           "” together with “" + name + "-wal” into another folder and open the copy there.";
}
std::string refusalWhileInUse(const fs::path& opened) {
    return "The catalog file “" + opened.string() + secondNameLead +
           "It is in use by another program: close it, then open the catalog again to be told which name to keep.";
}
std::string refusalKeepingTheOtherName(const fs::path& opened, const fs::path& file) {
    return "The catalog file “" + opened.string() + secondNameLead + "No saves wait in a log beside “" + file.string() +
           "”: keep the other name if its log (that name followed by “-wal”) lies beside it, and remove “" +
           file.string() +
           "”, or copy the file by the other name together with that log into another folder and open the copy "
           "there; when neither name has a log, either may be kept.";
}

// SQLite's own open of files (its system call, which it lets be replaced), with `then` run once, just
// after it opened `file`.
class SqliteOpens {
public:
    using OpenCall = int (*)(const char*, int, int);
    SqliteOpens(const fs::path& file, std::function<void(const fs::path&)> then) {
        if (!then) return;
        file_ = file;
        then_ = std::move(then);
        vfs_ = sqlite3_vfs_find(nullptr);
        real_ = reinterpret_cast<OpenCall>(vfs_->xGetSystemCall(vfs_, "open"));
        vfs_->xSetSystemCall(vfs_, "open", reinterpret_cast<sqlite3_syscall_ptr>(&open));
    }
    ~SqliteOpens() {
        if (vfs_) vfs_->xSetSystemCall(vfs_, "open", nullptr);
        then_ = nullptr;
    }
    SqliteOpens(const SqliteOpens&) = delete;
    SqliteOpens& operator=(const SqliteOpens&) = delete;

private:
    static int open(const char* path, int flags, int mode) {
        const int fd = real_(path, flags, mode);
        if (fd >= 0 && then_ && path == file_.string()) std::exchange(then_, nullptr)(file_);
        return fd;
    }
    static inline fs::path file_;
    static inline std::function<void(const fs::path&)> then_;
    static inline OpenCall real_ = nullptr;
    sqlite3_vfs* vfs_ = nullptr;
};

}  // namespace

// A frame of the first save damaged after both saves: SQLite's recovery at the next open leaves out
// both shoots and the later commit; the open says so, naming the copy of the log it kept.
TEST(CatalogLog, SavesADamagedFrameCostsAreToldAndTheLogKept) {
    LoggedSaves saves(damageFirstSave);
    const std::string damagedLog = fileBytes(saves.log);
    ShootCatalog reopened(saves.file);
    const auto copies = saves.copies();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_TRUE(fileBytes(copies[0]) == damagedLog);
    ASSERT_TRUE(reopened.lostSavesNotice());
    EXPECT_EQ(*reopened.lostSavesNotice(), lostSavesSentence(saves.file, copies[0]));
    // What SQLite's recovery made of the log: the saves after the damaged frame are gone.
    EXPECT_FALSE(reopened.openShoot(saves.second.id));
}

// The same catalog reached through a link to the file: SQLite recovers the log named after the file the
// link leads to, so that is the log judged and kept, whatever the link's own name.
TEST(CatalogLog, SavesLostAreToldThroughALinkToTheFile) {
    struct Reach {
        std::string name;
        std::function<fs::path(const LoggedSaves&, const fs::path& elsewhere)> link;
    };
    const Reach reaches[] = {
        {"a link beside it, by a relative target",
         [](const LoggedSaves& s, const fs::path&) {
             fs::create_symlink("Catalog.sqlite", s.folder / "Link.sqlite");
             return s.folder / "Link.sqlite";
         }},
        {"a link in another folder",
         [](const LoggedSaves& s, const fs::path& elsewhere) {
             fs::create_symlink(s.file, elsewhere / "Catalog.sqlite");
             return elsewhere / "Catalog.sqlite";
         }},
        {"a link to a link, the last one relative",
         [](const LoggedSaves& s, const fs::path& elsewhere) {
             fs::create_symlink("Catalog.sqlite", s.folder / "Link.sqlite");
             fs::create_symlink(s.folder / "Link.sqlite", elsewhere / "Chain.sqlite");
             return elsewhere / "Chain.sqlite";
         }},
    };
    for (const auto& reach : reaches) {
        SCOPED_TRACE(reach.name);
        LoggedSaves saves(damageFirstSave);
        TempFolder elsewhere;
        const fs::path link = reach.link(saves, elsewhere.path());
        const std::string damagedLog = fileBytes(saves.log);
        {
            ShootCatalog reopened(link);
            const auto copies = saves.copies();
            ASSERT_EQ(copies.size(), 1u);
            EXPECT_TRUE(fileBytes(copies[0]) == damagedLog);
            ASSERT_TRUE(reopened.lostSavesNotice());
            EXPECT_EQ(*reopened.lostSavesNotice(), lostSavesSentence(link, copies[0]));
            EXPECT_FALSE(reopened.openShoot(saves.second.id));
        }
        EXPECT_FALSE(fs::exists(link.string() + "-wal"));
    }
}

// The same catalog with a second name on its drive (a hard link). SQLite names the log after the name it
// opens: by the second name the saves in the first one's log would be missing, and a save there undone
// over the file by that log at the next open by the first. No name opens it, a save tried through it
// included, and the file and both names' logs stay as they were; once the second name is gone the
// catalog opens whole and saves as before.
TEST(CatalogLog, AFileWithASecondNameIsOpenedByNeither) {
    LoggedSaves saves;
    const fs::path other = saves.folder / "Other.sqlite";
    const fs::path link = saves.folder / "Link.sqlite";
    fs::create_hard_link(saves.file, other);
    fs::create_symlink("Other.sqlite", link);
    const auto state = [&] {
        std::vector<std::pair<bool, std::string>> files;
        for (const fs::path& name : {saves.file, other})
            for (const char* suffix : {"", "-wal", "-shm"}) {
                const fs::path path = name.string() + suffix;
                files.emplace_back(fs::exists(path), fileBytes(path));
            }
        return files;
    };
    ASSERT_GT(fileBytes(saves.log).size(), logHeaderSize);
    const auto before = state();
    const ShootSession third = catalogShoot("Day 3", {catalogClip("A3_C001.mov")}, 1.7e9 + 2 * 86400);
    const std::pair<fs::path, std::string> refusals[] = {
        {other, refusalKeepingTheOtherName(other, fs::canonical(other))},
        {saves.file, refusalKeepingThisName(saves.file, fs::canonical(saves.file))},
        {link, refusalKeepingTheOtherName(link, fs::canonical(other))},
    };
    for (const auto& [name, sentence] : refusals) {
        SCOPED_TRACE(name.filename().string());
        const Error error = thrownError([&] { ShootCatalog(name).save(third); });
        EXPECT_EQ(error.domain(), "Orvane.Catalog");
        EXPECT_EQ(error.code(), ShootCatalog::otherNames);
        EXPECT_EQ(error.message(), sentence);
        EXPECT_TRUE(state() == before);
    }
    fs::remove(link);
    fs::remove(other);
    {
        ShootCatalog catalog(saves.file);
        EXPECT_FALSE(catalog.lostSavesNotice());
        EXPECT_EQ(catalog.listShoots().size(), 2u);
        EXPECT_EQ(catalog.openShoot(saves.first.id), saves.first);
        EXPECT_EQ(catalog.openShoot(saves.second.id), saves.second);
        catalog.save(third);
    }
    ShootCatalog again(saves.file);
    EXPECT_EQ(again.listShoots().size(), 3u);
    EXPECT_EQ(again.openShoot(third.id), third);
    EXPECT_NO_THROW(again.checkIntegrity());

    // Refused before anything is read: a damaged log is not even kept aside.
    LoggedSaves damaged(damageFirstSave);
    fs::create_hard_link(damaged.file, damaged.folder / "Other.sqlite");
    EXPECT_EQ(thrownError([&] { ShootCatalog{damaged.file}; }).code(), ShootCatalog::otherNames);
    EXPECT_TRUE(damaged.copies().empty());
}

// Doing what the refusal says keeps every save, whichever name was opened. The shoots wait in the log
// beside Catalog.sqlite alone, or (merged) in the file; each step the refusal gives is carried out: the
// file copied by the name it says to keep together with that name's log, opened in another folder; and
// the name it says not to keep removed, the kept one opened. Both shoots come back, the last one included.
// While another program has the file open (from before the second name was made) the refusal says so
// and no more; that program saves once more and ends, and the steps then given keep its save too.
TEST(CatalogLog, WhatTheSecondNameRefusalSaysKeepsEverySave) {
    enum class Holder { none, closes, isKilled };
    struct Case {
        std::string name;
        bool merged;
        fs::path opened;
        bool logBesideOpened;  // beside the file the opened name leads to, once no program has it open
        fs::path kept;
        fs::path emptyLog{};  // a name with an empty log beside it
        Holder holder = Holder::none;  // another program with the file open by Catalog.sqlite
    };
    const Case cases[] = {
        {"the name the log lies beside", false, "Catalog.sqlite", true, "Catalog.sqlite"},
        {"the other name", false, "Other.sqlite", false, "Catalog.sqlite"},
        {"a link to the name the log lies beside", false, "Link.sqlite", true, "Catalog.sqlite"},
        {"no log beside either name", true, "Other.sqlite", false, "Other.sqlite"},
        {"an empty log beside the other name", false, "Other.sqlite", false, "Catalog.sqlite", "Other.sqlite"},
        {"in use by a program that then saves and closes", false, "Other.sqlite", false, "Other.sqlite", {},
         Holder::closes},
        {"in use by a program that then saves and is killed", false, "Other.sqlite", false, "Catalog.sqlite", {},
         Holder::isKilled},
        {"in use through the name opened", false, "Catalog.sqlite", true, "Catalog.sqlite", {}, Holder::isKilled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoggedSaves saves;
        if (c.merged) ShootCatalog{saves.file}.listShoots();
        ASSERT_EQ(fs::exists(saves.log), !c.merged);
        std::vector<ShootSession> shoots = {saves.first, saves.second};
        std::optional<CatalogHolder> holder;
        if (c.holder != Holder::none) {
            shoots.push_back(catalogShoot("Day 3", {catalogClip("A3_C001.mov")}, 1.7e9 + 2 * 86400));
            holder.emplace(saves.file, std::vector{shoots.back()});
        }
        fs::create_hard_link(saves.file, saves.folder / "Other.sqlite");
        fs::create_symlink("Catalog.sqlite", saves.folder / "Link.sqlite");
        if (!c.emptyLog.empty()) putFileBytes(saves.folder / (c.emptyLog.string() + "-wal"), "");
        const fs::path opened = saves.folder / c.opened;
        const fs::path file = fs::canonical(opened);
        if (holder) {
            const Error error = thrownError([&] { ShootCatalog{opened}; });
            EXPECT_EQ(error.code(), ShootCatalog::otherNames);
            EXPECT_EQ(error.message(), refusalWhileInUse(opened));
            holder->saveNext();
            if (c.holder == Holder::closes)
                holder->close();
            else
                holder->kill();
        }
        const Error error = thrownError([&] { ShootCatalog{opened}; });
        EXPECT_EQ(error.code(), ShootCatalog::otherNames);
        EXPECT_EQ(error.message(), c.logBesideOpened ? refusalKeepingThisName(opened, file)
                                                     : refusalKeepingTheOtherName(opened, file));

        const fs::path kept = saves.folder / c.kept;
        const fs::path keptLog = kept.string() + "-wal";
        const auto everySave = [&](const fs::path& name) {
            ShootCatalog catalog(name);
            EXPECT_FALSE(catalog.lostSavesNotice());
            EXPECT_EQ(catalog.listShoots().size(), shoots.size());
            for (const auto& shoot : shoots) EXPECT_EQ(catalog.openShoot(shoot.id), shoot);
        };
        TempFolder elsewhere;
        // The fault the refusal keeps off: the file without its log lacks the last saves.
        if (!fileBytes(keptLog).empty()) {
            fs::copy_file(kept, elsewhere / "Alone.sqlite");
            EXPECT_FALSE(ShootCatalog(elsewhere / "Alone.sqlite").openShoot(shoots.back().id));
        }
        fs::copy_file(kept, elsewhere / c.kept);
        if (fs::exists(keptLog)) fs::copy_file(keptLog, elsewhere / keptLog.filename());
        everySave(elsewhere / c.kept);

        for (const char* name : {"Catalog.sqlite", "Other.sqlite"})
            if (c.kept != name) fs::remove(saves.folder / name);
        everySave(kept);
    }
}

// The names of the file and where its name leads, looked at around SQLite's open of it. On an overlay
// file system the read-write open copies a file of the lower layer up under the name it was opened by,
// so a second name shows only before the open; a name made while SQLite opens the file shows only after
// it; and a file taken from its name meanwhile, another put there, leaves SQLite holding a file its name
// no longer leads to. Each is refused, and nothing is written or made beside either file.
TEST(CatalogLog, NamesAreLookedAtAroundTheOpen) {
    struct Case {
        std::string name;
        bool secondNameBefore;  // the names counted before the open show two
        std::function<void(const fs::path& file)> whileOpening;
        int code;
        std::optional<int> errnum;
    };
    const Case cases[] = {
        {"a second name seen only before the open", true, {}, ShootCatalog::otherNames, std::nullopt},
        {"a second name made while SQLite opens the file", false,
         [](const fs::path& file) { fs::create_hard_link(file, file.parent_path() / "Other.sqlite"); },
         ShootCatalog::otherNames, std::nullopt},
        {"the file moved away and another put at its name", false,
         [](const fs::path& file) {
             fs::rename(file, file.parent_path() / "Moved.sqlite");
             fs::copy_file(file.parent_path() / "Moved.sqlite", file);
         },
         0, ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const fs::path file = folder / "Catalog.sqlite";
        const ShootSession shoot = catalogShoot("Day 1", {catalogClip("A1_C001.mov")});
        ShootCatalog(file).save(shoot);
        const std::string bytes = fileBytes(file);
        {
            ScopedSysCalls calls;
            if (c.secondNameBefore)
                calls->stat = [](const char* path, struct stat* info) {
                    const int result = ::stat(path, info);
                    if (result == 0 && S_ISREG(info->st_mode)) info->st_nlink = 2;
                    return result;
                };
            const SqliteOpens opens(file, c.whileOpening);
            const Error error = thrownError([&] { ShootCatalog{file}; });
            EXPECT_EQ(error.errnum(), c.errnum);
            if (!c.errnum) {
                EXPECT_EQ(error.code(), c.code);
            }
        }
        // The catalog and the name made or the file moved, each as it was; no log or index.
        std::size_t files = 0;
        for (const auto& entry : fs::directory_iterator(folder.path())) {
            ++files;
            EXPECT_TRUE(fileBytes(entry.path()) == bytes) << entry.path();
        }
        EXPECT_EQ(files, c.whileOpening ? 2u : 1u);
        fs::remove(folder / "Other.sqlite");
        EXPECT_EQ(ShootCatalog(file).openShoot(shoot.id), shoot);
    }
}

// A connection of this same process counts as one holding the file open, and looking does not drop
// the locks SQLite holds for it (closing any descriptor of the file here would).
TEST(CatalogLog, AConnectionOfThisProcessIsSeenAndKeepsItsLocks) {
    TempFolder folder;
    const fs::path file = folder / "Catalog.sqlite";
    ShootCatalog(file).save(catalogShoot("Day 1", {catalogClip("A1_C001.mov")}));
    const auto locksHere = [&] {
        struct stat info {};
        ::stat(file.c_str(), &info);
        // The table is read in pieces while other processes lock and unlock: a line that moved between
        // two reads comes twice. POSIX locks of one process on one range merge, so each counts once,
        // without its place in the table.
        std::ifstream table("/proc/locks");
        std::set<std::string> locks;
        for (std::string line; std::getline(table, line);)
            if (line.find(" " + std::to_string(::getpid()) + " ") != std::string::npos &&
                line.find(":" + std::to_string(info.st_ino) + " ") != std::string::npos)
                locks.insert(line.substr(line.find(':') + 1));
        return locks.size();
    };
    RawDatabase holder(file);
    (void)holder.value("SELECT count(*) FROM shoots");
    const std::size_t held = locksHere();
    ASSERT_GT(held, 0u);
    fs::create_hard_link(file, folder / "Other.sqlite");
    for (const char* name : {"Other.sqlite", "Catalog.sqlite"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(thrownError([&] { ShootCatalog{folder / name}; }).message(), refusalWhileInUse(folder / name));
        EXPECT_EQ(locksHere(), held);
    }
}

// A file system that cannot tell who holds the lock bytes (the question refused, as on one without
// such locks): the file counts as in use, whether this process had a descriptor of it to ask through
// or opened one to ask; a program may have it open, and no name is to be removed meanwhile.
TEST(CatalogLog, ALockLookThatCannotBeToldCountsAsInUse) {
    for (const bool connectionHere : {false, true}) {
        SCOPED_TRACE(connectionHere ? "a connection of this process" : "no connection");
        TempFolder folder;
        const fs::path file = folder / "Catalog.sqlite";
        ShootCatalog(file).save(catalogShoot("Day 1", {catalogClip("A1_C001.mov")}));
        std::optional<ShootCatalog> here;
        if (connectionHere) here.emplace(file);
        fs::create_hard_link(file, folder / "Other.sqlite");
        ScopedSysCalls calls;
        calls->lockHolder = [](int, struct flock*) { return errno = EINVAL, -1; };
        const Error error = thrownError([&] { ShootCatalog{folder / "Other.sqlite"}; });
        EXPECT_EQ(error.code(), ShootCatalog::otherNames);
        EXPECT_EQ(error.message(), refusalWhileInUse(folder / "Other.sqlite"));
    }
}

// A log without damage, read back whole: nothing told, nothing kept.
TEST(CatalogLog, SoundLogIsRecoveredInSilence) {
    LoggedSaves saves;
    ShootCatalog reopened(saves.file);
    EXPECT_FALSE(reopened.lostSavesNotice());
    EXPECT_TRUE(saves.copies().empty());
    EXPECT_EQ(reopened.openShoot(saves.first.id), saves.first);
    EXPECT_EQ(reopened.openShoot(saves.second.id), saves.second);
}

// Each frame damaged at each part of it: saves are lost exactly when a commit lies at or after the
// frame. Frames that were never saves (of an earlier generation of the log, or of a commit never
// finished) lose nothing when damaged.
TEST(CatalogLog, SavesBeyondRecoveryAreThoseCommittedAtOrAfterTheDamage) {
    LoggedSaves saves;
    const std::string log = fileBytes(saves.log);
    const std::size_t frames = saves.frames();
    ASSERT_GT(frames, 4u);
    std::size_t lastCommit = 0;
    for (std::size_t f = 0; f < frames; ++f)
        if (frameWord(log, f, 4) != 0) lastCommit = f;
    EXPECT_FALSE(catalogLog::savesBeyondRecovery(log));
    for (std::size_t f = 0; f < frames; ++f)
        for (const std::size_t offset : {std::size_t{0}, std::size_t{4}, std::size_t{8}, std::size_t{12},
                                         std::size_t{16}, std::size_t{24 + 2000}, logFrameSize - 8}) {
            std::string damaged = log;
            flip(damaged, logHeaderSize + f * logFrameSize + offset);
            EXPECT_EQ(catalogLog::savesBeyondRecovery(damaged), f <= lastCommit) << "frame " << f << " at " << offset;
        }
    for (const std::size_t offset : {std::size_t{0}, std::size_t{8}, std::size_t{16}, std::size_t{24}}) {
        std::string damaged = log;
        flip(damaged, offset);
        EXPECT_TRUE(catalogLog::savesBeyondRecovery(damaged)) << "header at " << offset;
    }

    // Frames of the generation before (the first salt one lower), one of them damaged.
    std::string earlier = log;
    for (std::size_t f = 1; f < frames; ++f) {
        std::string frame = log.substr(logHeaderSize + f * logFrameSize, logFrameSize);
        frame[11] = static_cast<char>(frame[11] - 1);
        frame[15] = static_cast<char>(frame[15] ^ 0x5A);
        earlier += frame;
    }
    flip(earlier, logHeaderSize + (frames + 1) * logFrameSize + 24 + 10);
    EXPECT_FALSE(catalogLog::savesBeyondRecovery(earlier));

    // A commit never finished: frames of this generation without a commit after the last one.
    std::string unfinished = log;
    std::size_t pageFrame = 0;
    while (frameWord(log, pageFrame, 4) != 0) ++pageFrame;
    for (int i = 0; i < 3; ++i) unfinished += log.substr(logHeaderSize + pageFrame * logFrameSize, logFrameSize);
    EXPECT_FALSE(catalogLog::savesBeyondRecovery(unfinished));
    flip(unfinished, logHeaderSize + (frames + 1) * logFrameSize + 24 + 10);
    EXPECT_FALSE(catalogLog::savesBeyondRecovery(unfinished));
}

// While another connection has the catalog open, its log is live and SQLite recovers nothing: the
// log is not judged, nor copied.
TEST(CatalogLog, LiveLogIsLeftAlone) {
    std::string damagedLog;
    LoggedSaves saves([](LoggedSaves& s) {
        std::string bytes = fileBytes(s.log);
        flip(bytes, logHeaderSize + s.framesBeforeFirst * logFrameSize + 24 + 1000);
        putFileBytes(s.log, bytes);
    });
    RawDatabase holder(saves.file);
    holder.keepWalOnClose();
    (void)holder.value("SELECT count(*) FROM sqlite_master");
    {
        ShootCatalog reopened(saves.file);
        EXPECT_FALSE(reopened.lostSavesNotice());
    }
    EXPECT_TRUE(saves.copies().empty());
}
