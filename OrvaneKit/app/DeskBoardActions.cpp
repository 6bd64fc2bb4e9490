// The coverage board: the desk's save and busy rule, board choice, script lines and decisions,
// the pickup list, the script cut, and the desk's part of an ingest's end.

#include "app/ActionSupport.h"
#include "app/OrvaneViewModel.h"
#include "catalog/ShootCatalog.h"
#include "platform/core/Error.h"
#include "platform/core/CharacterClasses.h"
#include "platform/core/Utf8.h"
#include "platform/fs/FileContents.h"
#include "production/ScriptCoverage.h"
#include "production/ScriptCut.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

namespace orvane::app {
// Saves a shoot. On failure it shows the error and returns false, leaving session_ as it was. On
// success the open shoot is replaced when the ids match and the catalog is refreshed. Callers use
// the result to decide whether to refresh the board.
bool OrvaneViewModel::saveProduction(const ShootSession& shoot) {
    try {
        environment_.catalog.save(shoot);
    } catch (const std::exception& error) {
        setErrorMessage(std::string(error.what()));
        return false;
    }
    if (shoot.id == session_.id) setSession(shoot);
    refreshCatalog();
    return true;
}

// Selects the board and persists the choice under "ProductionBoardID". An empty id removes the
// key. A settings failure is shown, but the board is still selected and refreshed.
void OrvaneViewModel::useBoard(std::optional<Uuid> id) {
    setBoardID(id);
    try {
        if (id) {
            environment_.settings.setValue("ProductionBoardID", SettingsStore::Value(id->text()));
        } else {
            environment_.settings.remove("ProductionBoardID");
        }
    } catch (const std::exception& error) {
        setErrorMessage(std::string(error.what()));
    }
    refreshBoard();
}

// A read error is shown and gives nullopt; a shoot the catalog no longer holds gives nullopt with
// no message.
std::optional<ShootSession> OrvaneViewModel::openStoredShoot(const Uuid& id) {
    try {
        return environment_.catalog.openShoot(id);
    } catch (const std::exception& error) {
        setErrorMessage(std::string(error.what()));
        return std::nullopt;
    }
}

// Rebuilds the board list, the board shoot and its clip pool. The pool holds the board's own clips
// first, then those of each coverage source. A clip id already taken is skipped, so the first
// occurrence wins.
void OrvaneViewModel::refreshBoard() {
    ShootCatalog& catalog = environment_.catalog;
    // A shoot that cannot be read is named, never left out of the board in silence.
    std::vector<std::string> unreadable;
    const auto read = [&](const Uuid& id) -> std::optional<ShootSession> {
        try {
            return catalog.openShoot(id);
        } catch (const std::exception& error) {
            // Several shoots failing with the same message show it once.
            if (std::find(unreadable.begin(), unreadable.end(), error.what()) == unreadable.end())
                unreadable.emplace_back(error.what());
            return std::nullopt;
        }
    };
    try {
        setAvailableBoards(catalog.coverageBoardIDs());
    } catch (const std::exception& error) {
        unreadable.emplace_back(error.what());
    }
    // A board id whose shoot cannot be read leaves no board.
    setBoard(boardID_ ? read(*boardID_) : std::nullopt);
    if (board_) {
        std::vector<VideoClip> clips;
        std::set<Uuid> seen;
        const auto take = [&](const ShootSession& shoot) {
            for (const auto& clip : shoot.clips)
                if (seen.insert(clip.id).second) clips.push_back(clip);
        };
        take(*board_);
        for (const auto& source : board_->coverageSources.value_or(std::vector<Uuid>{})) {
            // A board listing itself as a source is not read twice.
            if (source == board_->id) continue;
            if (const auto shoot = read(source)) take(*shoot);
        }
        setBoardClips(std::move(clips));
    } else {
        setBoardClips({});
    }
    if (!unreadable.empty()) setErrorMessage(joinedLines(unreadable));
}

// The board as it stands now: the open shoot itself when it is the board (its newest edits
// included), otherwise the catalog's copy. A board that cannot be read is never edited: the save
// would replace it with what is left.
ShootSession OrvaneViewModel::boardForEdit(const Uuid& boardID) {
    // Callers compare the returned id with the requested one to tell an unreadable board from a
    // real one.
    if (boardID == session_.id) return session_;
    if (auto stored = openStoredShoot(boardID)) return std::move(*stored);
    return ShootSession{};
}

// Parses text into script lines and appends them to the board, or to the open shoot when there is
// no board. It saves the result and makes that shoot the board. It returns false when the desk is
// busy, nothing parsed, the board is unreadable or the save failed.
bool OrvaneViewModel::addLines(std::string_view text, bool shots, bool fountain) {
    if (deskBusy()) return false;
    auto lines = ScriptCut::lines(text, shots, fountain);
    if (lines.empty()) return false;
    ShootSession target = session_;
    if (board_) {
        target = boardForEdit(board_->id);
        if (target.id != board_->id) return false;  // the board is gone from the catalog
    }
    // An untitled shoot with no clips takes the current shoot name before its first save.
    if (target.name == "Untitled Shoot" && target.clips.empty()) target.name = shootName_;
    auto all = target.scriptLines.value_or(std::vector<ScriptLine>{});
    all.insert(all.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
    target.scriptLines = std::move(all);
    if (!saveProduction(target)) return false;
    useBoard(target.id);
    return true;
}

void OrvaneViewModel::importScript(bool shots) {
    if (!environment_.prompter) return;
    const auto file =
        environment_.prompter->chooseFile("Import Script", {"public.plain-text", "com.adobe.pdf", "fountain"});
    if (file) loadScript(*file, shots);
}

// Reads a script file's text and passes it to addLines. PDFs go through pdfText. Any other file is
// read raw and must be valid UTF-8. Text that is empty after trimming whitespace is refused with
// the same message as an unreadable PDF. Fountain parsing is chosen by the lower-cased extension,
// compared without its dot.
void OrvaneViewModel::loadScript(const std::filesystem::path& file, bool shots) {
    const std::string ext = lowerExtension(file);
    const std::string unreadable = Error::failure("The file has no readable text.").message();
    std::string text;
    if (ext == "pdf") {
        const auto pdf = environment_.desk.script->pdfText(file);
        if (!pdf) {
            setErrorMessage(unreadable);
            return;
        }
        text = *pdf;
    } else {
        try {
            text = FileSystem::readContents(file);
        } catch (const std::exception& error) {
            setErrorMessage(std::string(error.what()));
            return;
        }
        if (!Utf8::isValid(text)) {
            setErrorMessage("The file “" + file.filename().string() + "” couldn’t be read because it isn’t UTF-8 text.");
            return;
        }
    }
    if (Unicode::trimmedWhitespace(text).empty()) {
        setErrorMessage(unreadable);
        return;
    }
    addLines(text, shots, ext == "fountain");
}

// Adds the open shoot to the board's coverage sources. It does nothing when there is no readable
// board, the board is the open shoot, the shoot is already listed or it has no clips. Each of
// those cases still refreshes the board; a failed save does not.
void OrvaneViewModel::includeCurrentRoll() {
    if (!boardID_) return refreshBoard();
    auto board = openStoredShoot(*boardID_);
    if (!board || board->id == session_.id) return refreshBoard();
    auto sources = board->coverageSources.value_or(std::vector<Uuid>{});
    if (std::find(sources.begin(), sources.end(), session_.id) != sources.end() || session_.clips.empty())
        return refreshBoard();
    sources.push_back(session_.id);
    board->coverageSources = std::move(sources);
    if (saveProduction(*board)) refreshBoard();
}

// Records a decision, approved clip and reviewed candidates on one script line of the board, found
// by line id. It does nothing without a board id or when the board is unreadable, has no script
// lines or lacks the line.
void OrvaneViewModel::decideLine(const ScriptLine& line, std::optional<std::string> decision,
                                 std::vector<Uuid> candidates, std::optional<Uuid> clip) {
    if (!boardID_) return;
    ShootSession board = boardForEdit(*boardID_);
    if (board.id != *boardID_ || !board.scriptLines) return;
    auto& lines = *board.scriptLines;
    const auto at = std::find_if(lines.begin(), lines.end(), [&](const ScriptLine& l) { return l.id == line.id; });
    if (at == lines.end()) return;
    at->decision = std::move(decision);
    at->approvedClip = clip;
    at->reviewedClipIDs = std::move(candidates);
    if (saveProduction(board)) refreshBoard();
}

// Writes a pickup list: the board name first, then one row per line whose coverage status is not
// "Covered". The list is built before the save location is asked for. Without a prompter nothing
// is written.
void OrvaneViewModel::exportPickups() {
    if (!board_) return;
    std::vector<std::string> rows{board_->name};
    for (const auto& line : board_->scriptLines.value_or(std::vector<ScriptLine>{})) {
        const auto coverage = environment_.desk.script->coverage(line, boardClips_);
        if (coverage.status == "Covered") continue;
        std::vector<std::string> parts{coverage.status, line.text, coverage.reason};
        // The clip time has two decimals, e.g. 3.5 seconds reads "@ 3.50s".
        if (coverage.clip) parts.push_back(coverage.clip->fileName + " @ " + fmt::format("{:.2f}", coverage.second) + "s");
        std::string row;
        // Empty parts are dropped, so no doubled separator appears.
        for (const auto& part : parts) {
            if (part.empty()) continue;
            if (!row.empty()) row += kDot;
            row += part;
        }
        rows.push_back(std::move(row));
    }
    if (!environment_.prompter) return;
    const auto to = environment_.prompter->chooseSaveLocation("Export Pickup List", "Pickup List.txt");
    if (!to) return;
    try {
        FileSystem::writeAtomically(*to, joinedLines(rows));
    } catch (const std::exception& error) {
        setErrorMessage(std::string(error.what()));
    }
}

void OrvaneViewModel::exportScriptCut() {
    if (!board_ || !environment_.prompter) return;
    const auto to = environment_.prompter->chooseSaveLocation("Export Script Cut", "Script Cut.fcpxml");
    if (!to) return;
    const std::string failure =
        attemptVoid([&] { environment_.desk.script->exportScriptCut(*board_, boardClips_, nleOptions_, *to); });
    if (failure.empty()) {
        setStatusBanner(std::string("Script cut saved."));
    } else {
        setErrorMessage(failure);
    }
}

// The desk's end of an ingest: the roll joins the board, and clips with a daily issue are listed
// in a report. Then either review media is prepared or sound is synced, never both. A clip counts
// as analysed unless analysisPending is true, so an unset flag counts. Sync runs only without
// existing matches, with recorder files, and once something is analysed.
void OrvaneViewModel::productionIngestCompleted() {
    includeCurrentRoll();
    std::vector<std::string> problems;
    for (const auto& clip : session_.clips)
        if (clip.dailyIssue) problems.push_back(clip.fileName + kDot + *clip.dailyIssue);
    if (!problems.empty()) setWorkflowReport(WorkflowReport("Dailies", joinedLines(problems)));
    const bool analysed = std::any_of(session_.clips.begin(), session_.clips.end(),
                                      [](const VideoClip& c) { return c.analysisPending != true; });
    if (autoPrepare_ && analysed) {
        prepareReviewMedia(true);
        return;
    }
    if (session_.syncMatches) return;
    if (!session_.recorderFiles || session_.recorderFiles->empty()) return;
    if (analysed) syncSound();
}

}  // namespace orvane::app
