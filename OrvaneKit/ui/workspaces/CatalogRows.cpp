/*
 * Turns catalog records into the display texts of shoot rows and clip-hit rows, and checks stored
 * media and thumbnail paths on disk. shootRow and hitRow each build a plain struct for one row.
 * fittedDrives then shortens a built shoot row's drives line to a pixel width, using the
 * primaryDrive and backupDrive texts the row keeps separately. mediaConnected and thumbnail use
 * the error-code overloads of std::filesystem, so a missing or unreadable path gives false or
 * nothing rather than an exception.
 */
#include "ui/workspaces/CatalogRows.h"

#include "model/DestinationLabel.h"
#include "model/ShotBin.h"
#include "model/TimecodeFormatter.h"
#include "platform/core/DateText.h"
#include "ui/QtTheme.h"

#include <QImageReader>

#include <algorithm>
#include <system_error>

namespace orvane::ui::catalogRows {
namespace fs = std::filesystem;

namespace {
// A thumbnail is a small JPEG; anything far larger is not one.
constexpr std::uintmax_t thumbnailByteLimit = 16u << 20;
// Passed to QImageReader::setAllocationLimit, which takes megabytes and is static, so it sets the
// limit for every reader in the process.
constexpr int thumbnailAllocationMB = 64;
}  // namespace

// The two drive texts come from destinationLabel with an empty third argument. A damaged shoot
// keeps its title but has its totals and drives replaced, and it never shows as verified.
ShootRow shootRow(const CatalogShootSummary& shoot) {
    ShootRow row;
    row.title = qText(shoot.name);
    row.totals = QStringLiteral("%1 clips \u00B7 %2 Best Takes \u00B7 ").arg(shoot.clipCount).arg(shoot.bestTakeCount) +
                 qText(TimecodeFormatter::bytes(shoot.totalBytes));
    row.primaryDrive = qText(destinationLabel(shoot.primaryDrive, shoot.primaryFolder, {}));
    row.backupDrive = qText(destinationLabel(shoot.backupDrive, shoot.backupFolder, {}));
    row.drives = QStringLiteral("SSD 1: ") + row.primaryDrive + QStringLiteral(" \u00B7 SSD 2: ") + row.backupDrive;
    row.verified = shoot.safeToFormat;
    if (shoot.damaged) {
        // Its counts may be damaged too: only what names it is shown.
        row.damaged = true;
        row.verified = false;
        row.totals = QStringLiteral("DAMAGED \u00B7 ") + qText(DateText::mediumDateShortTime(shoot.createdAt));
        row.drives = QStringLiteral("Cannot be read from the catalog. Restore it from a catalog backup.");
    }
    return row;
}

// The drives line is returned unchanged when the shoot is damaged or the line already fits.
// Otherwise the room left after both fixed prefixes is split. With room 120 the half is 60: a
// primary of 30 keeps 30 and the backup gets 90; a primary of 100 with a backup of 40 gets 80 and
// the backup 40; two drives both over 60 get 60 each. Room is clamped at zero, which elides both
// names away.
QString fittedDrives(const ShootRow& row, const QFontMetrics& metrics, int width) {
    if (row.damaged || metrics.horizontalAdvance(row.drives) <= width) return row.drives;
    const QString first = QStringLiteral("SSD 1: "), second = QStringLiteral(" \u00B7 SSD 2: ");
    const int room = std::max(0, width - metrics.horizontalAdvance(first + second));
    const int primary = metrics.horizontalAdvance(row.primaryDrive), backup = metrics.horizontalAdvance(row.backupDrive);
    // Half each; a drive that needs less leaves the rest to the other.
    const int half = room / 2;
    const int primaryRoom = primary <= half ? primary : backup <= half ? room - backup : half;
    return first + metrics.elidedText(row.primaryDrive, Qt::ElideLeft, primaryRoom) + second +
           metrics.elidedText(row.backupDrive, Qt::ElideLeft, room - primaryRoom);
}

// An empty list, or one with no damaged shoot, gives an empty string. Callers use that empty
// string to hide the note. A single damaged shoot gets the singular wording.
QString unreadableNote(const std::vector<CatalogShootSummary>& shoots) {
    const auto count = std::count_if(shoots.begin(), shoots.end(), [](const auto& s) { return s.damaged; });
    if (count == 0) return {};
    return count == 1 ? QStringLiteral("1 shoot could not be read; its clips may be missing from these results.")
                      : QStringLiteral("%1 shoots could not be read; their clips may be missing from these results.").arg(count);
}

HitRow hitRow(const CatalogClipHit& hit, bool connected) {
    HitRow row;
    row.fileName = qText(hit.fileName);
    row.bin = qText(std::string(rawValue(hit.bin)));
    row.bestTake = hit.isBestTake;
    row.driveState = connected ? QStringLiteral("SSD ONLINE") : QStringLiteral("DRIVE UNPLUGGED");
    // The first twelve characters of the checksum, counted as characters, not bytes.
    const QString checksum = qText(hit.xxh64).left(12);
    row.details = qText(hit.shootName) + QStringLiteral(" \u00B7 ") + qText(hit.cameraLabel) + QStringLiteral(" \u00B7 ") +
                  qText(hit.codec) + QStringLiteral(" ") + qText(hit.resolution) + QStringLiteral(" \u00B7 TC ") +
                  qText(hit.startTimecode) + QStringLiteral(" \u00B7 xxH64:") + checksum;
    // Crew comments win over a transcript. When both are empty, remarkKind stays none and remark
    // stays empty.
    if (!hit.crewComments.empty()) {
        row.remarkKind = Remark::crew;
        row.remark = QStringLiteral("\U0001F399 Crew: \"") + qText(hit.crewComments) + QStringLiteral("\"");
    } else if (!hit.transcript.empty()) {
        row.remarkKind = Remark::transcript;
        row.remark = QStringLiteral("\"") + qText(hit.transcript) + QStringLiteral("\"");
    }
    row.action = connected ? QStringLiteral("Reveal") : QStringLiteral("Open Shoot");
    return row;
}

// An empty path is never connected. A missing file, a directory or any file-system error gives
// false.
bool mediaConnected(const std::string& primaryPath) {
    if (primaryPath.empty()) return false;
    std::error_code error;
    return fs::is_regular_file(fs::path(primaryPath), error);
}

std::optional<QImage> thumbnail(const std::optional<std::string>& path) {
    if (!path || path->empty()) return std::nullopt;
    std::error_code error;
    const fs::path file(*path);
    if (!fs::is_regular_file(file, error)) return std::nullopt;
    const auto size = fs::file_size(file, error);
    // Zero-byte files and files over 16 MiB are rejected before any decoding, and so is a file
    // whose size could not be read.
    if (error || size == 0 || size > thumbnailByteLimit) return std::nullopt;
    QImageReader::setAllocationLimit(thumbnailAllocationMB);
    QImageReader reader(QString::fromStdString(file.string()));
    QImage image = reader.read();
    // A file that exists but does not decode as an image also yields nothing.
    if (image.isNull()) return std::nullopt;
    return image;
}

}  // namespace orvane::ui::catalogRows
