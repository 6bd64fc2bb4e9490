// Draws the main window in typical states and writes one PNG per state into the folder given.
#include "app/CatalogStartup.h"
#include "catalog/ShootCatalog.h"
#include "export/NLEProjectExporter.h"
#include "ingest/DemoShootGenerator.h"
#include "ingest/IngestPipeline.h"
#include "offload/VolumeMonitor.h"
#include "offload/OffloadJob.h"
#include "platform/core/RecordJson.h"
#include "platform/fs/FileSystem.h"
#include "platform/media/MovieWriter.h"
#include "platform/player/MpvPlayer.h"
#include "platform/settings/MemorySettingsStore.h"
#include "ui/ChildWidgets.h"
#include "ui/MainWindow.h"
#include "ui/QtPrompter.h"
#include "ui/QtTheme.h"
#include "ui/RootWorkspaceView.h"
#include "ui/SheetFactory.h"
#include "ui/desk/DailiesPanels.h"
#include "ui/desk/ProductionDeskView.h"
#include "ui/windows/GateReviewView.h"
#include "ui/windows/PeopleView.h"
#include "ui/windows/RoughCutView.h"
#include "ui/workspaces/CameraCardsPanel.h"
#include "ui/workspaces/CatalogView.h"
#include "ui/workspaces/NLEExportView.h"
#include "ui/workspaces/OffloadView.h"
#include "ui/workspaces/WorkflowActionsStrip.h"

#include "WindowReadiness.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QDialog>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QPainter>
#include <QPixmap>
#include <QThread>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <stdexcept>

namespace fs = std::filesystem;
using namespace orvane;

