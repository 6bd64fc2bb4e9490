#include "app/CatalogStartup.h"
#include "catalog/CatalogFixtures.h"
#include "catalog/CatalogHolder.h"
#include "app/OrvaneTheme.h"
#include "catalog/ShootCatalog.h"
#include "model/AudioSpeechReport.h"
#include "model/NLEExportOptions.h"
#include "model/VideoTechnicalMetadata.h"
#include "model/VisualQualityReport.h"
#include "platform/concurrency/ManualUiDispatcher.h"
#include "platform/settings/MemorySettingsStore.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <optional>
#include <thread>

namespace orvane::app {
namespace {
using orvane::testing::TempFolder;
namespace T = OrvaneTheme;

TEST(OrvaneTheme, NamedColoursBinsAndFlags) {
    const std::vector<std::pair<Colour, Colour>> named = {
        {T::surfaceBg, {0.085, 0.09, 0.105, 1}}, {T::panelBg, {0.115, 0.122, 0.142, 1}},
        {T::elevatedBg, {0.15, 0.16, 0.185, 1}}, {T::border, {1, 1, 1, 0.09}},
        {T::subtleText, {1, 1, 1, 0.58}},        {T::accentEmerald, {0.16, 0.84, 0.56, 1}},
        {T::accentAmber, {0.98, 0.68, 0.22, 1}}, {T::accentCyan, {0.22, 0.78, 0.96, 1}},
        {T::accentRose, {0.96, 0.34, 0.42, 1}},  {T::accentViolet, {0.66, 0.48, 0.98, 1}},
    };
    for (const auto& [actual, expected] : named) EXPECT_EQ(actual, expected);

    const std::vector<std::pair<ShotBin, Colour>> bins = {
        {ShotBin::interviews, T::accentEmerald}, {ShotBin::closeUp, T::accentViolet},
        {ShotBin::wide, {0.34, 0.58, 0.98, 1}},  {ShotBin::drone, T::accentCyan},
        {ShotBin::goldenHour, T::accentAmber},   {ShotBin::bRoll, {0.78, 0.72, 0.58, 1}},
        {ShotBin::garbage, T::accentRose},
    };
    for (const auto& [bin, colour] : bins) EXPECT_EQ(T::color(bin), colour);
    for (const auto& [colour, expected] : named) {
        EXPECT_NE(T::color(ShotBin::wide), colour);
        EXPECT_NE(T::color(ShotBin::bRoll), colour);
    }

    const std::vector<std::pair<QualityFlag, Colour>> flags = {
        {QualityFlag::outOfFocus, T::accentRose},   {QualityFlag::tripodSetup, T::accentRose},
        {QualityFlag::pocketShot, T::accentRose},   {QualityFlag::accidentalShort, T::accentRose},
        {QualityFlag::shaky, T::accentAmber},       {QualityFlag::overexposed, T::accentAmber},
        {QualityFlag::underexposed, T::accentAmber}, {QualityFlag::clippedAudio, T::accentAmber},
        {QualityFlag::silentRoll, T::accentAmber},  {QualityFlag::visualAnalysisUnavailable, T::accentAmber},
    };
    for (const auto& [flag, colour] : flags) EXPECT_EQ(T::color(flag), colour);
}

TEST(CatalogStartup, AFailedOpenIsRetriedAfterTheFixThenRetryDoesNothing) {
    TempFolder temp;
    // A plain file where the catalog's folder should be fails even for root.
    std::ofstream(temp / "blocked") << "file";
    std::filesystem::path where = temp / "blocked/Catalog.sqlite";

    MemorySettingsStore settings;
    ManualUiDispatcher ui;
    std::unique_ptr<ShootCatalog> catalog;
    int opens = 0;
    int changes = 0;
    CatalogStartup startup(
        where,
        [&]() -> ShootCatalog& {
            ++opens;
            catalog = std::make_unique<ShootCatalog>(where);
            return *catalog;
        },
        [&](ShootCatalog& opened) { return Environment{opened, settings, ui, temp / "Support"}; });
    startup.onChange = [&] { ++changes; };

    startup.retry();
    EXPECT_EQ(startup.workspace(), nullptr);
    ASSERT_TRUE(startup.errorMessage());
    EXPECT_FALSE(startup.errorMessage()->empty());

    where = temp / "fixed/Catalog.sqlite";
    std::filesystem::create_directories(where.parent_path());
    startup.retry();
    ASSERT_NE(startup.workspace(), nullptr);
    EXPECT_EQ(startup.errorMessage(), std::nullopt);
    OrvaneViewModel* first = startup.workspace();
    startup.retry();
    EXPECT_EQ(startup.workspace(), first);
    EXPECT_EQ(opens, 2);
    EXPECT_EQ(changes, 2);
}

// Opening reads the whole catalog to check it, so the window opens it on another thread; a
// damaged file ends on the start-up panel with the sentence that names it.
TEST(CatalogStartup, OpensOffTheUiThreadAndADamagedFileShowsItsSentence) {
    TempFolder temp;
    const std::filesystem::path where = temp / "Catalog.sqlite";
    std::ofstream(where) << std::string(4096, 'x');
    MemorySettingsStore settings;
    auto ui = std::make_shared<ManualUiDispatcher>();
    std::unique_ptr<ShootCatalog> catalog;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<std::thread::id> openedOn{};
    int changes = 0;
    CatalogStartup startup(
        where,
        [&]() -> ShootCatalog& {
            openedOn = std::this_thread::get_id();
            released.wait();
            catalog = std::make_unique<ShootCatalog>(where);
            return *catalog;
        },
        [&](ShootCatalog& opened) { return Environment{opened, settings, *ui, temp / "Support"}; }, ui);
    startup.onChange = [&] { ++changes; };

    startup.retry();  // returns while the open waits
    EXPECT_TRUE(startup.opening());
    startup.retry();  // one open at a time
    release.set_value();
    for (int i = 0; i < 500 && startup.opening(); ++i) {
        ui->runPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(startup.opening());
    EXPECT_NE(openedOn.load(), std::this_thread::get_id());
    EXPECT_EQ(startup.workspace(), nullptr);
    ASSERT_TRUE(startup.errorMessage());
    EXPECT_NE(startup.errorMessage()->find("“" + where.string() + "” is damaged"), std::string::npos)
        << *startup.errorMessage();
    EXPECT_EQ(changes, 1);
    // The file is never written, and the next retry opens once it is moved aside.
    std::filesystem::remove(where);
    startup.retry();
    for (int i = 0; i < 500 && startup.opening(); ++i) {
        ui->runPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_NE(startup.workspace(), nullptr);
    EXPECT_EQ(startup.errorMessage(), std::nullopt);
}

// A catalog left with its last saves only in a damaged write-ahead log (a crash, then damage): the
// window that opens it says that saves were lost, naming the copy of the log kept beside it.
TEST(CatalogStartup, SavesLostToADamagedLogAreSaidInTheWindow) {
    TempFolder temp, crashed;
    const std::filesystem::path where = crashed / "Catalog.sqlite";
    {
        ShootCatalog catalog(temp / "Catalog.sqlite");
        ShootSession shoot = ShootSession::untitled();
        shoot.name = "Day 1";
        catalog.save(shoot);
        // What a crash leaves: the file and its log as they are while the catalog is open.
        std::filesystem::copy_file(temp / "Catalog.sqlite", where);
        std::filesystem::copy_file(temp / "Catalog.sqlite-wal", where.string() + "-wal");
    }
    {
        std::fstream log(where.string() + "-wal", std::ios::in | std::ios::out | std::ios::binary);
        log.seekp(32 + 24 + 100);  // the first frame's page
        log.write("damaged!", 8);
    }
    MemorySettingsStore settings;
    ManualUiDispatcher ui;
    std::unique_ptr<ShootCatalog> catalog;
    CatalogStartup startup(
        where,
        [&]() -> ShootCatalog& {
            catalog = std::make_unique<ShootCatalog>(where);
            return *catalog;
        },
        [&](ShootCatalog& opened) { return Environment{opened, settings, ui, temp / "Support"}; });
    startup.retry();
    ASSERT_NE(startup.workspace(), nullptr);
    const auto& said = startup.workspace()->errorMessage();
    ASSERT_TRUE(said);
    EXPECT_NE(said->find("“" + where.string() + "” lost its last saves to damage"), std::string::npos) << *said;
    EXPECT_NE(said->find("A copy of the log was kept as “" + where.string() + "-wal kept "), std::string::npos) << *said;
}

// The window opens one name. Its catalog with a second name (made as copying the folder with links
// makes it) is refused, and the page's steps are carried out as a user would in a file manager or a
// shell, then Retry: the window's name ends up holding every shoot, the saves left in a log beside
// either name included. While another program has the file open the page says so and gives no step
// that removes a name; that program saves again and ends, and the steps given then keep that save too.
TEST(CatalogStartup, TheWindowsStepsForASecondNameKeepEveryShootUnderItsName) {
    enum class Ending { none, closes, isKilled };
    struct Case {
        std::string name;
        bool savedThroughWindowsName;  // else through the other name, the window's name made after
        Ending saverEnds;              // the program that saved: killed after its saves, or closed
        bool emptyLogBesideWindowsName;
        Ending holderAfterRefusal;  // that program still open at the first Retry, then it saves and ends
        bool logBesideWindowsName;  // once no program has it open
        bool logLinked = false;     // the empty log given the other name too, as copying the folder with links does
    };
    const Case cases[] = {
        {"saves in the log beside the window's name", true, Ending::isKilled, false, Ending::none, true},
        {"saves in the log beside the other name", false, Ending::isKilled, false, Ending::none, false},
        {"saves beside the other name, an empty log beside the window's", false, Ending::isKilled, true,
         Ending::none, false},
        {"every save merged, no log", false, Ending::closes, false, Ending::none, false},
        {"in use through the other name, then saves and closes", false, Ending::none, false, Ending::closes, false},
        {"in use through the window's name, then saves and is killed", true, Ending::none, false,
         Ending::isKilled, true},
        {"the folder copied with links while its log was empty", true, Ending::closes, true, Ending::none, false,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        const std::filesystem::path window = temp / "Orvane/Catalog.sqlite";
        const std::filesystem::path other = temp / "Backup/Catalog.sqlite";
        std::filesystem::create_directories(window.parent_path());
        std::filesystem::create_directories(other.parent_path());
        const std::filesystem::path first = c.savedThroughWindowsName ? window : other;
        const std::filesystem::path second = c.savedThroughWindowsName ? other : window;
        std::vector<ShootSession> shoots = {testing::catalogShoot("Day 1", {testing::catalogClip("A1_C001.mov")}),
                                            testing::catalogShoot("Day 2", {testing::catalogClip("A2_C001.mov")})};
        std::optional<orvane::testing::CatalogHolder> holder;
        if (c.saverEnds != Ending::none) {
            orvane::testing::CatalogHolder saver(first, shoots);
            saver.saveNext();
            saver.saveNext();
            if (c.saverEnds == Ending::closes)
                saver.close();
            else
                saver.kill();
        } else {
            shoots.push_back(testing::catalogShoot("Day 3", {testing::catalogClip("A3_C001.mov")}));
            holder.emplace(first, shoots);
            holder->saveNext();
            holder->saveNext();
        }
        std::filesystem::create_hard_link(first, second);
        if (c.emptyLogBesideWindowsName) std::ofstream(window.string() + "-wal");
        if (c.logLinked) std::filesystem::create_hard_link(window.string() + "-wal", other.string() + "-wal");

        MemorySettingsStore settings;
        ManualUiDispatcher ui;
        std::unique_ptr<ShootCatalog> catalog;
        CatalogStartup startup(
            window,
            [&]() -> ShootCatalog& {
                catalog = std::make_unique<ShootCatalog>(window);
                return *catalog;
            },
            [&](ShootCatalog& opened) { return Environment{opened, settings, ui, temp / "Support"}; });
        const std::string lead = ShootCatalog::secondNameLead(window);
        if (holder) {
            startup.retry();
            ASSERT_TRUE(startup.errorMessage());
            EXPECT_EQ(*startup.errorMessage(),
                      lead + "It is in use by another program: close it, then choose Retry to be told which name to "
                             "keep.");
            holder->saveNext();
            if (c.holderAfterRefusal == Ending::closes)
                holder->close();
            else
                holder->kill();
        }
        startup.retry();
        ASSERT_EQ(startup.workspace(), nullptr);
        ASSERT_TRUE(startup.errorMessage());
        const std::string log = window.string() + "-wal";
        if (c.logLinked) {
            // `mv` refuses to move the other name's log onto this one: they are the same file.
            EXPECT_EQ(*startup.errorMessage(),
                      lead + "No saves wait in the log “Catalog.sqlite-wal” beside “" + window.string() +
                          "”, and that log has another name too. If the other name’s log (that name followed by "
                          "“-wal”) is the same file, as it is when the folder was copied with links, there is nothing "
                          "to move: remove the other name and its log. Otherwise move that log to “" +
                          log + "”, replacing the log there, and remove the other name. Then choose Retry.");
            ASSERT_TRUE(std::filesystem::equivalent(other.string() + "-wal", log));
            std::filesystem::remove(other.string() + "-wal");
        } else if (c.logBesideWindowsName) {
            EXPECT_EQ(*startup.errorMessage(), lead + "Its last saves wait in the log “Catalog.sqlite-wal” beside “" +
                                                   window.string() +
                                                   "”: keep that name and remove the other, then choose Retry.");
        } else {
            EXPECT_EQ(*startup.errorMessage(),
                      lead + "No saves wait in a log beside “" + window.string() +
                          "”: if the other name has its log beside it (that name followed by “-wal”), move that log "
                          "to “" + log +
                          "” (both names lead to the same file), replacing any log there; then remove the other name "
                          "and choose Retry.");
            if (std::filesystem::exists(other.string() + "-wal")) std::filesystem::rename(other.string() + "-wal", log);
        }
        std::filesystem::remove(other);
        startup.retry();
        ASSERT_NE(startup.workspace(), nullptr) << startup.errorMessage().value_or("");
        EXPECT_FALSE(catalog->lostSavesNotice());
        EXPECT_EQ(catalog->listShoots().size(), shoots.size());
        for (const auto& shoot : shoots) EXPECT_EQ(catalog->openShoot(shoot.id), shoot);
    }
}

TEST(RecordDefaults, RecordsBuiltInCodeTakeTheirDefaults) {
    const NLEExportOptions options;
    EXPECT_TRUE(options.trimToCleanInOut && options.stackAlternatesOnUpperTracks && options.includeGarbageInRejectBin &&
                options.includeCrewCommentMarkers);
    EXPECT_EQ(options.sequenceFPS, 23.976);
    EXPECT_EQ(options.handleFrames, 0);
    EXPECT_EQ(options.sequenceWidth, 3840);
    EXPECT_EQ(options.sequenceHeight, 2160);

    const AudioSpeechReport audio;
    EXPECT_FALSE(audio.hasAudioTrack);
    EXPECT_EQ(audio.sampleRate, 48000);
    EXPECT_EQ(audio.meanRMSdB, -60.0);
    EXPECT_EQ(audio.truePeakdB, -60.0);
    EXPECT_TRUE(audio.transcript.empty() && audio.words.empty() && audio.crewComments.empty());
    EXPECT_FALSE(audio.speechStart || audio.speechEnd);

    const VisualQualityReport visual;
    EXPECT_EQ(visual.meanLuma, 0.5);
    EXPECT_EQ(visual.eyesOpenScore, 100.0);
    EXPECT_EQ(visual.technicalScore, 0.0);
    EXPECT_FALSE(visual.isPocketOrFloorShot || visual.isTripodSetup);

    const VideoTechnicalMetadata metadata;
    EXPECT_EQ(metadata.codec, "Video");
    EXPECT_EQ(metadata.width, 1920);
    EXPECT_EQ(metadata.height, 1080);
    EXPECT_EQ(metadata.fps, 24.0);
    EXPECT_EQ(metadata.startTimecode, "01:00:00:00");
    EXPECT_EQ(metadata.cameraLabel, "Camera A");
    EXPECT_EQ(metadata.audioSampleRate, 48000);
    EXPECT_FALSE(metadata.measuredFPS);
}

}  // namespace
}  // namespace orvane::app
