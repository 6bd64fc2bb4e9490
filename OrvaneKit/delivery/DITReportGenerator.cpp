/*
 * Draws a landscape PDF report of a shoot session and stores it on disk. writePDF collects gate
 * warnings, then drives ReportPages in a fixed order: startPage, drawCards, drawGate,
 * drawTableHeader and one drawRow per clip. It passes a running y that each step lowers and that
 * page breaks reset. ReportPages holds the document, the session and the page number printed in
 * each footer. The finished bytes are written atomically, and reportFileName derives a
 * file-system-safe name from the shoot name.
 */
#include "delivery/DITReportGenerator.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "model/DestinationLabel.h"
#include "model/TimecodeFormatter.h"
#include "platform/core/DateText.h"
#include "platform/core/Error.h"
#include "platform/core/Graphemes.h"
#include "platform/fs/FileContents.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/PdfDocument.h"

namespace orvane::DITReportGenerator {

namespace fs = std::filesystem;
using Graphics::Rgb;
using Graphics::Typeface;

namespace {

// Page points with y measured upward: the title band spans 546 to 612 and the footer sits at 16.
constexpr double pageWidth = 792;
constexpr double pageHeight = 612;
constexpr double margin = 36;
constexpr double tableWidth = pageWidth - 2 * margin;

constexpr Rgb white{1, 1, 1};
constexpr Rgb black{0, 0, 0};
constexpr Rgb gray{0.5, 0.5, 0.5};
constexpr Rgb darkGray{1.0 / 3.0, 1.0 / 3.0, 1.0 / 3.0};
constexpr Rgb systemRed{1.0, 0.231, 0.188};
constexpr Rgb subtitleWhite{0.78, 0.78, 0.78};
constexpr Rgb bandColour{0.08, 0.09, 0.11};
constexpr Rgb verifiedColour{0.12, 0.78, 0.48};
constexpr Rgb unconfirmedColour{0.95, 0.65, 0.18};
constexpr Rgb cardColour{0.95, 0.96, 0.98};
constexpr Rgb tableHeaderColour{0.16, 0.18, 0.22};
constexpr Rgb shadedRowColour{0.97, 0.975, 0.985};
constexpr Rgb placeholderGrey{0.85, 0.85, 0.85};
constexpr Rgb bestTakeColour{0.05, 0.52, 0.30};

constexpr std::string_view footerCredit = "Orvane \u00B7 offload verified with xxHash64 \u00B7 takes ranked on set";

// A whole number of a double, truncated towards zero; nothing when it has none (NaN, infinite,
// beyond 64 bits), so that a damaged value never reaches an undefined conversion.
std::optional<std::int64_t> truncated(double value) noexcept {
    if (!std::isfinite(value)) return std::nullopt;
    const double whole = std::trunc(value);
    // These bounds lie just inside the int64 range of about ±9.22e18, so the cast below is
    // defined.
    if (whole < -9.2e18 || whole > 9.2e18) return std::nullopt;
    return static_cast<std::int64_t>(whole);
}

std::string wholeText(double value) {
    const auto whole = truncated(value);
    // A value with no whole number shows as an em dash.
    return whole ? std::to_string(*whole) : std::string("\u2014");
}

// The first `count` user-perceived characters of `text`, and what follows them.
std::pair<std::string, std::string> splitAfter(const std::string& text, std::size_t count) {
    const std::size_t at = Unicode::graphemeOffset(text, count);
    return {text.substr(0, at), text.substr(at)};
}

std::string rankText(const VideoClip& clip) {
    // Only a clip with both a rank and a score shows a rank. With a score of 87.6, rank 1 reads
    // "TRACK 1 BEST (87%)" and rank 3 reads "Track V3 Alt (87%)".
    if (clip.takeRank && clip.takeScore) {
        const std::string score = wholeText(clip.takeScore->totalScore);
        if (*clip.takeRank == 1) return "TRACK 1 BEST (" + score + "%)";
        return "Track V" + std::to_string(*clip.takeRank) + " Alt (" + score + "%)";
    }
    return clip.isGarbage() ? "FLAGGED GARBAGE" : "Kept \u00B7 V1";
}

// The notes of a clip, whole: they are wrapped in their column.
std::string notesText(const VideoClip& clip) {
    // The crew comment comes first. Then comes exactly one of these, in this order of preference:
    // the flags, the score rationale, or the first 48 characters of the talent transcript. The
    // parts are joined with a middle dot.
    std::vector<std::string> parts;
    if (!clip.audio.crewComments.empty()) parts.push_back("Crew: \"" + clip.audio.crewComments.front().text + "\"");
    if (!clip.flags.empty()) {
        std::string flags;
        for (const QualityFlag flag : clip.flags) {
            if (!flags.empty()) flags += ", ";
            flags += rawValue(flag);
        }
        parts.push_back(std::move(flags));
    } else if (clip.takeScore && !clip.takeScore->rationale.empty()) {
        parts.push_back(clip.takeScore->rationale);
    } else if (!clip.audio.talentLineTranscript.empty()) {
        parts.push_back("\"" + splitAfter(clip.audio.talentLineTranscript, 48).first + "\"");
    }
    std::string joined;
    for (const auto& part : parts) {
        if (!joined.empty()) joined += " \u00B7 ";
        joined += part;
    }
    return joined;
}

// Where each text of a clip row may run: from its column's x to a little short of the next one.
constexpr double columnGap = 6;
// Each width is the distance between two column x positions less columnGap, so the clip column is
// 271 − 110 − 6 = 155 points.
constexpr double clipColumnWidth = 271 - 110 - columnGap;
constexpr double binColumnWidth = 386 - 271 - columnGap;
constexpr double cleanColumnWidth = 484 - 386 - columnGap;
constexpr double hashColumnWidth = 594 - 484 - columnGap;
// The notes column is the last, so it ends at the right margin: 36 + 720 − 594 − 4 = 158 points.
constexpr double notesColumnWidth = margin + tableWidth - 594 - 4;
constexpr double rowHeight = 48;
constexpr double notesLineHeight = 9.5;
// Beyond this many lines the last one ends in an ellipsis, so one long comment cannot fill a page.
constexpr std::size_t maxNotesLines = 6;
constexpr double cardWidth = 174;
constexpr double cardInset = 8;

class ReportPages {
public:
    ReportPages(Graphics::PdfDocument& pdf, const ShootSession& session) : pdf_(pdf), session_(session) {}