namespace {

using screenshots::drain;
using screenshots::Pending;
using screenshots::pump;

// Volume monitors of the windows alive: a scan still running changes what the offload page lists.
std::vector<const VolumeMonitor*> liveMonitors;

// Writes the screen under `window` once the window has drawn the state (see grabWhenDrawn), and
// what `pending` says the state still waits for is there.
void save(const fs::path& folder, const char* name, const QWidget& window, const Pending& pending = {}) {
    // The timer starts before the wait, so the printed time covers both the wait for the drawn
    // state and the time to grab it.
    QElapsedTimer waited;
    waited.start();
    // The screen under the window, so that a sheet over it is in the picture too.
    const QPixmap shot = screenshots::grabWhenDrawn(name, window, [&pending]() -> std::optional<std::string> {
        for (const VolumeMonitor* monitor : liveMonitors)
            if (monitor->isScanning()) return "the drives are still being listed";
        // A default `Pending` holds no function and counts as nothing to wait for. Otherwise the
        // caller's own check decides, for example `scrolledToEnd` until the bar has stopped
        // moving.
        return pending ? pending() : std::nullopt;
    });
    // The names passed in already end in ".png", so the file is written straight under the output
    // folder with no extension added.
    const fs::path file = folder / name;
    // A failed write throws, and main catches it, prints it and ends with status 1, leaving the
    // scratch folder in place.
    if (!shot.save(QString::fromStdString(file.string()), "PNG"))
        throw std::runtime_error("could not write " + file.string());
    // The elapsed milliseconds become seconds with one decimal: 1500 ms prints " (drawn after 1.5
    // s)" after the path.
    std::cout << file.string() << fmt::format(" (drawn after {:.1f} s)", static_cast<double>(waited.elapsed()) / 1000.0)
              << std::endl;
}

// Builds a clip already verified on both copies, 3840×2160 at 23.976 fps on card "A001", under a
// fixed card folder. Callers override the fields their state needs, such as sourceURL, fps or bin.
VideoClip clip(const std::string& name, const std::string& camera, double duration, double cleanIn, double cleanOut) {
    // `cleanIn` and `cleanOut` are seconds within `duration`. The callers keep them inside it, for
    // example 2.5 to 41 in a 43-second clip.
    VideoClip c;
    c.id = Uuid::random();
    c.fileName = name;
    c.sourceURL = Url::fileURL("/media/FX6_A001/" + name);
    c.cardName = "A001";
    c.cameraLabel = camera;
    c.codec = "XAVC S-I";
    c.width = 3840;
    c.height = 2160;
    c.fps = 23.976;
    c.duration = duration;
    c.cleanIn = cleanIn;
    c.cleanOut = cleanOut;
    c.primaryVerified = true;
    c.backupVerified = true;
    return c;
}

// A shoot of fourteen clips and four one-clip take groups, marked verified for formatting. Several
// shot sets start from it and change what they show.
ShootSession demoShoot() {
    ShootSession shoot = ShootSession::untitled();
    shoot.name = "Day 3 Interviews";
    // i runs 1…14, so names go from "A001C011.MP4" to "A001C024.MP4". Clips 1 to 10 get one camera
    // label and 11 to 14 the other. The duration is 42+i and the clean out point is 40+i.
    for (int i = 1; i <= 14; ++i) {
        VideoClip c = clip("A001C0" + std::to_string(10 + i) + ".MP4", i <= 10 ? "Sony FX6" : "DJI Mavic 3", 42.0 + i,
                           2.5, 40.0 + i);
        // Because i counts from 1, the rejected clips sit at indices 3 and 8 and the garbage clip
        // at index 11.
        if (i == 4 || i == 9) c.decision = CullDecision::reject;
        if (i == 12) c.bin = ShotBin::garbage;
        shoot.clips.push_back(c);
    }
    // Group g holds only clip g as its hero. handOffShots and deskShots add alternates or rebuild
    // the first group from this start.
    for (int g = 0; g < 4; ++g) {
        TakeGroup group;
        group.id = Uuid::random();
        group.label = "Line 0" + std::to_string(g + 1);
        group.clipIDs = {shoot.clips[static_cast<std::size_t>(g)].id};
        group.heroClipID = shoot.clips[static_cast<std::size_t>(g)].id;
        shoot.takeGroups.push_back(group);
    }
    // The verified flag is set on the shoot itself and not worked out from the clips' two verified
    // flags.
    shoot.safeToFormatVerified = true;
    return shoot;
}

// The fixed list every test window's volume monitor scans instead of the real machine. It holds a
// removable card, two destination drives and the internal root volume, so each shot lists the same
// drives.
std::vector<MountedVolume> volumes() {
    MountedVolume card;
    card.uuid = "A1";
    card.name = "FX6_A001";
    card.url = "/media/dit/FX6_A001";
    card.isRemovable = true;
    // 512 GB total with 96 GB free. The other volumes follow the same byte scale; the backup
    // drive, for example, has 1.4 TB free of 2 TB.
    card.totalBytes = 512'000'000'000;
    card.freeBytes = 96'000'000'000;
    card.cameraBrandHint = "Sony XDCAM / XAVC (FX6, FX3, FX9)";
    MountedVolume raid;
    raid.uuid = "R1";
    raid.name = "SHUTTLE RAID";
    raid.url = "/media/dit/SHUTTLE RAID";
    raid.totalBytes = 8'000'000'000'000;
    raid.freeBytes = 700'000'000'000;
    MountedVolume backup;
    backup.uuid = "B1";
    backup.name = "Backup SSD";
    backup.url = "/media/dit/Backup SSD";
    backup.totalBytes = 2'000'000'000'000;
    backup.freeBytes = 1'400'000'000'000;
    // Only this entry is marked both internal and root. That separates it from the removable card
    // and the two plain destinations.
    MountedVolume system;
    system.uuid = "S1";
    system.name = "System";
    system.url = "/";
    system.isInternal = true;
    system.isRoot = true;
    system.totalBytes = 1'000'000'000'000;
    system.freeBytes = 310'000'000'000;
    return {card, raid, backup, system};
}

// A dusk street as a camera would record it: sky, buildings, a lamp; a little movement.
void writeStreetMovie(const fs::path& path) {
    // 100 frames at 25 per second make a four-second 640×360 movie. `draw` fills each frame from
    // its index alone.
    media::MovieRecipe recipe;
    media::VideoTrackRecipe video;
    video.width = 640;
    video.height = 360;
    video.rateNumerator = 25;
    video.frameCount = 100;
    video.draw = [](std::int64_t index, media::Image& frame) {
        for (int y = 0; y < frame.height; ++y)
            for (int x = 0; x < frame.width; ++x) {
                std::uint8_t* p = frame.pixel(x, y);
                // The roofline steps every 80 px through three heights: x/80%3 gives 0, 1 or 2, so
                // buildings start below y = 120, 150 or 180.
                const bool building = y > 120 + (x / 80 % 3) * 30;
                // Windows are 14-px squares on a 40×36 grid. (x/40 + y/36) % 3 leaves every third
                // cell dark, so the pattern is not a plain grid.
                const bool window = building && (x % 40 < 14) && (y % 36 < 14) && ((x / 40 + y / 36) % 3 != 0);
                // A Gaussian glow centred at (200+index, 150) moves one pixel per frame, from x =
                // 200 to 299. At 30 px from the centre it is exp(−900/900) ≈ 0.37 of full.
                const double lamp = std::exp(-(std::pow(x - 200 - index, 2) + std::pow(y - 150, 2)) / 900.0);
                // The sky term is 1 at the top and 0.1 at y = 180. Rows below 180 always fall
                // inside a building, so its negative values there are never used.
                const double sky = 1.0 - y / 200.0;
                // Building and sky colours are chosen per pixel, then lit windows replace them.
                // The lamp is added last, so it brightens both.
                double r = building ? 60 : 90 + 80 * sky, g = building ? 62 : 100 + 70 * sky, b = building ? 70 : 130 + 90 * sky;
                if (window) r = 190, g = 170, b = 120;
                r += 160 * lamp, g += 140 * lamp, b += 90 * lamp;
                // The lamp can add up to 160 to a channel, so each value is capped at 255 before
                // the narrowing cast.
                p[0] = static_cast<std::uint8_t>(std::min(r, 255.0));
                p[1] = static_cast<std::uint8_t>(std::min(g, 255.0));
                p[2] = static_cast<std::uint8_t>(std::min(b, 255.0));
            }
    };
    recipe.video = video;
    media::writeMovie(path, recipe);
}

// A warm contrast look as a ".cube".
Bytes warmLook() {
    // Emits a 9×9×9 ".cube" table with red changing fastest, the order the format lists its
    // entries in, and blue in the outer loop.
    std::string text = "LUT_3D_SIZE 9\n";
    for (int b = 0; b < 9; ++b)
        for (int g = 0; g < 9; ++g)
            for (int r = 0; r < 9; ++r) {
                // The contrast curve stretches around 0.5 by 1.35 and clamps: 0.9 becomes 0.5 +
                // 0.4·1.35 = 1.04, clipped to 1.0.
                auto curve = [](double v) { return std::clamp(0.5 + (v - 0.5) * 1.35, 0.0, 1.0); };
                // Red is lifted by 1.08 and blue cut to 0.82 before the curve. At the top corner
                // blue gives 0.5 + 0.32·1.35 = 0.932, while red clips at 1.
                const double R = curve(r / 8.0 * 1.08), G = curve(g / 8.0 * 0.98), B = curve(b / 8.0 * 0.82);
                text += fmt::format("{:.6f} {:.6f} {:.6f}\n", R, G, B);
            }
    return Bytes(text.begin(), text.end());
}

// A 320×180 JPEG: a two-hue gradient sky, six dark blocks and a sun, all varied by `seed` so each
// clip in the grid looks different.
void writeThumbnail(const fs::path& path, int seed) {
    QImage image(320, 180, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, 180);
    // The hue steps by 47° per seed, wrapped to 0…359. Seed 2 gives 94° at the top and 134° at the
    // bottom.
    sky.setColorAt(0, QColor::fromHsv((seed * 47) % 360, 90, 200));
    sky.setColorAt(1, QColor::fromHsv((seed * 47 + 40) % 360, 120, 70));
    p.fillRect(image.rect(), sky);
    p.setBrush(QColor(30, 30, 40));
    p.setPen(Qt::NoPen);
    // Block tops cycle through three heights, 90, 108 and 126, shifted by the seed.
    for (int i = 0; i < 6; ++i) p.drawRect(i * 56, 90 + ((i + seed) % 3) * 18, 48, 120);
    p.setBrush(QColor(250, 220, 150));
    // `seed * 30 % 220` groups as (seed·30) % 220, so seed 8 puts the sun at x = 60 + 20 = 80.
    p.drawEllipse(QPointF(60 + seed * 30 % 220, 50), 14, 14);
    // The painter is ended before `save` so that every stroke is in the image written out.
    p.end();
    image.save(QString::fromStdString(path.string()), "JPEG");
}

// Nine clips that all play one real street movie written to scratch. Each gets its own bin,
// thumbnail, timecode, scores and 40 timeline samples, and clip 0 carries the richest set of
// findings. Later code reuses the movie at scratch/A001C012.mp4, so this must run before
// sixTakeShoot and fitShots use it.
ShootSession cullShoot(const fs::path& scratch) {
    const fs::path movie = scratch / "A001C012.mp4";
    writeStreetMovie(movie);
    ShootSession shoot = ShootSession::untitled();
    shoot.name = "Night Exteriors";
    const char* names[] = {"A001C012.MOV", "A001C013.MOV", "A001C014.MOV", "A001C015.MOV", "B002C001.MOV",
                           "B002C002.MOV", "DJI_0042.MP4", "A001C016.MOV", "A001C017.MOV"};
    const ShotBin bins[] = {ShotBin::wide, ShotBin::interviews, ShotBin::closeUp, ShotBin::goldenHour, ShotBin::interviews,
                            ShotBin::bRoll, ShotBin::drone, ShotBin::garbage, ShotBin::wide};
    for (int i = 0; i < 9; ++i) {
        // Index 6 gets the other camera label. All nine have a 4-second duration with a clean
        // range of 0.6 to 3.4 s.
        VideoClip c = clip(names[i], i == 6 ? "DJI Mavic 3" : "Sony FX6", 4.0, 0.6, 3.4);
        // This replaces the fixed card path that clip() sets, so the player can open a file that
        // really exists.
        c.sourceURL = Url::fileURL(movie.string());
        c.bin = bins[i];
        c.fps = 25;
        const fs::path thumb = scratch / (std::string(names[i]) + ".jpg");
        writeThumbnail(thumb, i);
        c.thumbnailPath = thumb.string();
        c.xxHash64 = "9f3a61c2be0d4471";
        // The minute digit comes from i, so the nine clips run 14:20:08:12 to 14:28:08:12. Index
        // 3, for example, gives 14:23:08:12.
        c.startTimecode = "14:2" + std::to_string(i) + ":08:12";
        c.visual.meanSharpness = 31.7 + i * 4;
        c.visual.meanMotion = 0.12 + i * 0.05;
        c.visual.eyeLineStabilityScore = 88.4 - i;
        c.visual.facialEnergyScore = 71.2 + i;
        c.audio.truePeakdB = -6.02 + i * 0.4;
        // 40 samples 0.1 s apart cover the 4-second clip. Sharpness climbs 8, 11 … 20 over the
        // first five, then swings between 30 and 80, and motion jumps to 0.8 for the last five.
        for (int s = 0; s < 40; ++s) {
            TimelineSample sample;
            sample.second = s * 0.1;
            sample.sharpness = s < 5 ? 8 + s * 3 : 30 + 50 * std::abs(std::sin(s * 0.4 + i));
            sample.luma = 0.45;
            sample.motion = s > 34 ? 0.8 : 0.2;
            // Only clip 0 gets an audio marker, at sample 22, which is 2.2 s.
            sample.hasAudioClip = s == 22 && i == 0;
            c.samples.push_back(sample);
        }
        // Clip 0 alone carries a custom look, a best-take mark, a total score, a crew comment, an
        // audio flag and a transcript. It is the clip the shot sets select.
        if (i == 0) {
            c.customLook = warmLook();
            c.decision = CullDecision::bestTake;
            c.takeScore = TakeScoreBreakdown{};
            c.takeScore->totalScore = 87.9;
            CrewComment comment;
            comment.id = Uuid::random();
            comment.timestamp = 3.62;
            comment.text = "That's the one, beautiful.";
            comment.sentiment = CrewReactionSentiment::positive;
            comment.scoreDelta = 6;
            c.audio.crewComments = {comment};
            c.flags = {QualityFlag::clippedAudio};
            c.audio.transcript = "We walk until the lamps come on, then we stop and listen.";
        }
        // Flags replace the list rather than adding to it. Clip 7, which is also in the garbage
        // bin, gets two flags and clip 3 gets one.
        if (i == 7) c.flags = {QualityFlag::outOfFocus, QualityFlag::accidentalShort};
        if (i == 3) c.flags = {QualityFlag::shaky};
        shoot.clips.push_back(c);
    }
    return shoot;
}

// Three take groups reading the lines below, with 6, 4 and 5 takes (3+g for the later two), so 15
// clips. They all play `movie`, which must already exist.
ShootSession sixTakeShoot(const fs::path& movie) {
    ShootSession shoot = ShootSession::untitled();
    shoot.name = "Day 5 Kitchen";
    const char* lines[] = {"I told you the boat leaves at six, not seven.", "Don't open that door until I say so.",
                           "We were never supposed to meet here."};
    for (int g = 0; g < 3; ++g) {
        TakeGroup group;
        group.id = Uuid::random();
        group.label = "Line 0" + std::to_string(g + 1);
        group.canonicalLine = lines[g];
        group.hasCrewPraise = g == 0;
        const int takes = g == 0 ? 6 : 3 + g;
        for (int t = 0; t < takes; ++t) {
            // Group 0 take 0 is "A003C010.MOV". Duration is 9+t, and the clean out point is
            // 6.2+0.7t, less 3.5 for the fifth take: 6.2+2.8−3.5 = 5.5 s.
            VideoClip c = clip("A00" + std::to_string(g + 3) + "C0" + std::to_string(10 + t) + ".MOV", "Sony FX6", 9 + t, 0.8,
                               6.2 + t * 0.7 - (t == 4 ? 3.5 : 0));
            c.sourceURL = Url::fileURL(movie.string());
            c.takeGroupID = group.id;
            c.takeNumber = t + 1;
            // Rank, take number and track all follow the take order, so take 1 ranks first.
            c.takeRank = t + 1;
            c.assignedTrack = t + 1;
            TakeScoreBreakdown score;
            // Most sub-scores fall steadily with the take. The total goes 91.4, 84.1, 76.8 … down
            // to 54.9 for the sixth take.
            score.vocalConfidence = 92 - t * 6;
            score.deliveryFluency = 88 - t * 9;
            score.lineCompleteness = 100 - t * 4;
            score.eyeLineStability = 81 - t * 3;
            score.facialEnergy = 74 + t;
            score.technicalQuality = 90 - t * 2;
            // The +6 and −4 bonuses match the praise on the first take and the direction note on
            // the third, both attached just below.
            score.crewReactionBonus = t == 0 ? 6 : (t == 2 ? -4 : 0);
            score.totalScore = 91.4 - t * 7.3;
            score.rationale = t == 0 ? "Confident delivery · no stumbles · crew praise at the cut" : "";
            c.takeScore = score;
            c.audio.stumbleCount = t + 1;
            // Integer division gives long pauses of 0, 0, 1, 1, 2, 2 across six takes.
            c.audio.longPauseCount = t / 2;
            c.audio.speakingRateWPM = 148.6 - t * 4;
            if (t == 0) {
                CrewComment praise;
                praise.id = Uuid::random();
                praise.timestamp = 7.04;
                praise.text = "That's the one.";
                praise.sentiment = CrewReactionSentiment::positive;
                praise.scoreDelta = 6;
                c.audio.crewComments = {praise};
            }
            if (t == 2) {
                CrewComment note;
                note.id = Uuid::random();
                note.timestamp = 6.9;
                note.text = "Again, slower on the door.";
                note.sentiment = CrewReactionSentiment::direction;
                note.scoreDelta = -4;
                c.audio.crewComments = {note};
            }
            // Words 3 and 9 are the fillers. Word 9 is always marked a filler, and word 3 is
            // marked only from the second take on.
            const char* words[] = {"I", "told", "you", "um", "the", "boat", "leaves", "at", "six", "uh", "not", "seven"};
            for (int w = 0; w < 12; ++w) {
                TranscriptWord word;
                word.text = words[w];
                word.isFillerOrStumble = (w == 3 && t > 0) || w == 9;
                // A filler slot that is not marked is left out, so the first take's transcript has
                // no word 3 at all, while later takes keep it flagged.
                if (!word.isFillerOrStumble && (w == 3 || w == 9)) continue;
                c.audio.words.push_back(word);
            }
            group.clipIDs.push_back(c.id);
            shoot.clips.push_back(c);
        }
        // The first take is the hero of every group, matching its top rank and score.
        group.heroClipID = group.clipIDs.front();
        shoot.takeGroups.push_back(group);
    }
    return shoot;
}

// One main window with its own settings, dispatcher and lazily opened catalog. Members are
// destroyed in reverse order, so `window` and `startup` go before the catalog, settings and
// dispatcher that their callbacks reach through `this`.
struct Window {
    MemorySettingsStore settings;
    std::shared_ptr<screenshots::CountingDispatcher> dispatcher = std::make_shared<screenshots::CountingDispatcher>();
    // Empty until CatalogStartup first asks for the catalog. A shot set then writes to the same
    // object through `shell.catalog`.
    std::optional<ShootCatalog> catalog;
    // The monitor belongs to the main window, which owns what makeVolumeMonitor returns. This copy
    // of the pointer is kept only to remove it from `liveMonitors`.
    const VolumeMonitor* monitor = nullptr;
    std::unique_ptr<app::CatalogStartup> startup;
    std::unique_ptr<ui::MainWindow> window;

