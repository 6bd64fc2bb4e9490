/*
 * Tests VolumeMonitor with a fixture in which scans, background jobs and UI-thread work run only
 * when the test steps them. Building a monitor queues its first scan; running that job posts the
 * result to the dispatcher, and only `runPending` stores the list and tells observers. Refreshes
 * asked for while a scan runs fold into one follow-up scan, a failed eject asks for a rescan, and
 * a monitor released mid-scan lets the late result land harmlessly. The last test drops the
 * fixture and uses a fake sysfs and mount table that the monitor rechecks on its own.
 */
#include <gtest/gtest.h>

#include "offload/VolumeMonitor.h"
#include "platform/concurrency/ManualUiDispatcher.h"
#include "platform/core/Error.h"
#include "platform/dbus/VolumeEjector.h"
#include "support/FakeDiskTree.h"

#include <deque>

using namespace orvane;
using orvane::testing::FakeDiskTree;

namespace {

// The uuid is built from the mount path, so each name gives a distinct volume; passing `card` sets
// the brand hint that makes A001 count in `cameraCards()` in the fixture tests.
MountedVolume volume(const std::string& name, bool card = false) {
    MountedVolume v;
    v.uuid = "path:/media/" + name;
    v.name = name;
    v.url = "/media/" + name;
    if (card) v.cameraBrandHint = "Cinema Card";
    return v;
}

// Background work that runs only when the test says so.
struct ManualBackground {
    std::deque<std::function<void()>> jobs;
    // Runs the oldest queued job first; the caller must make sure one is queued, because `front()`
    // on an empty deque is undefined.
    void runNext() {
        auto job = std::move(jobs.front());
        jobs.pop_front();
        job();
    }
};

// Every eject throws EBUSY, so the tests can check that a failed eject is swallowed and only
// counted.
struct FailingEjector : VolumeEjector {
    int calls = 0;
    void eject(const std::filesystem::path& mountPoint) override {
        ++calls;
        throw Error::posix(EBUSY, mountPoint.string());
    }
};

class MonitorFixture : public ::testing::Test {
protected:
    // The scan lambda returns whatever `current` holds when the job runs, so a test can change
    // `current` between scans. With no watched mount table, only construction, `refresh` and
    // `eject` start scans.
    std::unique_ptr<VolumeMonitor> make() {
        return std::make_unique<VolumeMonitor>(VolumeMonitor::Options{
            .dispatcher = dispatcher,
            .scan = [this] { ++scans; return current; },
            .runInBackground = [this](std::function<void()> job) { background.jobs.push_back(std::move(job)); },
            .ejector = ejector,
            .watchedMountTable = std::nullopt,
        });
    }
    std::shared_ptr<ManualUiDispatcher> dispatcher = std::make_shared<ManualUiDispatcher>();
    std::shared_ptr<FailingEjector> ejector = std::make_shared<FailingEjector>();
    ManualBackground background;
    std::vector<MountedVolume> current;
    int scans = 0;
};

}  // namespace

TEST_F(MonitorFixture, RefreshesDuringAScanFoldIntoOneFollowUp) {
    current = {volume("Zeta"), volume("A001", true)};
    auto monitor = make();
    int willChange = 0;
    monitor->addObserver([&] {
        ++willChange;
        EXPECT_TRUE(monitor->isScanning());  // told before the new list is stored
    });
    // Construction alone queued the first scan, and the monitor already reports itself as
    // scanning.
    ASSERT_EQ(background.jobs.size(), 1u);
    EXPECT_TRUE(monitor->isScanning());
    monitor->refresh();
    monitor->refresh();
    monitor->refresh();
    EXPECT_EQ(background.jobs.size(), 1u);  // nothing new while the scan runs

    background.runNext();
    EXPECT_TRUE(monitor->volumes().empty());  // not published until the UI thread runs
    dispatcher->runPending();
    EXPECT_EQ(willChange, 1);
    ASSERT_EQ(monitor->volumes().size(), 2u);
    // The scan returned Zeta first, but the published list starts with A001.
    EXPECT_EQ(monitor->volumes()[0].name, "A001");
    EXPECT_EQ(monitor->cameraCards().size(), 1u);

    // Exactly one follow-up, started after the first list was published.
    ASSERT_EQ(background.jobs.size(), 1u);
    // Changed after the first scan ran, so a third volume proves the follow-up really scans again.
    current.push_back(volume("Backup"));
    background.runNext();
    dispatcher->runPending();
    // Three refreshes during the first scan cost only one extra scan.
    EXPECT_EQ(scans, 2);
    EXPECT_EQ(monitor->volumes().size(), 3u);
    EXPECT_FALSE(monitor->isScanning());
    EXPECT_TRUE(background.jobs.empty());
}