    void startPage() {
        pdf_.fillRect(0, 0, pageWidth, pageHeight, white);
        // The dark band covers the top 66 points, from 546 to the page top at 612.
        pdf_.fillRect(0, 546, pageWidth, 66, bandColour);
        pdf_.drawText(36, 584, "ORVANE \u00B7 DIT OFFLOAD & BEST-TAKE REPORT", Typeface::bold, 13, white);
        // The subtitle stops short of the status at 507.
        pdf_.drawText(36, 564, session_.name + "   \u00B7   Generated: " + DateText::mediumDateShortTime(Date::now()),
                      Typeface::regular, 9.5, subtitleWhite, 507 - 36 - 12);
        // The status reflects session_.safeToFormatVerified and is repeated on every page.
        if (session_.safeToFormatVerified)
            pdf_.drawText(507, 574, "VERIFIED COPIES \u00B7 DUAL xxHash64", Typeface::bold, 9.5, verifiedColour);
        else
            pdf_.drawText(507, 574, "FORMAT SAFETY UNCONFIRMED", Typeface::bold, 9.5, unconfirmedColour);
        pdf_.drawText(36, 16, footerCredit, Typeface::regular, 8, gray);
        pdf_.drawText(720, 16, "Page " + std::to_string(page_), Typeface::regular, 8, gray);
    }

    // page_ starts at 1 and is raised before the next page's footer is drawn, so each footer shows
    // its own number.
    void breakPage() {
        pdf_.endPage();
        ++page_;
        startPage();
    }