    Window(const fs::path& databaseURL, const fs::path& support, std::vector<std::string> launchArguments = {},
           std::function<void(app::Environment&)> adjust = {}) {
        startup = std::make_unique<app::CatalogStartup>(
            databaseURL,
            [this, databaseURL]() -> ShootCatalog& {
                // The catalog is opened on the first request only. Later requests get the same
                // object, so every screen shares one database file.
                if (!catalog) catalog.emplace(databaseURL);
                return *catalog;
            },
            [this, support, adjust](ShootCatalog& opened) {
                // The environment sees the catalog that was opened and this window's settings and
                // dispatcher. `adjust` may then replace pieces, such as the mount table, the
                // desktop, the prompter or the ingest engine, before the environment is returned.
                app::Environment environment{opened, settings, *dispatcher, support};
                if (adjust) adjust(environment);
                return environment;
            });
        ui::ShellServices services;
        // Each monitor scans the fixed `volumes()` list and watches no mount table. It is
        // registered in `liveMonitors` so that `save` waits out its scan.
        services.makeVolumeMonitor = [this] {
            VolumeMonitor::Options options;
            options.dispatcher = dispatcher;
            options.scan = [] { return volumes(); };
            options.watchedMountTable = std::nullopt;
            auto made = std::make_unique<VolumeMonitor>(std::move(options));
            monitor = made.get();
            liveMonitors.push_back(monitor);
            return made;
        };
        services.launchArguments = std::move(launchArguments);
        // The player is built with the "null" audio output so that playback in the shots makes no
        // sound.
        services.makePlayer = [this]() -> std::unique_ptr<player::Player> {
            player::MpvPlayer::Options options;
            options.audioOutput = "null";
            return std::make_unique<screenshots::WatchedPlayer>(std::make_unique<player::MpvPlayer>(dispatcher, options));
        };
        window = std::make_unique<ui::MainWindow>(*startup, std::move(services));
        // The window is moved to the screen origin and shown before the opening work is drained.
        window->move(0, 0);
        window->show();
        drain("Opening the window");
    }
    // Runs before the members are destroyed, so the pointer leaves `liveMonitors` while the
    // monitor it names still exists.
    ~Window() { std::erase(liveMonitors, monitor); }
    // Copying is deleted because the callbacks passed to startup and services capture `this`.
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
};

// The offload view as the workspace shows it now. It throws if another screen is current, so
// callers switch tab and drain first.
ui::OffloadView& offloadPage(Window& shell) {
    auto* page = dynamic_cast<ui::OffloadView*>(shell.window->workspaceView()->workspaceScreen());
    if (!page) throw std::runtime_error("the offload page is not shown");
    return *page;
}

// The offload page scrolled to its end (or top) once laid out: the end moves while the page grows.
Pending scrolledToEnd(Window& shell, bool end = true) {
    return [&shell, end]() -> std::optional<std::string> {
        auto* page = dynamic_cast<ui::OffloadView*>(shell.window->workspaceView()->workspaceScreen());
        // Returning a reason rather than throwing lets the wait continue while the page is still
        // being swapped in.
        if (!page) return "the offload page is not shown";
        auto* scroll = page->findChild<QScrollArea*>("offloadScroll");
        if (!scroll) return "the offload page has no scroll area";
        QScrollBar* bar = scroll->verticalScrollBar();
        const int wanted = end ? bar->maximum() : bar->minimum();
        if (bar->value() == wanted) return std::nullopt;
        bar->setValue(wanted);
        return "scrolling the offload page";
    };
}

// A run in full flight: ten analysed clips with every kind of finding.
std::vector<VideoClip> liveClips() {
    // Ten analysed clips listed newest first, from i = 10 down to 1, so names run from A001C020
    // down to A001C011.
    std::vector<VideoClip> clips;
    for (int i = 10; i >= 1; --i) {
        VideoClip c = clip("A001C0" + std::to_string(10 + i) + ".MP4", "Sony FX6", 30.0 + i, 1.0, 28.0 + i);
        c.xxHash64 = "9f86d081884c7d65";
        c.visual.meanSharpness = 40.0 + i * 3.7;
        // Bins cycle through every case of ShotBin by i modulo their count, so the live list shows
        // a spread of bins.
        c.bin = allCases<ShotBin>()[static_cast<std::size_t>(i) % allCases<ShotBin>().size()];
        // i = 10 gets a crew comment, i = 9 two flags and i = 7 one, so the newest rows show each
        // kind of finding.
        if (i == 10) c.audio.crewComments.push_back(CrewComment{.text = "That's the one, moving on"});
        if (i == 9) c.flags = {QualityFlag::outOfFocus, QualityFlag::shaky};
        if (i == 7) c.flags = {QualityFlag::clippedAudio};
        clips.push_back(c);
    }
    return clips;
}

// Four states, each in its own scoped window with its own catalog file, so each window is
// destroyed before the next opens.
void offloadShots(const fs::path& out, const fs::path& scratch) {
    {
        // A fresh catalog with nothing queued shows the idle page.
        Window shell(scratch / "Offload.sqlite", scratch / "Support");
        app::OrvaneViewModel& model = *shell.startup->workspace();
        model.setShootName("Day 3 Interviews");
        save(out, "6-offload-idle.png", *shell.window);

        // A folder dragged over the cards panel.
        ui::OffloadView& page = offloadPage(shell);
        // The drag-enter event is sent straight to the cards panel with a scratch folder as its
        // URL. No real drag is needed to light the drop highlight.
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(scratch.string()))});
        QDragEnterEvent enter(QPoint(40, 120), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(page.cardsPanel(), &enter);
        save(out, "7-offload-drop-highlight.png", *shell.window);
        // The leave event clears the highlight before the later states on the same page are shot.
        QDragLeaveEvent leave;
        QApplication::sendEvent(page.cardsPanel(), &leave);

        model.setQueuedCardURLs({"/media/dit/FX6_A001", "/media/dit/FX6_A002"});
        model.setPrimaryDestinationURL("/media/dit/SHUTTLE RAID/Day 3");
        model.setBackupDestinationURL("/media/dit/Backup SSD/Day 3");
        model.setIsRunningPipeline(true);
        // 14 of 31 files and 61 of 142 GB give a bar near 43 %, at 812.6 MB/s.
        model.setTelemetry(IngestTelemetry{.stage = "Copying FX6_A001 · xxHash64 + SHA-256",
                                           .currentFile = "XDROOT/Clip/A001C020.MP4",
                                           .filesCopied = 14,
                                           .totalFiles = 31,
                                           .clipsAnalyzed = 10,
                                           .totalVideos = 24,
                                           .bytesCopied = 61'000'000'000,
                                           .totalBytes = 142'000'000'000,
                                           .throughputMBps = 812.6});
        model.setLiveStreamClips(liveClips());
        save(out, "8-offload-run.png", *shell.window, scrolledToEnd(shell));
        // The running flag is cleared before the window goes, so the run state does not reach its
        // teardown.
        model.setIsRunningPipeline(false);
    }
    {
        // Verdicts of a finished offload, opened, with the shoot's warnings above them.
        Window shell(scratch / "Verdicts.sqlite", scratch / "Support");
        app::OrvaneViewModel& model = *shell.startup->workspace();
        ShootSession shoot = demoShoot();
        // Clip 2 is set to 25 fps both nominally and as measured, while the other clips stay at
        // 23.976.
        shoot.clips[2].fps = 25;
        shoot.clips[2].measuredFPS = 25;
        shoot.recorderWarnings = std::vector<std::string>{"Sound roll SR03: 2 clipped peaks in 03_T02.WAV"};
        // One card has both copies and a safe verdict. The other has no backup, is not safe, and
        // gives the reason as text.
        shoot.cardVerifications = std::vector<CardVerification>{
            {.source = Url::fileURL("/media/dit/FX6_A001"),
             .primary = Url::fileURL("/media/dit/SHUTTLE RAID/Day 3/FX6_A001"),
             .backup = Url::fileURL("/media/dit/Backup SSD/Day 3/FX6_A001"),
             .files = 31,
             .safe = true,
             .reason = "Both independent copies were read back and match the source checksums."},
            {.source = Url::fileURL("/media/dit/FX6_A002"),
             .primary = Url::fileURL("/media/dit/SHUTTLE RAID/Day 3/FX6_A002"),
             .files = 12,
             .safe = false,
             .reason = "No backup copy was made. Format safety requires verification of both independent copies."}};
        model.setSession(shoot);
        ui::OffloadView& page = offloadPage(shell);
        // Every verdict row is expanded so its reason text is in the shot.
        for (QWidget* widget : page.findChildren<QWidget*>("verdictRow"))
            if (auto* row = dynamic_cast<ui::VerdictRow*>(widget)) row->setExpanded(true);
        save(out, "10-offload-verdicts.png", *shell.window, scrolledToEnd(shell));

        // The gate sheet is opened, shot, then accepted so that it is closed before the window is
        // destroyed.
        page.openGateReview();
        save(out, "11-gate-stub.png", *shell.window);
        page.gateSheet()->accept();
    }
    {
        // An interrupted offload whose journal is damaged, listed with the rolls it left.
        const fs::path support = scratch / "TroubleSupport";
        // A journal folder with a random id under the support folder's "Interrupted Offloads".
        const fs::path journal = support / "Interrupted Offloads" / Uuid::random().text();
        fs::create_directories(journal / "card-0");
        // job.json is written cut off after its first key, so it cannot be parsed as JSON. The
        // roll record beside it is whole.
        std::ofstream(journal / "job.json") << "{\"id\": \"";
        std::ofstream(journal / "card-0/roll.json")
            << Json::encode(OffloadJob::Roll{.primary = "/media/dit/SHUTTLE RAID/Day 2/FX6_A004",
                                             .backup = "/media/dit/Backup SSD/Day 2/FX6_A004"});

        // A backup drive mounted read-only, as the kernel's mount table would show it.
        const fs::path protectedDrive = scratch / "PROTECTED";
        fs::create_directories(protectedDrive / "Day 3");
        fs::create_directories(scratch / "RAID/Day 3");
        fs::create_directories(scratch / "FX6_A001/XDROOT/Clip");
        // The real mountinfo table is copied and one line is added that lists PROTECTED as a
        // read-only mount. Mount-table entries name absolute paths, so the canonical path is
        // written.
        const fs::path mounts = scratch / "mountinfo";
        {
            std::ifstream real("/proc/self/mountinfo");
            std::ofstream table(mounts);
            table << real.rdbuf();
            table << "9990 1 8:209 / " << fs::canonical(protectedDrive).string()
                  << " ro,relatime shared:1 - exfat /dev/sdn1 ro\n";
        }
        // Only this window's drive roots read the edited table. Other windows keep the system's.
        Window shell(scratch / "Trouble.sqlite", support, {},
                     [mounts](app::Environment& environment) { environment.engines.drives.roots.mountInfo = mounts; });
        app::OrvaneViewModel& model = *shell.startup->workspace();
        model.setShootName("Day 3 Interviews");
        // Waits until the "damagedJobs" list is visible, then scrolls it into view with a 40-px
        // margin above and below. The shot is taken once a scroll no longer moves the bar.
        save(out, "10a-offload-damaged-journal.png", *shell.window, [&shell]() -> std::optional<std::string> {
            ui::OffloadView& page = offloadPage(shell);
            auto* damaged = page.findChild<QWidget*>("damagedJobs");
            if (!damaged || !damaged->isVisible()) return "the damaged journal is not listed yet";
            QScrollBar* bar = page.findChild<QScrollArea*>("offloadScroll")->verticalScrollBar();
            const int before = bar->value();
            page.findChild<QScrollArea*>("offloadScroll")->ensureWidgetVisible(damaged, 0, 40);
            if (bar->value() == before) return std::nullopt;
            return "scrolling to the damaged journal";
        });

        // The backup destination lies under the drive listed as read-only. The shot is taken after
        // the start, showing what the window reports for it.
        model.setQueuedCardURLs({scratch / "FX6_A001"});
        model.setPrimaryDestinationURL(scratch / "RAID/Day 3");
        model.setBackupDestinationURL(protectedDrive / "Day 3");
        model.startOffloadAndAnalyze();
        save(out, "10b-offload-read-only-destination.png", *shell.window);
    }
    {
        // The window started with --open on a demo card: the first clip analysed in place.
        const fs::path card = scratch / "A001_DEMO";
        // A demo card is written to scratch and passed as "--open", after a program name, as a
        // command line would give it.
        DemoShootGenerator::createDemoCard(card);
        Window shell(scratch / "InPlace.sqlite", scratch / "Support", {"orvane", "--open", card.string()});
        app::OrvaneViewModel& model = *shell.startup->workspace();
        QElapsedTimer waited;
        waited.start();
        while (model.liveStreamClips().empty() && model.isRunningPipeline() && waited.elapsed() < 300'000) pump(100);
        // If the run ends with no clip, there is nothing to show, so it throws.
        if (model.liveStreamClips().empty()) throw std::runtime_error("the in-place analysis showed no clip");
        save(out, "9-offload-in-place.png", *shell.window, scrolledToEnd(shell));
        // `waited` is not restarted, so the cancel gets whatever remains of 600 s counted from the
        // start.
        model.cancelPipeline();
        while (model.isRunningPipeline() && waited.elapsed() < 600'000) pump(100);
    }
}

// The export workspace after an export, and the catalog with one clip's drive connected.
void handOffShots(const fs::path& out, const fs::path& scratch) {
    // One window carries four states: an export, the catalog, the people sheet and the gate panel.
    // Each builds on the `shoot` changed before it.
    Window shell(scratch / "HandOff.sqlite", scratch / "Support");
    app::OrvaneViewModel& model = *shell.startup->workspace();
    ShootSession shoot = demoShoot();
    for (std::size_t g = 0; g < 2; ++g) {
        // Two alternates under the first line, one under the second.
        auto& group = shoot.takeGroups[g];
        // g = 0 adds clips 4 and 5 with take numbers 2 and 3. g = 1 adds clip 6 with take number
        // 4. That makes the three stacked alternates the result below reports.
        for (std::size_t a = 4 + g * 2; a < 6 + g; ++a) {
            group.clipIDs.push_back(shoot.clips[a].id);
            shoot.clips[a].takeNumber = static_cast<std::int64_t>(a - 2);
        }
    }
    shoot.clips[0].cleanIn = 2.04;
    shoot.clips[0].cleanOut = 14.46;
    shoot.clips[0].bin = ShotBin::interviews;
    shoot.clips[10].bin = ShotBin::drone;
    shoot.clips[11].bin = ShotBin::goldenHour;
    model.setSession(shoot);
    // The export result is built by hand rather than run. It lists two written files, a 12-clip
    // sequence and the 3 alternates.
    auto result = std::make_shared<NLEProjectExporter::NLEExportResult>();
    result->writtenURLs = {Url::fileURL("/media/dit/SHUTTLE RAID/Day 3/NLE/Day_3_Interviews_Resolve.fcpxml"),
                           Url::fileURL("/media/dit/SHUTTLE RAID/Day 3/NLE/Day_3_Interviews_Resolve.xml")};
    result->sequenceClipCount = 12;
    result->stackedAlternateCount = 3;
    model.setLastExportResult(result);
    model.setActiveTab(app::WorkspaceTab::nleExport);
    save(out, "16-nle-export.png", *shell.window);

    // One clip's copy is on a connected drive; the rest of the catalog is offline.
    const fs::path media = scratch / "RAID" / "A001C011.MP4";
    fs::create_directories(media.parent_path());
    std::ofstream(media) << "movie";
    shoot.clips[0].primaryCopyURL = Url::fileURL(media.string());
    shoot.clips[0].decision = CullDecision::bestTake;
    shoot.clips[0].xxHash64 = "9f86d081884c7d65";
    shoot.clips[0].audio.crewComments.push_back(CrewComment{.text = "That's the one, moving on"});
    shoot.primaryDestinationName = "SHUTTLE RAID";
    shoot.backupDestinationName = "Backup SSD";
    for (auto& c : shoot.clips)
        if (c.id != shoot.clips[0].id) c.primaryCopyURL = Url::fileURL("/media/dit/SHUTTLE RAID/Day 3/" + c.fileName);
    shell.catalog->save(shoot);
    ShootSession older = demoShoot();
    // Markup and an ampersand in the name show how the catalog list renders such text.
    older.name = "Day 2 <b>Exteriors</b> & Drone";
    older.createdAt = Date::fromUnixSeconds(1.69e9);
    older.safeToFormatVerified = false;
    shell.catalog->save(older);
    model.setActiveTab(app::WorkspaceTab::catalog);
    save(out, "17-catalog.png", *shell.window);

    // "Open Shoot in Workspace" pressed on the first shoot, as the mouse would.
    if (auto* catalogPage = dynamic_cast<ui::CatalogView*>(shell.window->workspaceView()->workspaceScreen())) {
        QListView* list = catalogPage->shootList();
        // The click point is the centre of the open button's rectangle, worked out from the first
        // row's visual rectangle by CatalogView's own geometry.
        const QPoint at =
            ui::CatalogView::shootButtonRect(list->visualRect(list->model()->index(0, 0)), ui::CatalogView::ShootButton::open)
                .center();
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            // The press carries the left button in its held-buttons state and the release carries
            // none, as a real click would.
            QMouseEvent event(type, at, list->viewport()->mapToGlobal(at), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(list->viewport(), &event);
        }
    }
    save(out, "17b-catalog-opened-shoot.png", *shell.window);

    // Three face groups of the open shoot, two named, each with a portrait.
    const auto portrait = [](QColor colour) {
        // Each portrait is a 48×48 solid colour, encoded to JPEG bytes in memory rather than
        // written to a file.
        QImage face(48, 48, QImage::Format_RGB32);
        face.fill(colour);
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        face.save(&buffer, "JPEG");
        return Bytes(jpeg.begin(), jpeg.end());
    };
    // The second group has no name, so the sheet shows an unnamed person beside two named ones.
    const std::vector<std::pair<std::optional<std::string>, QColor>> groups{
        {"Zoë Hart", QColor(196, 140, 110)}, {std::nullopt, QColor(120, 150, 190)}, {"Director", QColor(150, 180, 120)}};
    shoot.people = std::vector<ShootPerson>{};
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const ShootPerson person{.id = Uuid::random(), .name = groups[g].first};
        shoot.people->push_back(person);
        // Clip c goes to group c % 3. With 14 clips, groups 0 and 1 get five tracks each and group
        // 2 gets four.
        for (std::size_t c = g; c < shoot.clips.size(); c += 3) {
            FaceTrack track;
            track.id = Uuid::random();
            track.person = person.id;
            track.portrait = portrait(groups[g].second);
            track.times = {1.25 + static_cast<double>(c), 6.5};
            // The optional list is created on the first track, then added to.
            if (!shoot.clips[c].faceTracks) shoot.clips[c].faceTracks = std::vector<FaceTrack>{};
            shoot.clips[c].faceTracks->push_back(track);
        }
    }
    // The shoot is saved to the catalog and set on the model, so the sheet sees the people either
    // way.
    shell.catalog->save(shoot);
    model.setSession(shoot);
    QDialog* people = ui::presentSheet(shell.window.get(), model, ui::PeopleView::sheet(), {});
    people->resize(760, 520);
    save(out, "18-people.png", *shell.window);
    people->accept();

    // The gate panel on a finding's frame.
    shoot.clips[0].measuredFPS = 25;
    shoot.clips[0].videoGateAlerts = std::vector<GateAlert>{{.title = "Black frames", .second = 2.04, .detail = "0.4s"}};
    shoot.clips[0].audioGateAlerts = std::vector<GateAlert>{{.title = "Clipped audio", .second = 7.5, .detail = "L channel"}};
    shoot.clips[1].videoGateAlerts = std::vector<GateAlert>{};
    shoot.clips[1].audioGateAlerts = std::vector<GateAlert>{};
    shoot.clips[1].measuredFPS = 23.976;
    shoot.clips[2].videoGateAlerts = std::vector<GateAlert>{};
    shoot.clips[2].rollAudioIssue = "Audio scan incomplete · The file ended early.";
    shoot.recorderWarnings = std::vector<std::string>{"SR03_T02.WAV · Clipped audio · 12.10s · R channel"};
    model.setSession(shoot);
    model.setActiveTab(app::WorkspaceTab::offload);
    // The tab change is drained so the offload view exists before `offloadPage` casts the current
    // screen.
    drain("Opening the offload page");
    ui::OffloadView& page = offloadPage(shell);
    page.openGateReview();
    drain("Opening the gate panel");
    // The gate view is looked up inside the sheet. If the sheet has none, the run stops here.
    auto* gate = ui::childOf<ui::GateReviewView>(*page.gateSheet());
    if (!gate) throw std::runtime_error("the gate panel did not open");
    page.gateSheet()->resize(900, 560);
    // The panel is pointed at clip 0's first video alert, the black frames at 2.04 s.
    gate->inspect(shoot.clips[0], shoot.clips[0].videoGateAlerts->front());
    save(out, "19-gate-review.png", *shell.window);
    page.gateSheet()->accept();
}

