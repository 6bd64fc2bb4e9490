// Damages a catalog of several shoots one page at a time (eight bytes flipped inside the page) and
// tells, for each damaged copy, what the program made of it: the damaged-catalog sentence (the file
// refused, or the damaged shoots listed, refused on opening, counted by search and named by backup),
// read as the original, or read smaller or changed in silence. The last must be 0.
// Then the same while the catalog is open: each page of an index, of the full-text index and of the
// shoots' rows and snapshots is damaged under an open catalog, another program commits (so that the
// catalog reads the file again), and every read must give the whole answer, list the shoots it cannot
// vouch for as damaged (and count them, and never leave them out of the coverage boards in silence),
// or give the damaged-catalog sentence.
// Then damage around the program's own saves, each session followed by a reopen whose answers are
// judged too: a page damaged after one of its saves ("own"), between two of its saves with another
// program's commit in between ("between"), and a frame of the write-ahead log damaged after two saves
// while another program keeps the log from being merged ("log"). A reopen must give the whole catalog,
// list what it cannot vouch for, refuse the file, or tell that the log lost saves to damage.
// With --through-link the program opens the catalog through a link to the file beside it, as a user
// may keep it; the damage is still done to the file and its log. With --second-name each reopen is
// tried first by two names of the file (a hard link beside it), a save with each: both must be refused
// and leave the file and every log beside them as they were (the second name is then removed).
// Usage: CatalogDamageSweep [--through-link] [--second-name] [rounds (offsets tried per page, default 1)] [folder]
//                           [closed|open|both|own|between|log|all] [object]
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "BenchSupport.h"
#include "CatalogFixture.h"
#include "catalog/CatalogArchive.h"
#include "catalog/ShootCatalog.h"
#include "platform/core/RecordJson.h"

using namespace orvane;
namespace fs = std::filesystem;