// The monitor is destroyed while its scan is still queued; the job still runs and posts one UI
// task, which must run without touching the freed monitor.
TEST_F(MonitorFixture, AReleasedMonitorDropsItsScan) {
    auto monitor = make();
    monitor.reset();
    background.runNext();
    EXPECT_EQ(dispatcher->runPending(), 1u);  // the result arrives and is dropped without harm
}

TEST_F(MonitorFixture, FailedEjectIsSilentAndRescans) {
    MountedVolume card = volume("A001", true);
    // Marked external so that `externalDrives()` counts it after the rescan.
    card.isInternal = false;
    current = {card};
    auto monitor = make();
    background.runNext();
    dispatcher->runPending();
    monitor->eject(monitor->volumes()[0]);
    background.runNext();  // the eject
    dispatcher->runPending();
    EXPECT_EQ(ejector->calls, 1);
    // The eject job threw, yet no error surfaced; all that remains is exactly one queued rescan.
    ASSERT_EQ(background.jobs.size(), 1u);  // the rescan it asked for
    background.runNext();
    dispatcher->runPending();
    EXPECT_EQ(monitor->volumes().size(), 1u);
    EXPECT_EQ(monitor->externalDrives().size(), 1u);
}

// Real watching: the scan reads the fake tree's mount table, and the monitor rechecks that table
// every 20 ms and rescans when it changes.
TEST(VolumeMonitor, NoticesMountsInTheWatchedTable) {
    FakeDiskTree tree;
    auto sdb = tree.disk("sdb", "pci0000:00/usb2/2-1/host6/block", 8, 16, true);
    tree.partition(sdb, "sdb1", 8, 17);
    auto dispatcher = std::make_shared<ManualUiDispatcher>();
    const auto roots = tree.roots();
    VolumeMonitor monitor({
        .dispatcher = dispatcher,
        .scan = [roots] { return MountedVolume::mounted(roots); },
        .ejector = std::make_shared<FailingEjector>(),
        .watchedMountTable = roots.mountInfo,
        .recheckInterval = std::chrono::milliseconds(20),
    });
    // Pumps the UI thread for up to 500 slices of 20 ms, about ten seconds, and stops as soon as
    // the condition holds.
    const auto waitFor = [&](auto done) {
        for (int i = 0; i < 500 && !done(); ++i) dispatcher->runPendingWithin(std::chrono::milliseconds(20));
        return done();
    };
    ASSERT_TRUE(waitFor([&] { return !monitor.isScanning(); }));
    EXPECT_TRUE(monitor.volumes().empty());

    // Mounting sdb1 with a DCIM folder makes the monitor find it by itself, without any refresh
    // call, and class it as a camera card.
    const auto card = tree.mount("CARD", 8, 17, "exfat", "/dev/sdb1");
    std::filesystem::create_directories(card / "DCIM");
    ASSERT_TRUE(waitFor([&] { return monitor.volumes().size() == 1 && !monitor.isScanning(); }));
    EXPECT_EQ(monitor.cameraCards().size(), 1u);

    // Clearing the mount table must also be noticed, leaving an empty list once the scan settles.
    tree.clearMounts();
    ASSERT_TRUE(waitFor([&] { return monitor.volumes().empty() && !monitor.isScanning(); }));
}