// A take whose transcript says the group's line from `at` seconds.
void speak(VideoClip& c, const std::vector<std::string>& words, double at) {
    c.audio.words.clear();
    for (const std::string& word : words) {
        c.audio.words.push_back({.id = Uuid::random(), .text = word, .start = at, .duration = 0.42, .confidence = 0.9});
        at += 0.5;
    }
}

// A review server whose stop does nothing, so the model can hold one and drop it without a real
// server.
struct StubReview : app::ReviewServer {
    void stop() override {}
};

// One production-desk window shot on seven pages. The first take group is rebuilt from the first
// six clips, with script lines, director notes, recorder files and sync matches.
void deskShots(const fs::path& out, const fs::path& scratch) {
    Window shell(scratch / "Desk.sqlite", scratch / "Support-desk");
    app::OrvaneViewModel& model = *shell.startup->workspace();
    ShootSession shoot = demoShoot();
    const std::vector<std::string> line{"We", "should", "have", "left", "before", "the", "rain."};
    auto& group = shoot.takeGroups[0];
    group.label = "Line 01 · Kitchen";
    group.canonicalLine = "We should have left before the rain.";
    group.clipIDs.clear();
    for (std::size_t i = 0; i < 6; ++i) {
        // The start moves 0.37 s per take, so the six takes begin the line at 1.5, 1.87 … 3.35 s.
        speak(shoot.clips[i], line, 1.5 + 0.37 * static_cast<double>(i));
        shoot.clips[i].takeNumber = static_cast<std::int64_t>(i + 1);
        group.clipIDs.push_back(shoot.clips[i].id);
    }
    // In clip 3, word 3 becomes "gone" instead of "left", so one take differs from the script
    // line.
    shoot.clips[3].audio.words[3].text = "gone";
    shoot.scriptLines = std::vector<ScriptLine>{
        {.id = Uuid::random(), .text = "We should have left before the rain.", .beat = "Scene 4 · Kitchen"},
        {.id = Uuid::random(), .text = "You never listen to me.", .decision = "Pickup"},
        {.id = Uuid::random(), .text = "Wide drone shot over the harbour", .shot = true}};
    shoot.clips[0].directorNotes = std::vector<DirectorNote>{
        {.id = Uuid::random(), .second = 12.5, .text = "Great take", .circled = true},
        {.id = Uuid::random(), .second = 31, .text = "Boom in frame & soft focus", .circled = false}};
    shoot.clips[2].directorNotes = std::vector<DirectorNote>{{.id = Uuid::random(), .second = 4.25, .text = "Use the laugh"}};
    const fs::path media = scratch / "Desk media";
    fs::create_directories(media);
    // Two recorder files are created with a four-byte body so they exist. The third recorder path
    // points outside scratch.
    for (const char* name : {"SR01_T01.WAV", "SR01_T02.WAV"}) std::ofstream(media / name) << "RIFF";
    const Url t1 = Url::fileURL((media / "SR01_T01.WAV").string()), t2 = Url::fileURL((media / "SR01_T02.WAV").string());
    shoot.recorderFiles = std::vector<Url>{t1, t2, Url::fileURL("/media/dit/SOUND/SR01_T03.WAV")};
    // The three matches are an approved timecode match, an unapproved waveform match scoring 0.71,
    // and an approved manual offset.
    shoot.syncMatches = std::vector<SyncMatch>{
        {.clipID = shoot.clips[0].id, .recorder = t1, .offset = 3.48, .method = SyncMethod::embeddedTimecode, .score = 1, .approved = true},
        {.clipID = shoot.clips[1].id, .recorder = t2, .offset = -1.25, .method = SyncMethod::waveform, .score = 0.71},
        {.clipID = shoot.clips[2].id, .recorder = t1, .offset = 12.5, .method = SyncMethod::manual, .score = 1, .approved = true}};
    // The shoot is saved and the catalog refreshed before `useBoard` is given only its id.
    shell.catalog->save(shoot);
    model.setSession(shoot);
    model.refreshCatalog();
    model.useBoard(shoot.id);
    model.setSelectedTakeGroupID(group.id);

    model.setDeskPage(app::DeskPage::coverage);
    model.setActiveTab(app::WorkspaceTab::production);
    save(out, "20-desk-coverage.png", *shell.window);

    auto* desk = dynamic_cast<ui::ProductionDeskView*>(shell.window->workspaceView()->workspaceScreen());
    if (!desk) throw std::runtime_error("the production desk is not shown");
    model.setDeskPage(app::DeskPage::compare);
    drain("Opening the compare page");
    // Every word button reading "should" or "left" is clicked, across all takes shown.
    for (auto* word : desk->findChildren<QAbstractButton*>("wordButton"))
        if (word->text() == "should" || word->text() == "left") word->click();
    save(out, "21-desk-compare.png", *shell.window);

    model.setDeskPage(app::DeskPage::search);
    drain("Opening the find-shot page");
    // The query and its searched state are set directly on the desk's state, with no search run.
    desk->state().query = "wide drone shot over water";
    desk->state().searched = true;
    std::vector<app::ShotHit> hits;
    // Copies of clips 10 and 11 are moved to another card folder and given moments at 6.5 s and 14
    // s. They are handed to the model as hits.
    for (std::size_t i : {10u, 11u}) {
        VideoClip c = shoot.clips[i];
        c.primaryCopyURL = Url::fileURL("/media/dit/SHUTTLE RAID/Day 3/DJI_A002/" + c.fileName);
        c.cardName = "DJI_A002";
        hits.push_back({.shootName = shoot.name, .driveName = "SHUTTLE RAID", .clip = c,
                        .moment = {.second = i == 10 ? 6.5 : 14.0,
                                   .labels = {"aerial", "water", "harbour", "boats", "wide", "daylight", "coast", "pier"}},
                        .score = 0.8});
    }
    model.setShotHits(hits);
    // Leaving the search page and coming back shows it again after the hits were set.
    model.setDeskPage(app::DeskPage::coverage);
    model.setDeskPage(app::DeskPage::search);
    save(out, "22-desk-find-shot.png", *shell.window);

    model.setDeskPage(app::DeskPage::review);
    // A stub server and a URL with a long token fill the review page's code. Both are cleared
    // after the shot.
    model.setReviewServer(std::make_shared<StubReview>());
    model.setReviewURL(Url::parse("http://192.168.20.14:8787/review?token=" + std::string(72, 'k')));
    save(out, "23-desk-review-qr.png", *shell.window);
    model.setReviewServer(nullptr);
    model.setReviewURL(std::nullopt);

    model.setDeskPage(app::DeskPage::sync);
    drain("Opening the sound-sync page");
    const auto rows = desk->findChildren<QAbstractButton*>("syncRow");
    // The second sync row is clicked if there is one. With fewer rows, the page is shot as it
    // stands.
    if (rows.size() > 1) rows[1]->click();
    save(out, "24-desk-sound-sync.png", *shell.window);

    // The change is made on a copy of the model's session and saved through `saveProduction`. A
    // false result stops the run.
    ShootSession looks = model.session();
    // The profile is spelled like one of the names listed by cameras() in LookMath.h.
    looks.clips[0].colorProfile = "S-Log3 S-Gamut3.Cine";
    looks.clips[0].dailyURL = Url::fileURL("/media/dit/SHUTTLE RAID/Orvane Review 4F2A9C1E/A001C011.mov");
    // A camera RAW original with its decoded movie beside it.
    looks.clips[0].fileName = "A001C011.braw";
    looks.clips[0].sourceURL = Url::fileURL("/media/A001/A001C011.braw");
    // A raw original with a decoded companion movie sits beside its daily, for the dailies page.
    looks.clips[0].decodedCompanion = Url::fileURL("/media/dit/Decoded/A001C011 decoded.mov");
    if (!model.saveProduction(looks)) throw std::runtime_error("the shoot with looks could not be saved");
    model.setDailyFormat("ProRes Proxy");
    model.setBurnTimecode(true);
    model.setDeskPage(app::DeskPage::dailies);
    save(out, "25-desk-dailies.png", *shell.window);
}