    // Draws an 18-point bar whose top is 2 points above y, with titles at the same x positions as
    // drawRow's texts, and leaves y 22 points lower.
    void drawTableHeader(double& y) {
        pdf_.fillRect(margin, y - 16, tableWidth, 18, tableHeaderColour);
        static constexpr std::pair<double, std::string_view> titles[] = {
            {42, "THUMB"},     {110, "CLIP & CAMERA"}, {271, "BIN / RANK"},
            {386, "CLEAN IN-OUT"}, {484, "xxHash64"}, {594, "AI NOTES / CREW COMMENTS / FLAGS"}};
        static constexpr double widths[] = {110 - 42 - columnGap, clipColumnWidth,  binColumnWidth,
                                            cleanColumnWidth,     hashColumnWidth, notesColumnWidth};
        for (std::size_t i = 0; i < 6; ++i)
            pdf_.drawText(titles[i].first, y - 12, titles[i].second, Typeface::bold, 7.5, white, widths[i]);
        y -= 22;
    }

    void drawCards() {
        const std::string cards[4][2] = {
            {"CLIPS ANALYZED", std::to_string(session_.clips.size()) + " total (" +
                                   std::to_string(session_.keptClips().size()) + " kept \u00B7 " +
                                   std::to_string(session_.garbageClips().size()) + " flagged)"},
            {"DATA VERIFIED", TimecodeFormatter::bytes(session_.totalBytesOffloaded) + " \u00B7 Peak " +
                                  wholeText(session_.peakThroughputMBps) + " MB/s"},
            {"BEST-TAKE GROUPS", std::to_string(session_.takeGroups.size()) + " lines ranked on Track 1"},
            {"TIME SAVED",
             TimecodeFormatter::shortDuration(session_.timeSavedByCulling()) + " garbage/dead-roll trimmed"},
        };
        for (int i = 0; i < 4; ++i) {
            // Cards start at 36 and step by 182, so a width of 174 leaves an 8-point gap. The
            // fourth card ends at 582 + 174 = 756, the right margin.
            const double x = 36 + 182 * i;
            pdf_.fillRect(x, 482, cardWidth, 42, cardColour);
            pdf_.drawText(x + cardInset, 506, cards[i][0], Typeface::bold, 7.5, darkGray, cardWidth - 2 * cardInset);
            pdf_.drawText(x + cardInset, 491, cards[i][1], Typeface::bold, 9, black, cardWidth - 2 * cardInset);
        }
        // Counts receipt paths only; no file is checked.
        const std::string mhl = session_.mhlWrittenPaths.empty()
                                    ? std::string("Not written")
                                    : std::to_string(session_.mhlWrittenPaths.size()) + " receipt files";
        pdf_.drawText(36, 462, storageLine(mhl), Typeface::regular, 8.5, darkGray, tableWidth);
    }

    // The destinations as folders; long ones lose their leading folders first, so that the line
    // still names both drives and the manifests.
    std::string storageLine(const std::string& mhl) {
        std::string primary = destinationLabel(session_.primaryDestinationName, session_.primaryDestinationPath, "In-Place");
        std::string backup = destinationLabel(session_.backupDestinationName, session_.backupDestinationPath, "None");
        const auto line = [&] {
            return "Primary SSD: " + primary + "   |   Backup SSD: " + backup + "   |   ASC MHL: " + mhl;
        };
        static const std::string ellipsis = "\u2026";
        const auto shorten = [](std::string& label) {
            // Example: "/Volumes/A/Shoot" becomes "…/A/Shoot", then "…/Shoot". After an ellipsis
            // the search starts one byte past it, so the slash it kept is skipped. A label with no
            // further slash cannot shorten and returns false.
            const std::size_t from = label.rfind(ellipsis, 0) == 0 ? ellipsis.size() + 1 : 1;
            const std::size_t slash = label.find('/', from);
            if (slash == std::string::npos) return false;
            label = ellipsis + label.substr(slash);
            return true;
        };
        // Each pass shortens the longer label, or the other one when the longer cannot be
        // shortened. When neither can, the loop stops and the line is returned as it is, still too
        // wide.
        while (pdf_.textWidth(line(), Typeface::regular, 8.5) > tableWidth) {
            const bool primaryLonger = primary.size() >= backup.size();
            if (!shorten(primaryLonger ? primary : backup) && !shorten(primaryLonger ? backup : primary)) break;
        }
        return line();
    }