namespace {

constexpr int shootCount = 6;
constexpr int clipsPerShoot = 100;

std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

const ShootCatalog::ClipSearch searches[] = {
    {.query = "", .limit = -1},
    {.query = "harbour wall", .limit = -1},
    {.query = "take 7", .limit = -1},
    {.query = "Alexa", .limit = -1},
    {.query = "", .binFilter = ShotBin::drone, .limit = -1},
    {.query = "", .bestTakesOnly = true, .limit = -1},
};

// What a user sees of the catalog, shoot by shoot.
struct Seen {
    std::map<Uuid, CatalogShootSummary> listed;
    std::size_t listedCount = 0;
    std::set<Uuid> damaged;  // listed as damaged
    std::size_t damagedCount = 0;
    std::map<Uuid, std::string> opened;  // snapshot JSON, or "damaged", or "absent"
    std::vector<std::multiset<std::string>> hits;  // per search: shoot id + hit as JSON
    std::optional<std::string> backupError;
    std::map<Uuid, std::string> backedUp;  // shoot file bytes
};

std::string hitText(const CatalogClipHit& hit) { return hit.shootID.text() + " " + Json::encode(hit); }

Seen look(ShootCatalog& catalog, const std::vector<Uuid>& ids, const fs::path& scratch) {
    Seen seen;
    for (const auto& search : searches) {
        std::multiset<std::string> hits;
        for (const auto& hit : catalog.searchClips(search)) hits.insert(hitText(hit));
        seen.hits.push_back(std::move(hits));
    }
    const auto listed = catalog.listShoots();
    seen.listedCount = listed.size();
    for (const auto& shoot : listed) {
        seen.listed[shoot.id] = shoot;
        if (shoot.damaged) seen.damaged.insert(shoot.id);
    }
    seen.damagedCount = catalog.damagedShootCount();
    for (const auto& id : ids) {
        try {
            const auto shoot = catalog.openShoot(id);
            seen.opened[id] = shoot ? Json::encode(*shoot) : "absent";
        } catch (const Error& error) {
            seen.opened[id] = error.code() == ShootCatalog::damagedShoot ? "damaged" : "error: " + error.message();
        }
    }
    const fs::path into = scratch / "backup";
    fs::remove_all(into);
    fs::create_directories(into);
    try {
        CatalogArchive::backup(catalog, into);
    } catch (const Error& error) {
        seen.backupError = error.code() == ShootCatalog::damagedShoot ? "damaged" : "error: " + error.message();
    }
    for (const auto& entry : fs::directory_iterator(into))
        for (const auto& file : fs::directory_iterator(entry.path()))
            if (const auto id = Uuid::parse(file.path().stem().string()))
                seen.backedUp[*id] = readBytes(file.path());
    return seen;
}

enum class Verdict { damagedSentence, asOriginal, silent, otherError };

// Every difference from the original must lie in a shoot that is reported damaged.
Verdict judge(const Seen& original, const Seen& now, std::string& why) {
    const auto reported = [&](const Uuid& id) { return now.damaged.contains(id); };
    for (const auto& [id, text] : now.opened)
        if (text.rfind("error: ", 0) == 0) {
            why = "open: " + text;
            return Verdict::otherError;
        }
    if (now.backupError && now.backupError->rfind("error: ", 0) == 0) {
        why = "backup: " + *now.backupError;
        return Verdict::otherError;
    }
    // Opening: the original shoot, or the damaged sentence for a shoot listed as damaged.
    for (const auto& [id, text] : original.opened) {
        const std::string& got = now.opened.at(id);
        if (got == text) continue;
        if (got == "damaged" && reported(id)) continue;
        why = "shoot " + id.text() + " opens as " + (got.size() > 40 ? "a changed shoot" : got);
        return Verdict::silent;
    }
    // The list: every original shoot listed as it was, or as damaged; nothing else unless damaged.
    for (const auto& [id, shoot] : original.listed) {
        const auto found = now.listed.find(id);
        if (found == now.listed.end()) {
            why = "shoot " + shoot.name + " left out of the list";
            return Verdict::silent;
        }
        if (!(found->second == shoot) && !reported(id)) {
            why = "shoot " + shoot.name + " listed changed";
            return Verdict::silent;
        }
    }
    for (const auto& [id, shoot] : now.listed)
        if (!original.listed.contains(id) && !shoot.damaged) {
            why = "an unknown shoot listed";
            return Verdict::silent;
        }
    if (now.listedCount != now.listed.size() || now.damagedCount != now.damaged.size()) {
        why = "list and damage count disagree";
        return Verdict::silent;
    }
    // Search: the hits of every shoot not reported damaged are exactly the original ones.
    for (std::size_t s = 0; s < original.hits.size(); ++s) {
        const auto sound = [&](const std::multiset<std::string>& hits) {
            std::multiset<std::string> kept;
            for (const auto& hit : hits) {
                const auto id = Uuid::parse(hit.substr(0, 36));
                if (!id || !reported(*id)) kept.insert(hit);
            }
            return kept;
        };
        if (sound(original.hits[s]) != sound(now.hits[s])) {
            why = "search " + std::to_string(s) + " gives other hits (" + std::to_string(now.hits[s].size()) + " of " +
                  std::to_string(original.hits[s].size()) + ")";
            return Verdict::silent;
        }
    }
    // Backup: a failure naming the damaged shoots when there are any, and every other shoot whole.
    if (now.damaged.empty() == now.backupError.has_value()) {
        why = "backup verdict disagrees with the list";
        return Verdict::silent;
    }
    for (const auto& [id, bytes] : original.backedUp) {
        if (reported(id)) continue;
        const auto found = now.backedUp.find(id);
        // Image references are content ids; the shoot files of a sound shoot are equal byte for byte.
        if (found == now.backedUp.end() || found->second != bytes) {
            why = "backup lacks or changed shoot " + id.text();
            return Verdict::silent;
        }
    }
    return now.damaged.empty() ? Verdict::asOriginal : Verdict::damagedSentence;
}


// What a user sees of a catalog that may give the damaged-catalog sentence at any read.
struct OpenSeen {
    std::vector<std::optional<std::multiset<std::string>>> hits;  // nothing: the sentence
    std::optional<std::map<Uuid, CatalogShootSummary>> listed;
    std::size_t listedCount = 0;
    std::set<Uuid> damaged;  // listed as damaged, or refused on opening as damaged
    std::optional<std::size_t> damagedCount;
    std::size_t listedDamaged = 0;
    std::optional<std::set<Uuid>> coverage;
    std::map<Uuid, std::string> opened;  // snapshot JSON, "damaged", "absent" or "sentence"
    std::string backup;                  // "whole", "damaged" (shoots named) or "sentence"
    std::map<Uuid, std::string> backedUp;
    std::string otherError;
    bool sentence = false;
};

// Runs one read: false when it gave the damaged-catalog sentence; another error is kept.
bool read(OpenSeen& seen, const std::function<void()>& work) {
    try {
        work();
        return true;
    } catch (const Error& error) {
        if (error.domain() == "Orvane.Catalog" && error.code() == ShootCatalog::damaged) {
            seen.sentence = true;
            return false;
        }
        if (seen.otherError.empty()) seen.otherError = error.message();
        return false;
    }
}

OpenSeen lookWhileOpen(ShootCatalog& catalog, const std::vector<Uuid>& ids, const fs::path& scratch) {
    OpenSeen seen;
    for (const auto& search : searches) {
        std::optional<std::multiset<std::string>> hits;
        read(seen, [&] {
            std::multiset<std::string> found;
            for (const auto& hit : catalog.searchClips(search)) found.insert(hitText(hit));
            hits = std::move(found);
        });
        seen.hits.push_back(std::move(hits));
    }
    read(seen, [&] {
        const auto listed = catalog.listShoots();
        seen.listed.emplace();
        seen.listedCount = listed.size();
        for (const auto& shoot : listed) {
            (*seen.listed)[shoot.id] = shoot;
            if (shoot.damaged) {
                seen.damaged.insert(shoot.id);
                ++seen.listedDamaged;
            }
        }
    });
    read(seen, [&] { seen.damagedCount = catalog.damagedShootCount(); });
    read(seen, [&] { seen.coverage = catalog.coverageBoardIDs(); });
    for (const auto& id : ids) {
        seen.opened[id] = "sentence";
        read(seen, [&] {
            try {
                const auto shoot = catalog.openShoot(id);
                seen.opened[id] = shoot ? Json::encode(*shoot) : "absent";
            } catch (const Error& error) {
                if (error.code() != ShootCatalog::damagedShoot) throw;
                seen.opened[id] = "damaged";
                seen.damaged.insert(id);
            }
        });
    }
    const fs::path into = scratch / "backup";
    fs::remove_all(into);
    fs::create_directories(into);
    seen.backup = "sentence";
    read(seen, [&] {
        try {
            CatalogArchive::backup(catalog, into);
            seen.backup = "whole";
        } catch (const Error& error) {
            if (error.code() != ShootCatalog::damagedShoot) throw;
            seen.backup = "damaged";
        }
    });
    for (const auto& entry : fs::directory_iterator(into))
        for (const auto& file : fs::directory_iterator(entry.path()))
            if (const auto id = Uuid::parse(file.path().stem().string())) seen.backedUp[*id] = readBytes(file.path());
    return seen;
}

// Every answer given must be whole but for the shoots reported damaged; an answer refused with the
// damaged-catalog sentence is a report. A shorter answer is silent even when a later read reports.
Verdict judgeWhileOpen(const Seen& original, const std::set<Uuid>& originalCoverage, const OpenSeen& now,
                       std::string& why) {
    if (!now.otherError.empty()) {
        why = now.otherError;
        return Verdict::otherError;
    }
    const auto reported = [&](const Uuid& id) { return now.damaged.contains(id); };
    for (std::size_t s = 0; s < original.hits.size(); ++s) {
        if (!now.hits[s]) continue;
        const auto sound = [&](const std::multiset<std::string>& hits) {
            std::multiset<std::string> kept;
            for (const auto& hit : hits) {
                const auto id = Uuid::parse(hit.substr(0, 36));
                if (!id || !reported(*id)) kept.insert(hit);
            }
            return kept;
        };
        const auto before = sound(original.hits[s]), after = sound(*now.hits[s]);
        if (before != after) {
            std::vector<std::string> missing, extra;
            std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(missing));
            std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(extra));
            why = "search " + std::to_string(s) + " gives other hits (" + std::to_string(now.hits[s]->size()) + " of " +
                  std::to_string(original.hits[s].size()) + "; " + std::to_string(missing.size()) + " missing, " +
                  std::to_string(extra.size()) + " not found before)";
            return Verdict::silent;
        }
    }
    if (now.listed) {
        for (const auto& [id, shoot] : original.listed) {
            const auto found = now.listed->find(id);
            if (found == now.listed->end() && !reported(id)) {
                why = "shoot " + shoot.name + " left out of the list";
                return Verdict::silent;
            }
            if (found != now.listed->end() && !(found->second == shoot) && !reported(id)) {
                why = "shoot " + shoot.name + " listed changed";
                return Verdict::silent;
            }
        }
        for (const auto& [id, shoot] : *now.listed)
            if (!original.listed.contains(id) && !shoot.damaged) {
                why = "an unknown shoot listed";
                return Verdict::silent;
            }
        if (now.damagedCount && *now.damagedCount != now.listedDamaged) {
            why = "damaged shoots counted " + std::to_string(*now.damagedCount) + ", listed " +
                  std::to_string(now.listedDamaged);
            return Verdict::silent;
        }
    }
    if (now.coverage) {
        for (const auto& id : originalCoverage)
            if (!now.coverage->contains(id) && !reported(id)) {
                why = "coverage board " + id.text() + " skipped";
                return Verdict::silent;
            }
        for (const auto& id : *now.coverage)
            if (!originalCoverage.contains(id)) {
                why = "an unknown coverage board";
                return Verdict::silent;
            }
    }
    for (const auto& [id, text] : original.opened) {
        const std::string& got = now.opened.at(id);
        if (got == text || got == "damaged" || got == "sentence") continue;
        why = "shoot " + id.text() + " opens as " + (got.size() > 40 ? "a changed shoot" : got);
        return Verdict::silent;
    }
    if (now.backup == "whole" && !now.damaged.empty()) {
        why = "a whole backup of a catalog with damaged shoots";
        return Verdict::silent;
    }
    if (now.backup != "sentence")
        for (const auto& [id, bytes] : original.backedUp) {
            if (reported(id)) continue;
            const auto found = now.backedUp.find(id);
            if (found == now.backedUp.end() || found->second != bytes) {
                why = "backup lacks or changed shoot " + id.text();
                return Verdict::silent;
            }
        }
    return now.sentence || !now.damaged.empty() ? Verdict::damagedSentence : Verdict::asOriginal;
}