// The take splitter over a long interview roll, and the rough-cut sheet with a plan of the shoot.
void splitterAndRoughCutShots(const fs::path& out, const fs::path& scratch) {
    // Clip 0 becomes a 312-s roll split into five takes in three groups, one take preferred per
    // group. Then the rough-cut sheet is opened from the export page.
    Window shell(scratch / "Split.sqlite", scratch / "Support-split");
    app::OrvaneViewModel& model = *shell.startup->workspace();
    ShootSession shoot = demoShoot();
    VideoClip& roll = shoot.clips[0];
    roll.fileName = "A001C011_INTERVIEW_ROLL.MP4";
    roll.duration = 312;
    roll.cleanOut = 310;
    const struct {
        double start, end;
        std::int64_t group;
        double score;
        bool preferred;
        const char* text;
    } takes[] = {{12.46, 31, 0, 0.62, false, "We should have left before the rain. Sorry, again."},
                 {38.2, 55.9, 0, 0.91, true, "We should have left before the rain."},
                 {71.04, 96.5, 1, 0.74, true, "You never listen to me, not once, not even when it mattered."},
                 {104.8, 131.25, 1, 0.58, false, "You never listen to me."},
                 {150, 171.6, 2, 0.8, true, ""}};
    roll.rollTakes = std::vector<RollTake>{};
    for (const auto& t : takes)
        roll.rollTakes->push_back({.id = Uuid::random(), .start = t.start, .end = t.end, .text = t.text, .group = t.group,
                                   .score = t.score, .preferred = t.preferred});
    const std::vector<std::string> line{"We", "should", "have", "left", "before", "the", "rain."};
    // Clips 1 to 9 speak the line from 3.0 + 0.25·i s. Clips 1 to 5 go in the interviews bin and 6
    // to 9 in close-ups.
    for (std::size_t i = 1; i < 10; ++i) {
        speak(shoot.clips[i], line, 3.0 + 0.25 * static_cast<double>(i));
        shoot.clips[i].bin = i < 6 ? ShotBin::interviews : ShotBin::closeUp;
    }
    shell.catalog->save(shoot);
    model.setSession(shoot);
    model.setDeskPage(app::DeskPage::split);
    model.setActiveTab(app::WorkspaceTab::production);
    save(out, "26-desk-take-splitter.png", *shell.window);

    // The sequence options are set to 25 fps at 1920×1080 before the export page opens.
    NLEExportOptions options = model.nleOptions();
    options.sequenceFPS = 25;
    options.sequenceWidth = 1920;
    options.sequenceHeight = 1080;
    model.setNleOptions(options);
    model.setActiveTab(app::WorkspaceTab::nleExport);
    drain("Opening the export workspace");
    auto* page = dynamic_cast<ui::NLEExportView*>(shell.window->workspaceView()->workspaceScreen());
    if (!page) throw std::runtime_error("the export workspace is not shown");
    // The button is clicked only if found. A missing sheet is caught just below and throws.
    if (auto* button = page->findChild<QAbstractButton*>("roughCutButton")) button->click();
    drain("Opening the rough-cut sheet");
    QDialog* sheet = page->roughCutSheet();
    auto* view = sheet ? ui::childOf<ui::RoughCutView>(*sheet) : nullptr;
    if (!view) throw std::runtime_error("the rough-cut sheet did not open");
    sheet->resize(720, 620);
    // `build` starts the plan, and the shot waits while `building()` still reports true.
    view->build();
    save(out, "27-rough-cut-sheet.png", *shell.window, [view]() -> std::optional<std::string> {
        if (view->building()) return "the rough cut is still being planned";
        return std::nullopt;
    });
    sheet->accept();
}

// The dailies page's slate editor and Frame.io group, each in a plain window of its own.
// A system without a file manager or an editor for the target: nothing opens, nothing is revealed.
class BareDesktop final : public app::Desktop {
public:
    // Every request fails: `reveal` reports false through its callback, `open` and `openWith`
    // return false, and keep-awake gives no token.
    void reveal(const fs::path&, std::function<void(bool)> shown) override {
        if (shown) shown(false);
    }
    bool open(const fs::path&) override { return false; }
    bool openWith(const fs::path&, const std::string&) override { return false; }
    std::optional<SleepToken> beginKeepAwake(const std::string&) override { return std::nullopt; }
    void endKeepAwake(SleepToken) override {}
};