    void drawGate(const std::vector<std::string>& lines, double& y) {
        if (lines.empty()) return;
        pdf_.drawText(36, 442, "Check the Gate \u00B7 Review before formatting", Typeface::bold, 10, black, tableWidth);
        // Gate lines start below the title at 442 and step down 14 points, moving to a new page
        // below 65.
        y = 427;
        for (const auto& line : lines) {
            if (y < 65) {
                breakPage();
                y = 520;
            }
            pdf_.drawText(36, y, line, Typeface::regular, 9, darkGray, tableWidth);
            y -= 14;
        }
        // If fewer than 100 points are left after the gate, the table moves to a new page. With no
        // gate lines y stays at 442 and the table starts there.
        if (y < 100) {
            breakPage();
            y = 520;
        }
    }

    void drawRow(const VideoClip& clip, std::size_t index, double& y) {
        // Notes wrap within their column and the row grows to hold them.
        auto notes = pdf_.wrapLines(notesText(clip), Typeface::regular, 7.5, notesColumnWidth);
        if (notes.size() > maxNotesLines) {
            // Lines beyond the sixth are appended to the sixth, which drawText then limits to the
            // column width.
            for (std::size_t i = maxNotesLines; i < notes.size(); ++i) notes[maxNotesLines - 1] += " " + notes[i];
            notes.resize(maxNotesLines);
        }
        // One notes line gives 24 points, under the 48-point minimum; six lines give 16 + 9.5 × 5
        // + 8 = 71.5.
        const double notesDepth = 16 + notesLineHeight * static_cast<double>(notes.size() > 1 ? notes.size() - 1 : 0) + 8;
        const double height = std::max(rowHeight, notesDepth);
        // A row that would reach below the 36-point bottom margin moves to a new page, which gets
        // its own header from 526.
        if (y - height < 36) {
            breakPage();
            y = 526;
            drawTableHeader(y);
        }
        const double t = y;
        const double b = t - height;
        // Odd-numbered rows are shaded.
        if (index % 2 == 1) pdf_.fillRect(margin, b + 4, tableWidth, height, shadedRowColour);

        std::optional<Graphics::Bitmap> thumbnail;
        // An empty path, or one holding a NUL byte, is not read. Either that or a file that gives
        // no bitmap leaves a grey placeholder.
        if (clip.thumbnailPath && !clip.thumbnailPath->empty() && clip.thumbnailPath->find('\0') == std::string::npos)
            thumbnail = Graphics::readJpegFile(*clip.thumbnailPath);
        if (thumbnail)
            pdf_.drawBitmap(*thumbnail, 40, t - 48 + 9, 62, 36);
        else
            pdf_.fillRect(40, t - 48 + 9, 62, 36, placeholderGrey);

        // Green marks a best-take decision or rank 1, red marks garbage, and everything else is
        // black.
        const Rgb rankColour = (clip.decision == CullDecision::bestTake || clip.takeRank == std::int64_t{1})
                                   ? bestTakeColour
                                   : clip.isGarbage() ? systemRed : black;
        pdf_.drawText(110, t - 14, clip.fileName, Typeface::bold, 9, black, clipColumnWidth);
        pdf_.drawText(110, t - 27,
                      clip.cameraLabel + " \u00B7 " + clip.codec + " " + clip.resolutionLabel() + " " +
                          clip.fpsLabel() + "p",
                      Typeface::regular, 7.5, darkGray, clipColumnWidth);
        pdf_.drawText(110, t - 38, "TC " + clip.startTimecode + " \u00B7 " + TimecodeFormatter::bytes(clip.fileSize),
                      Typeface::regular, 7.2, gray, clipColumnWidth);
        pdf_.drawText(271, t - 15, rawValue(clip.bin), Typeface::bold, 8.5, rankColour, binColumnWidth);
        pdf_.drawText(271, t - 28, rankText(clip), Typeface::bold, 7.5, rankColour, binColumnWidth);
        pdf_.drawText(386, t - 16, fmt::format("{:.1f}s \u2192 {:.1f}s", clip.cleanIn, clip.cleanOut),
                      Typeface::regular, 8, black, cleanColumnWidth);
        pdf_.drawText(386, t - 29, clip.trimmedSummary(), Typeface::regular, 7.2, darkGray, cleanColumnWidth);
        pdf_.drawText(484, t - 16, clip.xxHash64.value_or("\u2014"), Typeface::monospaced, 7.5, black, hashColumnWidth);
        pdf_.drawText(484, t - 29, clip.verificationLabel(), Typeface::regular, 7.2, darkGray, hashColumnWidth);
        for (std::size_t i = 0; i < notes.size(); ++i)
            pdf_.drawText(594, t - 16 - notesLineHeight * static_cast<double>(i), notes[i], Typeface::regular, 7.5,
                          i == 0 ? black : darkGray, notesColumnWidth);
        // The next row starts where this one ends.
        y = b;
    }

private:
    Graphics::PdfDocument& pdf_;
    const ShootSession& session_;
    int page_ = 1;
};

[[noreturn]] void contextFailure(const fs::path& destination) {
    throw Error(std::string(errorDomain), contextError,
                "Could not create PDF context at " + destination.string() + ".", destination.string());
}

}  // namespace

fs::path writePDF(const WriteParams& params) {
    const fs::path& destination = params.destination;
    // The destination's folders are created before any drawing, so a folder that cannot be made
    // fails before the work is done.
    if (destination.has_parent_path()) FileSystem::createFoldersDurably(destination.parent_path());

    std::vector<std::string> gateLines;
    // The warnings callback is optional, and a missing project rate is passed as 0. Recorder
    // warnings follow the callback's lines.
    if (params.shootWarnings) gateLines = params.shootWarnings(params.session.clips, params.projectFPS.value_or(0));
    if (params.session.recorderWarnings)
        gateLines.insert(gateLines.end(), params.session.recorderWarnings->begin(), params.session.recorderWarnings->end());

    Graphics::PdfDocument pdf(pageWidth, pageHeight);
    if (!pdf.valid()) contextFailure(destination);
    ReportPages pages(pdf, params.session);
    pages.startPage();
    pages.drawCards();
    // The first page's content begins at 442, below the storage line at 462.
    double y = 442;
    pages.drawGate(gateLines, y);
    pages.drawTableHeader(y);
    for (std::size_t i = 0; i < params.session.clips.size(); ++i) pages.drawRow(params.session.clips[i], i, y);
    pdf.endPage();
    // finish gives nothing when the document cannot be completed, and that is reported the same
    // way as a failed context.
    const auto bytes = pdf.finish();
    if (!bytes) contextFailure(destination);
    // Staged, flushed and renamed: a full disk fails here and leaves any older report in place.
    FileSystem::writeAtomically(destination, *bytes);
    return destination;
}

std::string reportFileName(std::string_view shootName) {
    std::string name;
    for (const char c : shootName) {
        const auto byte = static_cast<unsigned char>(c);
        // Spaces and slashes become underscores, other control bytes and DEL are dropped, and
        // UTF-8 bytes are kept.
        if (c == ' ' || c == '/') name.push_back('_');
        else if (byte >= 0x20 && byte != 0x7F) name.push_back(c);
    }
    const std::size_t firstKept = name.find_first_not_of('.');
    // Leading dots are removed so the file is not hidden. An all-dot name becomes empty, which
    // gives "_DIT_Report.pdf".
    name.erase(0, firstKept == std::string::npos ? name.size() : firstKept);
    // Room for the suffix and the hidden staging name within the 255 bytes of a file name.
    constexpr std::size_t maxBytes = 180;
    if (name.size() > maxBytes) {
        std::size_t cut = maxBytes;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    return name + "_DIT_Report.pdf";
}

fs::path reportPath(const fs::path& reportsFolder, std::string_view shootName) {
    return reportsFolder / reportFileName(shootName);
}

}  // namespace orvane::DITReportGenerator