// The pages of the indexes, of the full-text index's tables and of the shoots' rows and snapshots.
std::vector<std::pair<std::size_t, std::string>> pagesDamagedWhileOpen(const fs::path& file) {
    std::vector<std::pair<std::size_t, std::string>> pages;
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT d.pageno, d.name FROM dbstat d JOIN sqlite_master m ON m.name = d.name "
                       "WHERE m.type = 'index' OR d.name LIKE 'clips\\_fts\\_%' ESCAPE '\\' OR d.name = 'shoots' "
                       "ORDER BY d.pageno",
                       -1, &query, nullptr);
    while (sqlite3_step(query) == SQLITE_ROW)
        pages.emplace_back(static_cast<std::size_t>(sqlite3_column_int64(query, 0)),
                           reinterpret_cast<const char*>(sqlite3_column_text(query, 1)));
    sqlite3_finalize(query);
    sqlite3_close(db);
    return pages;
}

void execOn(const fs::path& file, const char* sql) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_busy_timeout(db, 10'000);
    sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// Runs `work` in a child of its own, so that a crash is counted, not fatal; its report, or nothing.
std::optional<std::string> inChild(const std::function<std::string()>& work) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) std::exit(1);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        const std::string report = work();
        (void)!::write(pipeFds[1], report.data(), report.size());
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string report;
    char buffer[512];
    ssize_t count;
    while ((count = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) report.append(buffer, static_cast<std::size_t>(count));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (report.empty()) return std::nullopt;
    return report;
}

