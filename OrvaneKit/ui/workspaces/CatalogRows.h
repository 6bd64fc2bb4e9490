#pragma once

#include "catalog/CatalogClipHit.h"
#include "catalog/CatalogShootSummary.h"

#include <QFontMetrics>
#include <QImage>
#include <QString>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvane::ui::catalogRows {

// The texts of a shoot row, as drawn.
struct ShootRow {
    QString title;
    QString totals;
    QString drives;
    // The two drives as shown in `drives`.
    QString primaryDrive;
    QString backupDrive;
    bool verified = false;
    bool damaged = false;
};
ShootRow shootRow(const CatalogShootSummary& shoot);
// The drives line fitted to a width: each folder gives up its leading part first, so both drives
// and the most telling end of each folder stay on the line.
QString fittedDrives(const ShootRow& row, const QFontMetrics& metrics, int width);
// Under the search field while some shoots cannot be read: how many, since their clips may be
// missing from the hits. Empty when every shoot reads.
QString unreadableNote(const std::vector<CatalogShootSummary>& shoots);

enum class Remark { none, crew, transcript };

// The texts of a clip hit row; `connected` is whether its media file is there.
struct HitRow {
    QString fileName;
    QString bin;
    bool bestTake = false;
    QString driveState;
    QString details;
    Remark remarkKind = Remark::none;
    QString remark;
    QString action;
};
HitRow hitRow(const CatalogClipHit& hit, bool connected);

// Stored paths are outside input: only an existing regular file counts as the clip's media.
bool mediaConnected(const std::string& primaryPath);
// A thumbnail decoded only from a regular file of bounded size, under an allocation limit;
// none otherwise.
std::optional<QImage> thumbnail(const std::optional<std::string>& path);

}  // namespace orvane::ui::catalogRows
