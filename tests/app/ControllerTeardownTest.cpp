// Destroying the controller while its work runs: every job is stopped and waited for, and nothing
// reaches the UI thread afterwards, even a save that fails later on the catalog's thread.

#include "app/OffloadController.h"
#include "catalog/CatalogFixtures.h"
#include "platform/core/Error.h"

#include <gtest/gtest.h>

#include <future>
#include <utility>

namespace orvane::app {
namespace {

using orvane::testing::catalogClip;
using orvane::testing::catalogShoot;
using orvane::testing::OffloadController;
namespace fs = std::filesystem;

class ControllerTeardown : public OffloadController {};

TEST_F(ControllerTeardown, DestroyingMidOffloadSearchAndSaveStopsEverythingAndPostsNothingLater) {
    // A stored shoot whose many clips the search walks slowly.
    std::vector<VideoClip> stored;
    for (int i = 0; i < 40; ++i) stored.push_back(catalogClip("C" + std::to_string(i) + ".mov"));
    const ShootSession shoot = catalogShoot("Day 1", stored);
    catalog.save(shoot);

    std::atomic<bool> offloadRunning{false}, offloadReturned{false};
    engines.runOffloadAndAnalyze = [&](const OffloadRun&, const IngestRelays& relays) -> ShootSession {
        offloadRunning = true;
        // Reports for as long as it runs: it stops only when asked.
        for (std::int64_t i = 0; !relays.isCancelled(); ++i) {
            relays.onTelemetry(IngestTelemetry{.filesCopied = i});
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        offloadReturned = true;
        throw Cancelled();
    };

    // The dispatcher is the test's own, so that it can be gone before the catalog answers.
    auto ownUi = std::make_unique<ManualUiDispatcher>();
    Environment e{catalog, settings, *ownUi, temp / "Support"};
    e.prompter = &prompter;
    e.speech = &speech;
    e.desktop = &desktop;
    e.engines = engines.bind();
    std::atomic<int> matched{0};
    std::atomic<bool> searching{false}, tearingDown{false};
    orvane::testing::ScriptedDeskEngines desk;
    desk.matchShot = [&](std::string_view, const VideoClip&) -> std::optional<std::pair<ShotMoment, double>> {
        searching = true;
        // The first clip waits for the teardown, so that a slow machine cannot let the search end on its own.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (matched == 0 && !tearingDown && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++matched;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        return std::nullopt;
    };
    e.desk = desk.bind();
    auto model = std::make_unique<OrvaneViewModel>(std::move(e));
    const auto waitFor = [](const std::atomic<bool>& flag) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!flag && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return flag.load();
    };

    // 1. A search, past its reads of the catalog.
    model->findShots("wide shot");
    ASSERT_TRUE(waitFor(searching));

    // 2. The catalog's thread held up by an earlier failing save, so the controller's save waits behind it.
    // Let go on every way out, so that a failed assertion cannot leave the catalog's thread waiting.
    struct Release {
        std::promise<void> promise;
        bool done = false;
        void operator()() {
            if (!std::exchange(done, true)) promise.set_value();
        }
        ~Release() { (*this)(); }
    } release;
    std::shared_future<void> released = release.promise.get_future().share();
    std::atomic<bool> catalogHeld{false};
    ShootSession conflicting = catalogShoot("Elsewhere", {shoot.clips.front()});
    catalog.enqueueSave(conflicting, [&, released](const std::string&) {
        catalogHeld = true;
        released.wait();
    });
    ASSERT_TRUE(waitFor(catalogHeld));
    // An edit of a clip the catalog keeps under another shoot: its queued save will fail.
    model->setSession(conflicting);
    model->setRating(4, conflicting.clips.front().id);

    // 3. An offload, reporting progress.
    model->addCardFolder(card);
    model->setPrimaryDestinationURL(primary);
    model->setBackupDestinationURL(backup);
    prompter.confirmations = {true};
    model->startOffloadAndAnalyze();
    ASSERT_TRUE(model->isRunningPipeline()) << model->errorMessage().value_or("");
    ASSERT_TRUE(waitFor(offloadRunning));

    tearingDown = true;
    model.reset();
    EXPECT_TRUE(offloadReturned) << "the offload was left running";
    EXPECT_LT(matched.load(), 40) << "the search was not stopped";

    // The save fails only now, with the controller and its dispatcher gone.
    ownUi.reset();
    release();
    EXPECT_EQ(catalog.loadShoot(conflicting.id), std::nullopt);  // waits for the queue: the failure was handled
}

}  // namespace
}  // namespace orvane::app