// The file and the log and index beside each of its names, as they stand.
std::vector<std::string> filesBeside(const std::vector<fs::path>& names) {
    std::vector<std::string> files;
    for (const auto& name : names)
        for (const char* suffix : {"", "-wal", "-shm"}) {
            const fs::path path = name.string() + suffix;
            files.push_back(fs::exists(path) ? "+" + readBytes(path) : "-");
        }
    return files;
}

// Before the reopen, with --second-name: the file is given a second name (a hard link) and opened, and
// `save` saved, by each name. Each open must be refused with the file and every log beside both names
// left as they were; a name that opens is judged as a reopen. Then the second name is removed again.
// A silent verdict ("2" and why), else an open not refused ("3" and why), or nothing.
std::optional<std::string> throughSecondName(const fs::path& file, const ShootSession& save, const Seen& expected,
                                             const std::vector<Uuid>& ids, const fs::path& scratch) {
    const fs::path other = file.parent_path() / "Other.sqlite";
    fs::create_hard_link(fs::canonical(file), other);
    std::optional<std::string> silent, notRefused;
    for (const fs::path& name : {other, file}) {
        const std::string as = name.filename().string();
        const auto before = filesBeside({file, other});
        try {
            ShootCatalog catalog(name);
            std::string why;
            if (judge(expected, look(catalog, ids, scratch), why) == Verdict::silent && !silent)
                silent = "2opened as " + as + ": " + why;
            catalog.save(save);
            if (!notRefused) notRefused = "3opened and saved as " + as + " though the file has two names";
        } catch (const Error& error) {
            if (error.domain() != "Orvane.Catalog" || error.code() != ShootCatalog::otherNames) {
                if (!notRefused) notRefused = "3as " + as + ": " + error.message();
            } else if (filesBeside({file, other}) != before && !silent) {
                silent = "2opening as " + as + " changed the file or a log beside it";
            }
        }
    }
    fs::remove(other);
    return silent ? silent : notRefused;
}

