/*
 * Tests OrvaneViewModel directly over a small Controller that owns a temp folder, a catalog file
 * inside it, in-memory settings and a manual UI dispatcher. The tests cover first-launch defaults,
 * which stored settings are read and which are written through, how a refused write keeps the old
 * value, when a review server is stopped, the cap on catalog hits, choosing a transcript locale,
 * and how background work hands its result to the UI thread only while the model lives. A few
 * checks at the end cover parsing workspace tabs and desk pages from their text.
 */
#include "app/OrvaneViewModel.h"
#include "app/CountingReview.h"
#include "catalog/CatalogFixtures.h"
#include "catalog/ShootCatalog.h"
#include "platform/concurrency/ManualUiDispatcher.h"
#include "platform/core/Error.h"
#include "platform/settings/MemorySettingsStore.h"
#include "support/ScriptedPorts.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace orvane::app {
namespace {
using orvane::testing::catalogClip;
using orvane::testing::CountingReview;
using orvane::testing::catalogShoot;
using orvane::testing::TempFolder;

// Settings that refuse every write, as a full disk or a read-only home would.
class RefusingSettings : public MemorySettingsStore {
public:
    // Every write throws, so each setter's failure path can be seen.
    void setValue(std::string_view, Value) override {
        throw Error(std::string(errorDomain), writeFailed, "The settings could not be saved.");
    }
};

// temp is declared first so it exists before catalog, whose file is inside it; members are built
// in declaration order.
struct Controller {
    TempFolder temp;
    ShootCatalog catalog{temp / "Catalog.sqlite"};
    MemorySettingsStore settings;
    ManualUiDispatcher ui;