// How runs end on screen, the editor that is not there, and the drives as the folders the copies went to.
void outcomeShots(const fs::path& out, const fs::path& scratch) {
    // The desktop is declared before the window, so it is destroyed after it. The environment
    // keeps only its address.
    BareDesktop desktop;
    Window shell(scratch / "Outcomes.sqlite", scratch / "Support-outcomes", {},
                 [&desktop](app::Environment& environment) { environment.desktop = &desktop; });
    app::OrvaneViewModel& model = *shell.startup->workspace();

    // The demo run to its end: the telemetry says how it ended.
    model.loadInteractiveDemoShoot();
    QElapsedTimer waited;
    waited.start();
    while (model.isRunningPipeline() && waited.elapsed() < 600'000) pump(100);
    if (model.isRunningPipeline() || model.session().clips.empty()) throw std::runtime_error("the demo run did not end");
    model.setActiveTab(app::WorkspaceTab::offload);
    save(out, "20-offload-finished-telemetry.png", *shell.window, scrolledToEnd(shell));

    // A stopped run and a slate that was not found wear the information mark.
    if (auto last = model.telemetry()) {
        last->stage = "Offload cancelled";
        model.setRunEnding(app::RunEnding::cancelled);
        model.setTelemetry(*last);
    }
    model.showNotice("Offload cancelled.");
    save(out, "20b-offload-cancelled-notice.png", *shell.window);
    model.showNotice("No readable slate found.");
    save(out, "20c-no-slate-notice.png", *shell.window);
    // The banner is cleared after each notice pair so the next state starts with none.
    model.setStatusBanner(std::nullopt);

    // A target whose editor does not run here, and "Open in Editor" with nothing installed to open it.
    const fs::path nle = scratch / "NLE";
    fs::create_directories(nle);
    // A real project is exported to scratch. "Open in Editor" then meets BareDesktop, whose `open`
    // returns false.
    auto result = std::make_shared<NLEProjectExporter::NLEExportResult>(
        NLEProjectExporter::exportProject(model.session(), NLETarget::finalCutPro, nle, model.nleOptions()));
    model.setNleTarget(NLETarget::finalCutPro);
    model.setLastExportResult(result);
    model.setActiveTab(app::WorkspaceTab::nleExport);
    model.openLastExportInEditor();
    save(out, "21-nle-export-no-editor.png", *shell.window);
    model.setStatusBanner(std::nullopt);

    // The catalog names each drive by its folder: the demo's own, and a labelled drive mounted elsewhere.
    ShootSession labelled = demoShoot();
    labelled.name = "Day 2 Exteriors";
    labelled.createdAt = Date::fromUnixSeconds(1.69e9);
    labelled.primaryDestinationName = "SHUTTLE RAID";
    // The path's folder differs from the drive name, so the catalog shows where the copy went.
    labelled.primaryDestinationPath = "/media/dit/4C1A-22E0/Day 2";
    labelled.backupDestinationName = "Backup SSD";
    labelled.backupDestinationPath = "/media/dit/Backup SSD/Day 2";
    shell.catalog->save(labelled);
    model.refreshCatalog();
    model.setActiveTab(app::WorkspaceTab::catalog);
    save(out, "22-catalog-drive-folders.png", *shell.window);

    // The PDF report of the demo shoot, for reading back.
    model.generatePDFReport();
    // The report is copied into the output folder only when the model has one with a local path.
    // Otherwise this step writes nothing.
    if (const auto report = model.lastPDFReportURL(); report && report->path())
        fs::copy_file(*report->path(), out / "22b-dit-report.pdf", fs::copy_options::overwrite_existing);
}

// The close of the card file whose path ends so takes the primary drive away, once.
std::string lossTrigger;
// Set for one run and then cleared. Holds the action that takes the drive away.
std::function<void()> onLoss;

// Replaces the close system call. It reads the descriptor's path from /proc/self/fd and compares
// it with `lossTrigger` before closing.
int closeThenLose(int fd) {
    std::error_code failure;
    // The error code keeps a failed link read from throwing. The close below still runs.
    const fs::path open = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), failure);
    // std::exchange empties `onLoss` before the old action is called, so the loss happens at most
    // once even if more matching files close.
    if (onLoss && open.string().ends_with(lossTrigger)) std::exchange(onLoss, nullptr)();
    // The real close always runs, after the loss action.
    return FileSystem::defaultSysCalls().close(fd);
}

// The user says yes to every question and picks nothing.
class AgreeingPrompter final : public app::Prompter {
public:
    // Every confirmation answers yes, and every chooser returns nothing. A run from the window
    // then goes ahead without any dialog.
    bool confirm(const std::string&, const std::string&, const std::string&) override { return true; }
    std::vector<fs::path> chooseFolders(const app::FolderChoice&) override { return {}; }
    std::optional<fs::path> chooseFile(const std::string&, const std::vector<std::string>&) override { return {}; }
    std::optional<fs::path> chooseSaveLocation(const std::string&, const std::string&) override { return {}; }
};