// What the reopen after a session made of the catalog: 0-3 as Verdict, 4 the file refused with the
// damaged-catalog sentence, 5 the loss of the log's last saves told (the shoots before them whole).
// With `secondNameSave`, tried by two names first (throughSecondName), whose fault is the verdict.
std::string reopenVerdict(const fs::path& file, const Seen& expected, const Seen& pristine, const std::vector<Uuid>& ids,
                          const fs::path& scratch, const ShootSession* secondNameSave = nullptr) {
    if (secondNameSave)
        if (auto fault = throughSecondName(file, *secondNameSave, expected, ids, scratch)) return *fault;
    try {
        ShootCatalog catalog(file);
        const Seen now = look(catalog, ids, scratch);
        if (catalog.lostSavesNotice()) {
            for (const auto& [id, text] : pristine.opened) {
                const std::string& got = now.opened.at(id);
                if (got == text || (got == "damaged" && now.damaged.contains(id))) continue;
                return "2a shoot saved before the lost saves opens as " + (got.size() > 40 ? std::string("a changed shoot") : got);
            }
            return "5";
        }
        std::string why;
        const Verdict verdict = judge(expected, now, why);
        return std::to_string(static_cast<int>(verdict)) + why;
    } catch (const Error& error) {
        return error.domain() == "Orvane.Catalog" && error.code() == ShootCatalog::damaged ? std::string("4")
                                                                                             : "3reopen: " + error.message();
    }
}

void flipAt(const fs::path& path, std::size_t at) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    char bytes[8];
    if (fd < 0 || ::pread(fd, bytes, 8, static_cast<off_t>(at)) != 8) std::exit(2);
    for (char& c : bytes) c = static_cast<char>(~c);
    if (::pwrite(fd, bytes, 8, static_cast<off_t>(at)) != 8) std::exit(2);
    ::close(fd);
}

// Tallies of one mode: the session's verdicts, then the reopen's.
struct ModeTally {
    int cases = 0, crashed = 0;
    std::array<int, 4> session{};
    std::array<int, 6> reopen{};
    // Reopens in silence that left a shoot out or gave none for its id.
    int missingAtReopen = 0;
};