    // The store is passed in, so a test can swap in RefusingSettings while keeping the same
    // catalog and dispatcher.
    Environment environment(SettingsStore& store) { return Environment{catalog, store, ui, temp / "Support"}; }
    Environment environment() { return environment(settings); }
};

TEST(OrvaneViewModel, FirstLaunchValuesAndNothingWritten) {
    Controller c;
    OrvaneViewModel model(c.environment());
    EXPECT_EQ(model.activeTab(), WorkspaceTab::offload);
    EXPECT_EQ(model.session().name, "Untitled Shoot");
    EXPECT_TRUE(model.session().clips.empty());
    EXPECT_EQ(model.deskPage(), DeskPage::coverage);
    EXPECT_EQ(model.dailyFormat(), "Off");
    EXPECT_FALSE(model.burnTimecode());
    EXPECT_FALSE(model.autoPrepare());
    EXPECT_TRUE(model.keepAwake());
    EXPECT_EQ(model.boardID(), std::nullopt);
    EXPECT_TRUE(model.presets().empty());
    EXPECT_TRUE(model.writeASCMHL() && model.verifyReadBack() && model.enableOnDeviceSpeech() && model.analyzeDuringCopy());
    EXPECT_EQ(model.transcriptLocale(), "en-US");
    EXPECT_EQ(model.nleTarget(), NLETarget::davinciResolve);
    EXPECT_EQ(model.nleOptions(), NLEExportOptions{});
    // The default export options use a 3840-wide sequence.
    EXPECT_EQ(model.nleOptions().sequenceWidth, 3840);
    EXPECT_FALSE(model.statusBanner() || model.errorMessage() || model.backgroundOperation() || model.workflowReport());
    EXPECT_FALSE(model.cancelToken().isSet());
    EXPECT_FALSE(model.activeTask() || model.searchTask());

    // The default name has the shape "Shoot_" plus digits in a 4-2-2 pattern with dashes, such as
    // Shoot_0000-00-00, 16 characters in all.
    const std::string name = model.shootName();
    ASSERT_EQ(name.size(), 16u);
    EXPECT_EQ(name.substr(0, 6), "Shoot_");
    for (std::size_t i : {10u, 13u}) EXPECT_EQ(name[i], '-');
    for (std::size_t i = 6; i < 16; ++i)
        if (i != 10 && i != 13) {
            EXPECT_TRUE(name[i] >= '0' && name[i] <= '9') << name;
        }

    // Constructing the model reads settings but writes none of these keys.
    for (const auto key : {"DailyCodec", "DailyTimecode", "ProductionAutoPrepare", "KeepAwake"})
        EXPECT_EQ(c.settings.value(key), std::nullopt) << key;
}

TEST(OrvaneViewModel, ReadsStoredSettings) {
    struct Case {
        const char* key;
        SettingsStore::Value stored;
        std::function<bool(const OrvaneViewModel&)> holds;
    };
    const Uuid board = Uuid::random();
    // A value of the wrong type is ignored and the default kept, such as the string "true" for a
    // flag; an invalid board id gives none and a corrupt preset list gives no presets.
    const std::vector<Case> cases = {
        {"DailyCodec", SettingsStore::Value(std::string("ProRes Proxy")), [](auto& m) { return m.dailyFormat() == "ProRes Proxy"; }},
        {"DailyTimecode", SettingsStore::Value(true), [](auto& m) { return m.burnTimecode(); }},
        {"ProductionAutoPrepare", SettingsStore::Value(true), [](auto& m) { return m.autoPrepare(); }},
        {"ProductionAutoPrepare", SettingsStore::Value(std::string("true")), [](auto& m) { return !m.autoPrepare(); }},
        {"KeepAwake", SettingsStore::Value(false), [](auto& m) { return !m.keepAwake(); }},
        {"KeepAwake", SettingsStore::Value(std::string("no")), [](auto& m) { return m.keepAwake(); }},
        {"ProductionBoardID", SettingsStore::Value(board.text()), [board](auto& m) { return m.boardID() == board; }},
        {"ProductionBoardID", SettingsStore::Value(std::string("not-a-board")), [](auto& m) { return !m.boardID(); }},
        {"ShootPresets", SettingsStore::Value(std::string("{corrupt")), [](auto& m) { return m.presets().empty(); }},
    };
    for (const auto& k : cases) {
        Controller c;
        c.settings.setValue(k.key, k.stored);
        OrvaneViewModel model(c.environment());
        EXPECT_TRUE(k.holds(model)) << k.key;
        // Reading a setting, valid or not, never rewrites it.
        EXPECT_EQ(c.settings.value(k.key), k.stored) << k.key << " must stay as stored";
    }
}

TEST(OrvaneViewModel, SettingsWriteThroughAndSurviveARelaunch) {
    Controller c;
    {
        OrvaneViewModel model(c.environment());
        std::vector<Field> told;
        model.observe([&](Field f) { told.push_back(f); });
        model.setDailyFormat("Off");
        model.setKeepAwake(false);
        model.setBurnTimecode(true);
        model.setVerifyReadBack(false);
        model.setShootName("Day 2");
        // Each setter announces its field in call order, even when the value equals the default,
        // as "Off" does.
        EXPECT_EQ(told, (std::vector<Field>{Field::dailyFormat, Field::keepAwake, Field::burnTimecode,
                                            Field::verifyReadBack, Field::shootName}));
    }
    EXPECT_EQ(c.settings.stringValue("DailyCodec"), "Off");
    OrvaneViewModel again(c.environment());
    EXPECT_EQ(again.dailyFormat(), "Off");
    EXPECT_FALSE(again.keepAwake());
    EXPECT_TRUE(again.burnTimecode());
    // Read-back verification comes back on after a relaunch, and the shoot name is not kept; only
    // the other settings persist.
    EXPECT_TRUE(again.verifyReadBack());
    EXPECT_NE(again.shootName(), "Day 2");
}

TEST(OrvaneViewModel, ARefusedSettingKeepsTheValueAndSaysWhy) {
    Controller c;
    RefusingSettings refusing;
    OrvaneViewModel model(c.environment(refusing));
    model.setKeepAwake(false);
    model.setDailyFormat("1080p HEVC");
    // A refused write keeps the previous value and reports the store's message.
    EXPECT_TRUE(model.keepAwake());
    EXPECT_EQ(model.dailyFormat(), "Off");
    EXPECT_EQ(model.errorMessage(), "The settings could not be saved.");
}

TEST(OrvaneViewModel, AReviewRunsOnWhileTheSameShootIsEditedAndStopsForAnother) {
    Controller c;
    OrvaneViewModel model(c.environment());
    auto review = std::make_shared<CountingReview>();
    model.setReviewServer(review);
    model.setReviewURL(Url::fileURL("/review"));

    // Edits to the same shoot, by id, keep the review running.
    model.modifySession([](ShootSession& s) { s.clips.push_back(catalogClip("A001C001.mov")); });
    ShootSession edited = model.session();
    edited.name = "Renamed";
    model.setSession(edited);
    EXPECT_EQ(review->stops, 0);
    EXPECT_EQ(model.reviewServer(), review);

    // Changing the id in place counts as another shoot: the review is stopped and both server and
    // URL are cleared.
    model.modifySession([](ShootSession& s) { s.id = Uuid::random(); });  // in place, another shoot
    EXPECT_EQ(review->stops, 1);
    EXPECT_EQ(model.reviewServer(), nullptr);
    EXPECT_EQ(model.reviewURL(), std::nullopt);

    model.setReviewServer(review);
    // Replacing the session with another shoot stops the review too.
    model.setSession(ShootSession::untitled());
    EXPECT_EQ(review->stops, 2);
    // With no server set, stopping counts no stop.
    model.stopReview();  // none running: only clears
    EXPECT_EQ(review->stops, 2);
}

TEST(OrvaneViewModel, CatalogHitsAreCappedAt500) {
    Controller c;
    std::vector<VideoClip> clips;
    // 501 clips in one shoot, one more than the cap.
    for (int i = 0; i < 501; ++i) clips.push_back(catalogClip("Take" + std::to_string(i) + ".mov"));
    c.catalog.save(catalogShoot("Big Day", clips));
    OrvaneViewModel model(c.environment());
    EXPECT_EQ(model.catalogShoots().size(), 1u);
    // Hits are capped at 500 while the shoot itself is still listed.
    EXPECT_EQ(model.catalogHits().size(), 500u);
}

TEST(OrvaneViewModel, TranscriptLocaleFromTheOnDeviceLocales) {
    struct Case {
        std::vector<std::string> offered;
        std::vector<std::string> sorted;
        std::string chosen;
    };
    // Offered locales are sorted; en-US is chosen when offered, in these cases otherwise the only
    // offered one, and en-US when none is offered.
    const std::vector<Case> cases = {
        {{"en-US", "de-DE", "en-GB"}, {"de-DE", "en-GB", "en-US"}, "en-US"},
        {{"en_US"}, {"en_US"}, "en_US"},
        {{"fr-FR"}, {"fr-FR"}, "fr-FR"},
        {{}, {}, "en-US"},
    };
    for (const auto& k : cases) {
        Controller c;
        orvane::testing::ScriptedSpeechService speech;
        speech.locales = k.offered;
        speech.current = SpeechAuthorization::denied;
        Environment environment = c.environment();
        environment.speech = &speech;
        OrvaneViewModel model(environment);
        EXPECT_EQ(model.speechLocales(), k.sorted);
        EXPECT_EQ(model.transcriptLocale(), k.chosen);
        // The authorization status is taken from the speech service as given.
        EXPECT_EQ(model.speechAuthStatus(), SpeechAuthorization::denied);
    }
}

TEST(OrvaneViewModel, BackgroundWorkContinuesOnTheUiThreadOnlyWhileTheControllerLives) {
    Controller c;
    std::optional<int> seen;
    {
        OrvaneViewModel model(c.environment());
        // The result reaches the continuation only when the UI dispatcher runs its queued work.
        model.runInBackground<int>([] { return 42; }, [&](OrvaneViewModel&, int value) { seen = value; });
        c.ui.runPendingWithin(std::chrono::seconds(5));
        EXPECT_EQ(seen, 42);
    }
    // A job that does not look at any stop flag is still waited for, and its result goes nowhere.
    seen.reset();
    std::atomic<bool> release{false}, finished{false};
    std::thread releaser;
    {
        OrvaneViewModel model(c.environment());
        // This job ignores any stop flag and spins until released.
        model.runInBackground<int>([&] {
            while (!release) std::this_thread::yield();
            finished = true;
            return 7;
        }, [&](OrvaneViewModel&, int value) { seen = value; });
        // Releases the job about 50 ms later, after the model's destructor has begun.
        releaser = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            release = true;
        });
    }
    // The destructor waited for the job to finish before returning.
    EXPECT_TRUE(finished) << "the controller returned before its job";
    releaser.join();
    // Nothing was queued for the UI, so the result of the finished job is dropped.
    EXPECT_EQ(c.ui.runPending(), 0u);
    EXPECT_EQ(seen, std::nullopt);
}

TEST(WorkspaceTypes, TabsAndDeskPagesFromText) {
    // Tabs are parsed from their exact display text: letter case matters and empty text gives
    // none.
    EXPECT_EQ(workspaceTab("Instant NLE"), WorkspaceTab::nleExport);
    EXPECT_EQ(workspaceTab("instant nle"), std::nullopt);
    EXPECT_EQ(workspaceTab(""), std::nullopt);
    // Every tab round-trips through its text.
    for (const auto tab : allWorkspaceTabs) EXPECT_EQ(workspaceTab(text(tab)), tab);
    // Cull and production share the same symbol.
    EXPECT_EQ(symbol(WorkspaceTab::cull), symbol(WorkspaceTab::production));
    EXPECT_EQ(deskPage("Can We Wrap?"), DeskPage::coverage);
    EXPECT_EQ(deskPage("Take Splitter"), DeskPage::split);
    EXPECT_EQ(deskPage("can we wrap?"), std::nullopt);
    EXPECT_EQ(text(allDeskPages.front()), "Can We Wrap?");
    const WorkflowReport a("Done", "All copied."), b("Done", "All copied.");
    // Two reports with equal title and text still compare unequal, so equality is not by content
    // alone.
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace orvane::app