// A real run from the window whose primary drive goes once the card's clips have landed, as a lazy
// unmount leaves it: the destination's path then names an empty folder. The run ends in the drive's
// sentence, the slot loses its check mark, and the clips that could no longer be read are not blamed.
void lostDestinationShots(const fs::path& out, const fs::path& scratch) {
    // The prompter lives on the stack before the window, so it outlives it.
    AgreeingPrompter prompter;
    Window shell(scratch / "Lost.sqlite", scratch / "Support-lost", {},
                 [&prompter](app::Environment& environment) { environment.prompter = &prompter; });
    app::OrvaneViewModel& model = *shell.startup->workspace();

    const fs::path card = scratch / "FX6_A005";
    fs::create_directories(card / "XDROOT/Clip");
    // Three real movies are the card's clips.
    for (int i = 1; i <= 3; ++i) writeStreetMovie(card / "XDROOT/Clip" / fmt::format("A005C00{}.MP4", i));
    // Copied on its own after the clips; the drive goes once it is read.
    const fs::path filler = card / "XDROOT/Sub/A005S001.BIM";
    fs::create_directories(filler.parent_path());
    // The filler is 40u << 20 = 41,943,040 bytes. The drive goes when this file closes after it is
    // read.
    std::ofstream(filler, std::ios::binary) << std::string(40u << 20, '\x5a');
    const fs::path drive = scratch / "SHUTTLE RAID";
    const fs::path primary = drive / "Day 3";
    const fs::path backup = scratch / "Backup SSD" / "Day 3";
    fs::create_directories(primary);
    fs::create_directories(backup);

    model.setShootName("Day 3 Interviews");
    model.setEnableOnDeviceSpeech(false);
    model.addCardFolder(card);
    model.setPrimaryDestinationURL(primary);
    model.setBackupDestinationURL(backup);
    lossTrigger = filler.string();
    // The drive folder is renamed away and the primary path made again, empty, as a lazy unmount
    // leaves it. The action captures locals by reference, so it is cleared before they go.
    onLoss = [&] {
        fs::rename(drive, scratch / "SHUTTLE RAID (lost)");
        fs::create_directories(primary);
    };
    // Only close is swapped in the shared call table. The default table is put back right after
    // the wait, before anything can throw.
    FileSystem::sysCalls().close = closeThenLose;
    model.startOffloadAndAnalyze();
    QElapsedTimer waited;
    waited.start();
    while (model.isRunningPipeline() && waited.elapsed() < 300'000) pump(100);
    FileSystem::sysCalls() = FileSystem::defaultSysCalls();
    onLoss = nullptr;
    // The set stops unless the run ended with an error message.
    if (model.isRunningPipeline() || !model.errorMessage()) throw std::runtime_error("the run did not fail on the lost drive");
    save(out, "23-destination-lost-mid-copy.png", *shell.window);
    // The second shot of the same state is scrolled to the page's end to show the clips.
    save(out, "23b-destination-lost-clips.png", *shell.window, scrolledToEnd(shell));
}

// The real ingest run, its copy's progress held once it reaches `holdAt` of the card, until let go.
class HeldIngest final : public app::IngestEngine {
public:
    // The fraction of the card's bytes at which the copy is held. With 100 MB to copy, the first
    // report of at least 30 MB stops it.
    double holdAt = 0.3;
    // `exchange(true)` lets only the first report past the mark wait. It is mutable because the
    // run method is const, and atomic because another thread polls it.
    mutable std::atomic<bool> held{false};
    // Set by the shot set once its picture is taken. The held report then goes on.
    std::atomic<bool> released{false};

    ShootSession runOffloadAndAnalyze(const app::OffloadRun& run, const app::IngestRelays& relays) const override {
        app::IngestRelays holding = relays;
        // The relay is copied and its telemetry handler wrapped, so every other relay passes
        // through unchanged.
        holding.onTelemetry = [this, relays](const IngestTelemetry& t) {
            // Only copy reports count: not the analysing stage, and not a report with no byte
            // total.
            const bool copying = t.stage != IngestPipeline::kAnalyzingStage && t.totalBytes > 0;
            if (copying && static_cast<double>(t.bytesCopied) >= holdAt * static_cast<double>(t.totalBytes) &&
                !held.exchange(true))
                while (!released) QThread::msleep(5);
            // The held report is still forwarded once let go, so the window sees it.
            relays.onTelemetry(t);
        };
        return real_->runOffloadAndAnalyze(run, holding);
    }
    ShootSession analyzeFolderInPlace(const app::InPlaceRun& run, const app::IngestRelays& relays) const override {
        return real_->analyzeFolderInPlace(run, relays);
    }
    ShootSession analyzeDeferred(const app::DeferredRun& run, const std::function<bool()>& isCancelled) const override {
        return real_->analyzeDeferred(run, isCancelled);
    }
    std::map<Uuid, Url> relinkMatches(const std::vector<VideoClip>& clips, const fs::path& under) const override {
        return real_->relinkMatches(clips, under);
    }

private:
    // The standard engine does the real work. Every method forwards to it.
    std::shared_ptr<const app::IngestEngine> real_ = app::OffloadEngines::standard().ingest;
};

// Stop pressed at about 40 % of a real run that analyses its clips as they land: the window says at
// once what the run still waits for, and the stopped run keeps the share it copied. Then a resume
// while the primary drive is unplugged, its empty mount point left behind: refused, naming the drive.
void stopAndResumeShots(const fs::path& out, const fs::path& scratch) {
    // The ingest is shared, so the test keeps a handle to it while the environment holds it as the
    // engine.
    AgreeingPrompter prompter;
    auto ingest = std::make_shared<HeldIngest>();
    Window shell(scratch / "Stop.sqlite", scratch / "Support-stop", {}, [&prompter, ingest](app::Environment& environment) {
        environment.prompter = &prompter;
        environment.engines.ingest = ingest;
    });
    app::OrvaneViewModel& model = *shell.startup->workspace();

    const fs::path card = scratch / "FX6_A006";
    fs::create_directories(card / "XDROOT/Clip");
    // Four movies and six 4-MiB fillers (4u << 20 = 4,194,304 bytes each) give the copy enough
    // bytes to be held partway.
    for (int i = 1; i <= 4; ++i) writeStreetMovie(card / "XDROOT/Clip" / fmt::format("A006C00{}.MP4", i));
    fs::create_directories(card / "XDROOT/Sub");
    for (int i = 1; i <= 6; ++i)
        std::ofstream(card / "XDROOT/Sub" / fmt::format("A006S00{}.BIM", i), std::ios::binary) << std::string(4u << 20, '\x5a');
    const fs::path drive = scratch / "SHUTTLE RAID";
    const fs::path primary = drive / "Day 4";
    fs::create_directories(primary);

    model.setShootName("Day 4 Exteriors");
    model.setEnableOnDeviceSpeech(false);
    model.addCardFolder(card);
    model.setPrimaryDestinationURL(primary);
    // No backup destination is set before the start.
    model.startOffloadAndAnalyze();
    QElapsedTimer waited;
    waited.start();
    while (!ingest->held && waited.elapsed() < 120'000) pump(20);
    if (!ingest->held) throw std::runtime_error("the run never reached 40 %");
    auto* stop = offloadPage(shell).findChild<QAbstractButton*>("stopButton");
    if (!stop) throw std::runtime_error("no stop button");
    // Stop is clicked while the copy is blocked, so the shot shows the window before the run has
    // reacted.
    stop->click();
    save(out, "32-offload-stopping.png", *shell.window, scrolledToEnd(shell));
    // Releasing after the picture lets the run go on to honour the stop.
    ingest->released = true;
    while (model.isRunningPipeline() && waited.elapsed() < 300'000) pump(100);
    if (model.isRunningPipeline()) throw std::runtime_error("the stopped run did not end");
    save(out, "33-offload-analysis-stopped-at-40.png", *shell.window, scrolledToEnd(shell));

    // The drive goes; its mount point stays, empty, on the system disk.
    model.setStatusBanner(std::nullopt);
    // The resume below needs a journal, so a stop that left none ends the set.
    if (model.interruptedJobs().empty()) throw std::runtime_error("the stopped run left no journal");
    // The drive folder is renamed and its primary path made again, empty, as an unplugged drive's
    // mount point stays behind.
    fs::rename(drive, scratch / "SHUTTLE RAID (unplugged)");
    fs::create_directories(primary);
    model.resume(model.interruptedJobs().front());
    // Scrolled to the top rather than the end.
    save(out, "34-offload-resume-refused-missing-drive.png", *shell.window, scrolledToEnd(shell, false));
}

void dailiesPanelShots(const fs::path& out, const fs::path& scratch) {
    // Each panel is shot in a plain top-level widget of its own rather than inside the main
    // window.
    Window shell(scratch / "Panels.sqlite", scratch / "Support-panels");
    app::OrvaneViewModel& model = *shell.startup->workspace();
    ShootSession shoot = demoShoot();
    VideoClip& c = shoot.clips[0];
    c.slate = CameraSlate{.scene = "12B", .take = "3", .roll = "A001", .observed = 1.5, .clap = 2.04, .tail = false};
    c.dailyURL = Url::fileURL("/media/dit/Dailies/" + c.id.text() + ".mp4");
    model.setSession(shoot);
    // Each host is 620 px wide with a vertical layout. `adjustSize` later sets its height from the
    // panel.
    const auto host = [](const char* title) {
        auto widget = std::make_unique<QWidget>();
        widget->setWindowTitle(QString::fromUtf8(title));
        widget->setAutoFillBackground(true);
        new QVBoxLayout(widget.get());
        widget->resize(620, 10);
        return widget;
    };

    auto slateHost = host("Slate editor");
    // The slate editor's callback ignores what it is given, so editing changes nothing in the
    // model.
    ui::DailiesClipPanel* slate = ui::makeSlateEditor(model, [](const VideoClip&, double) {}, slateHost.get());
    slateHost->layout()->addWidget(slate);
    // The panel keeps a pointer into the model's session, so the session is not replaced while the
    // panel lives.
    slate->showClip(&model.session().clips[0]);
    slateHost->adjustSize();
    slateHost->show();
    save(out, "40-dailies-slate-editor.png", *slateHost);
    // The slate host is destroyed before the upload host is made.
    slateHost.reset();

    auto uploadHost = host("Frame.io upload");
    ui::DailiesClipPanel* upload = ui::makeFrameIoPanel(model, uploadHost.get());
    uploadHost->layout()->addWidget(upload);
    upload->showClip(&model.session().clips[0]);
    // The group is opened and its three fields filled only where the named children exist.
    if (auto* open = upload->findChild<QAbstractButton*>("frameIoDisclosure")) open->click();
    if (auto* e = upload->findChild<QLineEdit*>("frameIoAccount")) e->setText("8f0c2a4e-61d3-4b7a-9e15-2c7d40a9b3f1");
    if (auto* e = upload->findChild<QLineEdit*>("frameIoFolder")) e->setText("3d9e7b21-0c4f-4a86-b5e2-91f6c8d07a4e");
    if (auto* e = upload->findChild<QLineEdit*>("frameIoToken")) e->setText("fio-u-3XyQd81kPz0aWvR7");
    uploadHost->adjustSize();
    uploadHost->show();
    save(out, "41-dailies-frameio-upload.png", *uploadHost);
}
// Legibility: the cull grid after a click with work running in the corner, the filter bar of an
// empty shoot, a movie that cannot be opened, the ranker's filled buttons beside a one-line
// transcript and a narrow pane's lane hint, long catalog file names, and the gate panel as it
// opens and enlarged.
void legibilityShots(const fs::path& out, const fs::path& scratch) {
    // One window shot in the cull, ranker, catalog and offload tabs, each state set just before
    // its shot.
    Window shell(scratch / "Legibility.sqlite", scratch / "Support-legibility");
    app::OrvaneViewModel& model = *shell.startup->workspace();
    model.setActiveTab(app::WorkspaceTab::cull);
    save(out, "50-cull-empty-chips.png", *shell.window);

    ShootSession shoot = cullShoot(scratch);
    // Five copies of the first clips get new ids and names C0020 to C0024, so the grid holds 14
    // clips, as the "3 of 14" text says.
    for (int i = 0; i < 5; ++i) {
        VideoClip extra = shoot.clips[static_cast<std::size_t>(i)];
        extra.id = Uuid::random();
        extra.fileName = "C00" + std::to_string(20 + i) + ".MOV";
        shoot.clips.push_back(extra);
    }
    model.setSession(shoot);
    drain("Showing the cull grid");
    // What a click on the third card does.
    model.setSelectedClipID(shoot.clips[2].id);
    model.setBackgroundOperation(std::string("Checking 3 of 14 · A001C014.MOV"));
    save(out, "51-cull-after-click-with-work-running.png", *shell.window);
    model.setBackgroundOperation(std::nullopt);

    // The selected clip's movie is gone from its drive.
    ShootSession offline = shoot;
    // The source now points at a path outside scratch, and that clip is selected, so the page
    // shows its movie missing.
    offline.clips[0].sourceURL = Url::fileURL("/media/dit/SHUTTLE RAID/Day 3/FX6_A001/A001C012.MOV");
    model.setSession(offline);
    model.setSelectedClipID(offline.clips[0].id);
    save(out, "52-cull-media-offline.png", *shell.window);

    // This uses the movie cullShoot wrote to scratch just above.
    ShootSession takes = sixTakeShoot(scratch / "A001C012.mp4");
    // Words are cleared so the transcript shows as one line of plain text.
    for (VideoClip& c : takes.clips) {
        c.audio.words.clear();
        c.audio.transcript = "I told you the boat leaves at six, not seven.";
    }
    model.setSession(takes);
    model.setSelectedTakeGroupID(std::nullopt);
    model.setActiveTab(app::WorkspaceTab::takeRanker);
    save(out, "53-ranker-buttons-and-transcript.png", *shell.window);
    // Shot narrow, then returned to 1480×920 for the states after.
    shell.window->resize(1180, 800);
    save(out, "54-ranker-narrow-window.png", *shell.window);
    shell.window->resize(1480, 920);

    // Catalog hits with names of several lengths, some with the track mark.
    std::vector<CatalogClipHit> hits;
    const char* names[] = {"C0004_TAKE4_HERO.MOV", "C0002_TAKE2.MOV", "C0011_TAKE11_WIDE_SAFETY_PASS.MOV", "A001C012.MOV"};
    for (int i = 0; i < 4; ++i) {
        CatalogClipHit h;
        h.id = Uuid::random();
        h.shootID = Uuid::random();
        h.shootName = "Day 3 Interviews";
        h.fileName = names[i];
        h.cameraLabel = "Sony FX6";
        h.codec = "XAVC S-I";
        h.resolution = "3840x2160";
        h.startTimecode = "14:22:08:12";
        h.xxh64 = "9f86d081884c7d65";
        h.bin = i % 2 == 0 ? ShotBin::goldenHour : ShotBin::interviews;
        // Every hit but the second is marked best take, so some names carry the mark and one does
        // not.
        h.isBestTake = i != 1;
        h.primaryPath = "/media/dit/SHUTTLE RAID/Day 3/" + std::string(names[i]);
        hits.push_back(h);
    }
    model.setActiveTab(app::WorkspaceTab::catalog);
    // The catalog page lists what the catalog holds as it opens; the hits replace that list.
    drain("Opening the catalog page");
    model.setCatalogHits(hits);
    save(out, "55-catalog-names-and-title.png", *shell.window);

    // The gate panel with long lines, as it opens and enlarged.
    ShootSession gate = demoShoot();
    gate.clips[0].measuredFPS = 25;
    // Longer alert, issue and warning text than handOffShots uses, to test wrapping.
    gate.clips[0].videoGateAlerts = std::vector<GateAlert>{
        {.title = "Black frames", .second = 2.04, .detail = "0.4s"},
        {.title = "Flash frame", .second = 11.2, .detail = "1 frame"}};
    gate.clips[0].audioGateAlerts = std::vector<GateAlert>{{.title = "Clipped audio", .second = 7.5, .detail = "L channel"}};
    gate.clips[1].videoGateAlerts = std::vector<GateAlert>{};
    gate.clips[1].audioGateAlerts = std::vector<GateAlert>{};
    gate.clips[2].videoGateAlerts = std::vector<GateAlert>{};
    gate.clips[2].rollAudioIssue = "Audio scan incomplete · The file ended early, before the last channel block could be read.";
    gate.recorderWarnings = std::vector<std::string>{"SR03_T02.WAV · Clipped audio · 12.10s · R channel, held for 0.3s during the door slam"};
    model.setSession(gate);
    model.setActiveTab(app::WorkspaceTab::offload);
    drain("Opening the offload page");
    ui::OffloadView& page = offloadPage(shell);
    page.openGateReview();
    save(out, "56-gate-review-as-opened.png", *shell.window);
    // Enlarged after the as-opened shot. The sheet is accepted so that it is closed before the
    // window goes.
    page.gateSheet()->resize(1500, 960);
    save(out, "57-gate-review-enlarged.png", *shell.window);
    page.gateSheet()->accept();
}

// Text that must fit: the ranker at the least window size, the gate panel enlarged past its
// window, and the whole message of a damaged roll record.
void fitShots(const fs::path& out, const fs::path& scratch) {
    // The support path is kept so the journal made at the end goes under this window's own support
    // folder.
    const fs::path support = scratch / "Support-fit";
    Window shell(scratch / "Fit.sqlite", support);
    app::OrvaneViewModel& model = *shell.startup->workspace();
    const fs::path movie = scratch / "A001C012.mp4";
    // The movie is written only when no earlier set left it. This covers the legibility-only run
    // too.
    if (!fs::exists(movie)) writeStreetMovie(movie);
    model.setSession(sixTakeShoot(movie));
    model.setSelectedTakeGroupID(std::nullopt);
    model.setActiveTab(app::WorkspaceTab::takeRanker);
    // Qt does not let resize go below the widget's minimum size, so 1×1 gives the least size the
    // window allows.
    shell.window->resize(1, 1);
    save(out, "60-ranker-smallest-window.png", *shell.window);

    // Cull at the least size after a larger window, with long names, every bin's chip and a
    // transcript of several lines.
    shell.window->resize(1480, 920);
    ShootSession cull = cullShoot(scratch);
    for (VideoClip& c : cull.clips) {
        // The name up to its first dot gets a long suffix: "A001C012.MOV" becomes
        // "A001C012_KITCHEN_WIDE_SAFETY_PASS.MOV".
        c.fileName = c.fileName.substr(0, c.fileName.find('.')) + "_KITCHEN_WIDE_SAFETY_PASS.MOV";
        c.cameraLabel = "Sony FX6 Camera A (Steadicam Operator Unit)";
        c.audio.transcript = "I told you the boat leaves at six, not seven, and you still missed it. And then she "
                             "turned around, looked at the window, and said nothing at all, so every frame of it "
                             "stayed with us.";
    }
    model.setSession(cull);
    model.setActiveTab(app::WorkspaceTab::cull);
    model.setSelectedClipID(cull.clips.front().id);
    drain("Showing the cull page at full size");
    shell.window->resize(1, 1);
    save(out, "63-cull-smallest-window.png", *shell.window);
    shell.window->resize(1480, 920);

    ShootSession gate = demoShoot();
    gate.clips[0].measuredFPS = 25;
    gate.clips[0].videoGateAlerts = std::vector<GateAlert>{{.title = "Black frames", .second = 2.04, .detail = "0.4s"}};
    gate.clips[0].audioGateAlerts = std::vector<GateAlert>{{.title = "Clipped audio", .second = 7.5, .detail = "L channel"}};
    gate.recorderWarnings = std::vector<std::string>{"SR03_T02.WAV · Clipped audio · 12.10s · R channel, held for 0.3s"};
    model.setSession(gate);
    model.setActiveTab(app::WorkspaceTab::offload);
    drain("Opening the offload page");
    ui::OffloadView& page = offloadPage(shell);
    page.openGateReview();
    // 1600×1000 is larger than the 1480×920 window behind it.
    page.gateSheet()->resize(1600, 1000);
    save(out, "61-gate-review-enlarged-past-window.png", *shell.window);
    page.gateSheet()->accept();

    // A resumed run meets its card's roll record cut short: the sentence the journal gives.
    const fs::path card = scratch / "FX6_A004";
    fs::create_directories(card);
    fs::create_directories(scratch / "Fit RAID");
    fs::create_directories(scratch / "Fit Backup");
    // A real job is created with its storage under the support folder, then its card's roll record
    // is overwritten.
    const OffloadJob job = OffloadJob::create({.name = "Day 2",
                                               .cards = {card},
                                               .primary = scratch / "Fit RAID",
                                               .backup = scratch / "Fit Backup",
                                               .storage = support / "Interrupted Offloads"});
    fs::create_directories(job.cardDirectory(card));
    // The record stops inside the primary path's string, so it is not whole JSON.
    std::ofstream(job.cardDirectory(card) / "roll.json") << "{\"primary\": \"" << (scratch / "Fit RAID" / "FX6_A004").string();
    // The message the roll reader throws becomes the window's error. If it does not throw, no
    // message is set.
    try {
        (void)job.existingRoll(card, {});
    } catch (const std::exception& error) {
        model.setErrorMessage(std::string(error.what()));
    }
    // An untitled session, so only the message fills the page.
    model.setSession(ShootSession::untitled());
    save(out, "62-damaged-roll-record-message.png", *shell.window);
    model.setErrorMessage(std::nullopt);
}

}  // namespace

// Runs that end badly keep their own colour and show how far they got; after a run that ended
// well, the first clip plays in the cull workspace.
void runEndingShots(const fs::path& out, const fs::path& scratch) {
    // One window shows the failed and cancelled endings from set telemetry. Then a real demo run
    // is played in Cull.
    Window shell(scratch / "Endings.sqlite", scratch / "Support-endings");
    app::OrvaneViewModel& model = *shell.startup->workspace();
    model.setShootName("Day 3 Interviews");
    model.setQueuedCardURLs({"/media/dit/FX6_A001"});
    model.setPrimaryDestinationURL("/media/dit/SHUTTLE RAID/Day 3");
    model.setBackupDestinationURL("/media/dit/Backup SSD/Day 3");
    // What the controller leaves when a run ends with 12 of 31 files copied.
    IngestTelemetry last{.stage = "Offload failed",
                         .currentFile = "XDROOT/Clip/A001C014.MP4",
                         .filesCopied = 12,
                         .totalFiles = 31,
                         .clipsAnalyzed = 9,
                         .totalVideos = 24,
                         .bytesCopied = 57'000'000'000,
                         .totalBytes = 142'000'000'000,
                         .throughputMBps = 806.2};
    model.setRunEnding(app::RunEnding::failed);
    model.setTelemetry(last);
    model.setErrorMessage(std::string("Could not read camera card at /media/dit/FX6_A001."));
    save(out, "30-offload-failed.png", *shell.window, scrolledToEnd(shell));
    model.setErrorMessage(std::nullopt);
    last.stage = "Offload cancelled";
    model.setRunEnding(app::RunEnding::cancelled);
    model.setTelemetry(last);
    model.showNotice("Offload cancelled.");
    save(out, "30b-offload-cancelled.png", *shell.window);
    model.setStatusBanner(std::nullopt);

    // The demo run offloads and analyses its card; its first clip is then played in Cull.
    model.loadInteractiveDemoShoot();
    QElapsedTimer waited;
    waited.start();
    while (model.isRunningPipeline() && waited.elapsed() < 600'000) pump(100);
    if (model.isRunningPipeline() || model.session().clips.empty()) throw std::runtime_error("the demo run did not end");
    model.setStatusBanner(std::nullopt);
    model.setActiveTab(app::WorkspaceTab::cull);
    drain("Opening the cull workspace");
    // The button is looked up on the current screen. Its absence means no clip is shown, and the
    // set stops.
    auto* play = shell.window->workspaceView()->workspaceScreen()->findChild<QAbstractButton*>("playCleanRange");
    if (!play) throw std::runtime_error("the cull workspace shows no clip");
    play->click();
    save(out, "31-first-clip-playing-after-offload.png", *shell.window);
}

// Takes the output folder and an optional "legibility" word. Scratch files live in a fresh
// ".scratch" under it and are removed only on success.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: orvane_screenshots FOLDER [legibility]\n";
        return 2;
    }
    // With "legibility", only the legibility and fit sets run.
    const bool onlyLegibility = argc > 2 && std::string(argv[2]) == "legibility";
    // The application is made before any widget, and the dark theme is applied before the first
    // window.
    QApplication application(argc, argv);
    ui::applyDarkTheme(application);
    // The output path is made absolute, and scratch is emptied and recreated so no earlier run's
    // files remain.
    const fs::path out = fs::absolute(argv[1]);
    fs::create_directories(out);
    const fs::path scratch = out / ".scratch";
    fs::remove_all(scratch);
    fs::create_directories(scratch);

    // Any set that throws ends the run at once. The message goes to stderr, status 1 is returned,
    // and scratch is kept.
    try {
        if (onlyLegibility) {
            legibilityShots(out, scratch);
            fitShots(out, scratch);
            fs::remove_all(scratch);
            return 0;
        }
        {
            // A catalog path under a plain file cannot be opened.
            std::ofstream(scratch / "not-a-folder") << "x";
            Window broken(scratch / "not-a-folder" / "Catalog.sqlite", scratch / "Support");
            save(out, "1-catalog-error-panel.png", *broken.window);
        }
        {
            Window shell(scratch / "Catalog.sqlite", scratch / "Support");
            app::OrvaneViewModel& model = *shell.startup->workspace();
            model.setSession(demoShoot());
            model.setQueuedCardURLs({"/media/dit/FX6_A001", "/media/dit/FX6_A002"});
            model.setActiveTab(app::WorkspaceTab::cull);
            save(out, "2-demo-shoot.png", *shell.window);

            // Banner, error and background-operation text are set together, then cleared before
            // the report sheet.
            model.setStatusBanner("Analyzed 14 clips · 4 Best-Take lines ranked · 3 garbage flagged.");
            model.setBackgroundOperation(std::string("Backing up catalog…"));
            save(out, "3a-status-banner-and-indicator.png", *shell.window);
            model.setErrorMessage(std::string("Reconnect or reselect the destination at /media/dit/Backup SSD/Day 3. "
                                              "The drive was unplugged while the copy ran, so nothing was verified "
                                              "on it.\nSecond line.\nThird line that is not shown."));
            save(out, "3b-error-banner-and-indicator.png", *shell.window);

            model.setErrorMessage(std::nullopt);
            model.setStatusBanner(std::nullopt);
            model.setBackgroundOperation(std::nullopt);
            // Thirty file lines make the report taller than its sheet.
            std::string text = "Preflight for Day 3 Interviews\n\n";
            for (int i = 1; i <= 30; ++i)
                text += "A001C0" + std::to_string(10 + i) + ".MP4 · 3.2 GB · fits on SHUTTLE RAID and Backup SSD\n";
            text += "\nFolder names and free space are estimates until copying begins.";
            model.setWorkflowReport(app::WorkflowReport("Offload Preflight", text));
            save(out, "4-report-sheet.png", *shell.window);

            // A confirmation too long for its informative text scrolls in a fixed view.
            model.setWorkflowReport(std::nullopt);
            ui::QtPrompter prompter(shell.window.get());
            std::string message;
            for (int i = 1; i <= 24; ++i)
                message += "Shoot " + std::to_string(i) + " · Day " + std::to_string(i) + " Interviews · 1,204 clips\n";
            // Taken from inside the question's own event loop, once it is up; a failure is thrown after it.
            QTimer asked;
            std::exception_ptr failure;
            // Each 20-ms tick looks for the active modal message box. Once one is found, the timer
            // stops, the shot is taken and the last button is clicked to end the question.
            QObject::connect(&asked, &QTimer::timeout, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (!box) return;
                asked.stop();
                try {
                    save(out, "5-long-confirmation.png", *shell.window);
                } catch (...) {
                    failure = std::current_exception();
                }
                box->buttons().back()->click();
            });
            asked.start(20);
            prompter.confirm("Restore the catalog from this backup?", message, "Restore & Replace");
            if (failure) std::rethrow_exception(failure);
        }
        // The sets run in this order. Those that write scratch files such as the street movie,
        // like the block below, come before those that reuse them.
        offloadShots(out, scratch);
        {
            Window shell(scratch / "Catalog-cull.sqlite", scratch / "Support-cull");
            app::OrvaneViewModel& model = *shell.startup->workspace();
            model.setActiveTab(app::WorkspaceTab::cull);
            save(out, "12-cull-empty.png", *shell.window);
            model.setActiveTab(app::WorkspaceTab::takeRanker);
            save(out, "13-ranker-empty.png", *shell.window);

            // cullShoot writes scratch/A001C012.mp4, which sixTakeShoot just below plays.
            model.setSession(cullShoot(scratch));
            model.setActiveTab(app::WorkspaceTab::cull);
            model.setSelectedClipID(model.session().clips.front().id);
            save(out, "14-cull-grid-inspector-look.png", *shell.window);

            model.setSession(sixTakeShoot(scratch / "A001C012.mp4"));
            model.setSelectedTakeGroupID(std::nullopt);
            model.setActiveTab(app::WorkspaceTab::takeRanker);
            save(out, "15-ranker-six-takes.png", *shell.window);
        }
        handOffShots(out, scratch);
        deskShots(out, scratch);
        splitterAndRoughCutShots(out, scratch);
        dailiesPanelShots(out, scratch);
        outcomeShots(out, scratch);
        runEndingShots(out, scratch);
        lostDestinationShots(out, scratch);
        stopAndResumeShots(out, scratch);
        legibilityShots(out, scratch);
        fitShots(out, scratch);
    } catch (const std::exception& error) {
        // Scratch is left in place so the files of the failing set can be looked at.
        std::cerr << error.what() << '\n';
        return 1;
    }
    fs::remove_all(scratch);
    return 0;
}