void printTally(const char* mode, const ModeTally& tally) {
    std::printf("%s: %d cases\n  session: reported %d, as original %d, SILENT %d, other error %d\n"
                "  reopen:  reported (shoots listed damaged %d, file refused %d, lost saves told %d), as original %d, "
                "SILENT %d (a shoot missing %d), other error %d\n  crashed: %d\n",
                mode, tally.cases, tally.session[0], tally.session[1], tally.session[2], tally.session[3], tally.reopen[0],
                tally.reopen[4], tally.reopen[5], tally.reopen[1], tally.reopen[2], tally.missingAtReopen, tally.reopen[3],
                tally.crashed);
}
}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args;
    bool throughLink = false, secondName = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--through-link")
            throughLink = true;
        else if (std::string_view(argv[i]) == "--second-name")
            secondName = true;
        else
            args.emplace_back(argv[i]);
    }
    const int rounds = args.size() > 0 ? std::max(1, std::atoi(args[0].c_str())) : 1;
    const bench::ScratchFolder scratch(args.size() > 1 ? fs::path(args[1]) : fs::temp_directory_path(), "orvane-damage-sweep");
    const std::string mode = args.size() > 2 ? args[2] : "both";
    // An object's name as the fourth argument damages its pages alone.
    const std::optional<std::string> object = args.size() > 3 ? std::optional(args[3]) : std::nullopt;
    const fs::path file = scratch.path / "Catalog.sqlite";
    // What the program opens: the file, or a link to it under another name.
    const fs::path opened = throughLink ? scratch.path / "Link.sqlite" : file;
    std::vector<Uuid> ids;
    {
        ShootCatalog catalog(file);
        for (int n = 1; n <= shootCount; ++n) {
            ShootSession shoot = bench::catalogShoot(n, clipsPerShoot, [&](int index) {
                VideoClip c = bench::catalogClip(n, index);
                c.audio.transcript = "take " + std::to_string(index % 10) + " on the harbour wall at dusk";
                if (index % 9 == 0) c.decision = CullDecision::bestTake;
                return c;
            });
            shoot.safeToFormatVerified = n % 2 == 0;
            // Every other shoot is a coverage board.
            if (n % 2 == 1)
                shoot.scriptLines = std::vector{ScriptLine{.id = Uuid::random(), .text = "EXT. HARBOUR WALL - DUSK"},
                                                ScriptLine{.id = Uuid::random(), .text = "She waits at the end of the wall."}};
            catalog.save(shoot);
            ids.push_back(shoot.id);
        }
    }
    if (throughLink) {
        fs::create_symlink(file.filename(), opened);
        std::printf("the catalog opened through the link %s\n", opened.c_str());
    }
    execOn(file, "PRAGMA journal_mode=DELETE");
    const std::string pristine = readBytes(file);
    const std::size_t pageSize = 4096;
    const std::size_t pages = pristine.size() / pageSize;

    Seen original;
    std::set<Uuid> originalCoverage;
    {
        ShootCatalog catalog(opened);
        original = look(catalog, ids, scratch.path);
        originalCoverage = catalog.coverageBoardIDs();
    }
    writeBytes(file, pristine);
    const auto fresh = [&](const std::string& bytes) {
        writeBytes(file, bytes);
        fs::remove(file.string() + "-wal");
        fs::remove(file.string() + "-shm");
    };

    std::mt19937_64 random(54);
    bool failed = false;
    if (mode == "closed" || mode == "both" || mode == "all") {
        int counts[5] = {0, 0, 0, 0, 0};  // by Verdict, then the whole file refused
        int crashes = 0;
        for (int round = 0; round < rounds; ++round)
            for (std::size_t page = 0; page < pages; ++page) {
                std::string bytes = pristine;
                const std::size_t at = page * pageSize + random() % (pageSize - 8);
                for (std::size_t i = 0; i < 8; ++i) bytes[at + i] = static_cast<char>(~bytes[at + i]);
                fresh(bytes);
                const auto report = inChild([&] {
                    try {
                        ShootCatalog catalog(opened);
                        std::string why;
                        const Verdict verdict = judge(original, look(catalog, ids, scratch.path), why);
                        return std::to_string(static_cast<int>(verdict)) + why;
                    } catch (const Error& error) {
                        return error.domain() == "Orvane.Catalog" && error.code() == ShootCatalog::damaged
                                   ? std::string("4")
                                   : "3open: " + error.message();
                    }
                });
                if (!report) {
                    ++crashes;
                    std::printf("page %zu (offset %zu): crashed\n", page + 1, at);
                    continue;
                }
                const int verdict = (*report)[0] - '0';
                ++counts[verdict];
                if (verdict == 2 || verdict == 3)
                    std::printf("page %zu (offset %zu): %s: %s\n", page + 1, at, verdict == 2 ? "SILENT" : "other error",
                                report->substr(1).c_str());
            }
        std::printf("catalog: %d shoots, %d clips, %zu pages of %zu bytes; %d offset(s) per page\n", shootCount,
                    shootCount * clipsPerShoot, pages, pageSize, rounds);
        std::printf("damaged sentence: %d (the catalog file refused: %d; damaged shoots listed, refused on opening, "
                    "counted by search and named by backup: %d)\nread as original: %d\nsmaller or changed in silence: %d\n"
                    "other error: %d\ncrashed: %d\n",
                    counts[0] + counts[4], counts[4], counts[0], counts[1], counts[2], counts[3], crashes);
        failed = failed || counts[2] != 0 || crashes != 0;
    }
    if (mode == "open" || mode == "both" || mode == "all") {
        auto targets = pagesDamagedWhileOpen(file);
        if (object) std::erase_if(targets, [&](const auto& target) { return target.second != *object; });
        std::map<std::string, std::array<int, 5>> byObject;  // verdicts, then crashes
        int counts[4] = {0, 0, 0, 0};
        int crashes = 0;
        for (int round = 0; round < rounds; ++round)
            for (const auto& [page, object] : targets) {
                const std::size_t at = (page - 1) * pageSize + random() % (pageSize - 8);
                fresh(pristine);
                const auto report = inChild([&, at = at] {
                    try {
                        ShootCatalog catalog(opened);
                        // Everything in the file itself, so that the damage below is what the catalog reads next.
                        execOn(file, "PRAGMA wal_checkpoint(TRUNCATE)");
                        const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
                        char bytes[8];
                        if (fd < 0 || ::pread(fd, bytes, 8, static_cast<off_t>(at)) != 8) return std::string("3flip failed");
                        for (char& c : bytes) c = static_cast<char>(~c);
                        if (::pwrite(fd, bytes, 8, static_cast<off_t>(at)) != 8) return std::string("3flip failed");
                        ::close(fd);
                        // Another program's commit: the open catalog reads the file again.
                        execOn(file, "PRAGMA user_version = 3");
                        std::string why;
                        const Verdict verdict =
                            judgeWhileOpen(original, originalCoverage, lookWhileOpen(catalog, ids, scratch.path), why);
                        return std::to_string(static_cast<int>(verdict)) + why;
                    } catch (const Error& error) {
                        return "3open: " + error.message();
                    }
                });
                auto& tally = byObject[object];
                if (!report) {
                    ++crashes;
                    ++tally[4];
                    std::printf("open, page %zu of %s (offset %zu): crashed\n", page, object.c_str(), at);
                    continue;
                }
                const int verdict = (*report)[0] - '0';
                ++counts[verdict];
                ++tally[static_cast<std::size_t>(verdict)];
                if (verdict == 2 || verdict == 3)
                    std::printf("open, page %zu of %s (offset %zu): %s: %s\n", page, object.c_str(), at,
                                verdict == 2 ? "SILENT" : "other error", report->substr(1).c_str());
            }
        std::printf("damaged while open: %zu pages of indexes, full-text index and shoots; %d offset(s) per page\n",
                    targets.size(), rounds);
        for (const auto& [object, tally] : byObject)
            std::printf("  %-28s reported %4d  as original %4d  silent %3d  other error %3d  crashed %3d\n",
                        object.c_str(), tally[0], tally[1], tally[2], tally[3], tally[4]);
        std::printf("reported (damaged sentence or shoots listed damaged): %d\nread as original: %d\n"
                    "shorter, changed, skipped or uncounted in silence: %d\nother error: %d\ncrashed: %d\n",
                    counts[0], counts[1], counts[2], counts[3], crashes);
        failed = failed || counts[2] != 0 || crashes != 0;
    }

    // Around the program's own saves: two more shoots, the same in every case.
    const auto extraShoot = [](int n) {
        ShootSession shoot = bench::catalogShoot(n, clipsPerShoot, [&](int index) {
            VideoClip c = bench::catalogClip(n, index);
            c.audio.transcript = "take " + std::to_string(index % 10) + " on the harbour wall at dusk";
            if (index % 9 == 0) c.decision = CullDecision::bestTake;
            return c;
        });
        shoot.scriptLines = std::vector{ScriptLine{.id = Uuid::random(), .text = "EXT. HARBOUR WALL - NIGHT"}};
        return shoot;
    };
    const ShootSession savedA = extraShoot(shootCount + 1), savedB = extraShoot(shootCount + 2);
    std::vector<Uuid> allIDs = ids;
    allIDs.push_back(savedA.id);
    allIDs.push_back(savedB.id);
    // What a user sees after the saves, found without damage.
    const auto seenAfter = [&](const std::vector<const ShootSession*>& saves, std::set<Uuid>& coverage) {
        fresh(pristine);
        Seen seen;
        {
            ShootCatalog catalog(opened);
            for (const auto* shoot : saves) catalog.save(*shoot);
        }
        {
            ShootCatalog catalog(opened);
            seen = look(catalog, allIDs, scratch.path);
            coverage = catalog.coverageBoardIDs();
        }
        return seen;
    };
    std::set<Uuid> coverageA, coverageAB;
    const bool ownModes = mode == "own" || mode == "between" || mode == "all";
    const bool logMode = mode == "log" || mode == "all";
    Seen afterA, afterAB;
    if (ownModes || logMode) {
        afterA = seenAfter({&savedA}, coverageA);
        afterAB = seenAfter({&savedA, &savedB}, coverageAB);
    }
    const auto tallyReport = [](ModeTally& tally, const std::optional<std::string>& report, const std::string& label) {
        ++tally.cases;
        if (!report || report->size() < 2) {
            ++tally.crashed;
            std::printf("%s: crashed\n", label.c_str());
            return;
        }
        const int session = (*report)[0] - '0', reopen = (*report)[1] - '0';
        ++tally.session[static_cast<std::size_t>(session)];
        ++tally.reopen[static_cast<std::size_t>(reopen)];
        if (reopen == 2 && (report->find("opens as absent") != std::string::npos ||
                            report->find("left out of the list") != std::string::npos))
            ++tally.missingAtReopen;
        if (session == 2 || session == 3 || reopen == 2 || reopen == 3)
            std::printf("%s: session %d, reopen %d: %s\n", label.c_str(), session, reopen, report->substr(2).c_str());
    };

    for (const std::string ownMode : {"own", "between"}) {
        if (mode != ownMode && mode != "all") continue;
        const bool between = ownMode == "between";
        // The pages as they stand after the first save.
        fresh(pristine);
        {
            ShootCatalog catalog(opened);
            catalog.save(savedA);
        }
        auto targets = pagesDamagedWhileOpen(file);
        if (object) std::erase_if(targets, [&](const auto& target) { return target.second != *object; });
        ModeTally tally;
        for (int round = 0; round < rounds; ++round)
            for (const auto& [page, object] : targets) {
                const std::size_t at = (page - 1) * pageSize + random() % (pageSize - 8);
                fresh(pristine);
                const auto report = inChild([&, at = at] {
                    std::string session;
                    bool savedSecond = false;
                    try {
                        ShootCatalog catalog(opened);
                        catalog.save(savedA);
                        execOn(file, "PRAGMA wal_checkpoint(TRUNCATE)");
                        flipAt(file, at);
                        // Another program's commit, which leaves the catalog's tables alone.
                        execOn(file, "PRAGMA user_version = 3");
                        bool refused = false;
                        if (between) {
                            try {
                                catalog.save(savedB);
                                savedSecond = true;
                            } catch (const Error& error) {
                                if (error.code() != ShootCatalog::damaged) return "33save: " + error.message();
                                refused = true;
                            }
                        }
                        std::string why;
                        Verdict verdict = judgeWhileOpen(savedSecond ? afterAB : afterA, savedSecond ? coverageAB : coverageA,
                                                         lookWhileOpen(catalog, allIDs, scratch.path), why);
                        if (refused && verdict == Verdict::asOriginal) verdict = Verdict::damagedSentence;
                        session = std::to_string(static_cast<int>(verdict));
                        if (!why.empty()) session += "[" + why + "] ";
                    } catch (const Error& error) {
                        return "33open: " + error.message();
                    }
                    const std::string reopen = reopenVerdict(opened, savedSecond ? afterAB : afterA, original, allIDs,
                                                             scratch.path,
                                                             !secondName ? nullptr : savedSecond ? &savedB : &savedA);
                    return session.substr(0, 1) + reopen.substr(0, 1) + session.substr(1) + reopen.substr(1);
                });
                tallyReport(tally, report, ownMode + ", page " + std::to_string(page) + " of " + object + " (offset " +
                                               std::to_string(at) + ")");
            }
        printTally(between ? "damage between two of its saves, another program's commit in between"
                           : "damage after one of its saves",
                   tally);
        failed = failed || tally.session[2] != 0 || tally.reopen[2] != 0 || tally.crashed != 0;
    }

    if (logMode) {
        // The log after both saves, while another program keeps it from being merged: its frames.
        const auto holdLog = [&] {
            sqlite3* holder = nullptr;
            sqlite3_open_v2(file.c_str(), &holder, SQLITE_OPEN_READWRITE, nullptr);
            sqlite3_busy_timeout(holder, 10'000);
            sqlite3_db_config(holder, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
            sqlite3_exec(holder, "SELECT count(*) FROM shoots", nullptr, nullptr, nullptr);
            return holder;
        };
        // The file in the write-ahead mode the catalog leaves it in, so that the other program joins its log.
        fresh(pristine);
        execOn(file, "PRAGMA journal_mode=WAL");
        const std::string pristineInLogMode = readBytes(file);
        fresh(pristineInLogMode);
        {
            sqlite3* holder = holdLog();
            {
                ShootCatalog catalog(opened);
                catalog.save(savedA);
                catalog.save(savedB);
            }
            sqlite3_close(holder);
        }
        const fs::path log = file.string() + "-wal";
        const std::size_t frameSize = pageSize + 24;
        const std::size_t frames = (fs::file_size(log) - 32) / frameSize;
        ModeTally tally;
        for (int round = 0; round < rounds; ++round)
            for (std::size_t frame = 0; frame < frames; ++frame)
                for (const bool header : {true, false}) {
                    // One flip in the frame's header, one in its page.
                    const std::size_t at =
                        32 + frame * frameSize + (header ? random() % 17 : 24 + random() % (pageSize - 8));
                    fresh(pristineInLogMode);
                    const auto report = inChild([&, at = at] {
                        std::string session = "1";
                        try {
                            sqlite3* holder = holdLog();
                            {
                                ShootCatalog catalog(opened);
                                catalog.save(savedA);
                                catalog.save(savedB);
                                flipAt(log, at);
                                // Another program's commit after the damage.
                                sqlite3_exec(holder, "PRAGMA user_version = 3", nullptr, nullptr, nullptr);
                                std::string why;
                                const Verdict verdict = judgeWhileOpen(afterAB, coverageAB,
                                                                       lookWhileOpen(catalog, allIDs, scratch.path), why);
                                session = std::to_string(static_cast<int>(verdict));
                                if (!why.empty()) session += "[" + why + "] ";
                            }
                            sqlite3_close(holder);
                        } catch (const Error& error) {
                            return "33session: " + error.message();
                        }
                        const std::string reopen = reopenVerdict(opened, afterAB, original, allIDs, scratch.path,
                                                                 secondName ? &savedB : nullptr);
                        return session.substr(0, 1) + reopen.substr(0, 1) + session.substr(1) + reopen.substr(1);
                    });
                    tallyReport(tally, report, "log, frame " + std::to_string(frame) + (header ? " header" : " page") +
                                                   " (offset " + std::to_string(at) + ")");
                }
        printTally("damage in a frame of the write-ahead log after two saves, then another program's commit", tally);
        failed = failed || tally.session[2] != 0 || tally.reopen[2] != 0 || tally.crashed != 0;
    }
    return failed ? 1 : 0;
}
