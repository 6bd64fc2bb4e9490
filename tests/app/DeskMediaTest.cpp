/*
 * Tests controller actions that run media work in the background: source rechecks, face indexing,
 * offline dailies with their review page, importing director selects, review media preparation
 * with a following sound sync, and the director review server. Scripted engines and Gate holds let
 * a test edit or replace the open shoot during a run. The checks then show that progress labels
 * came in order, the final merge kept the edits, and a replaced shoot got nothing. The last tests
 * use the real review server on the loopback, the real review page and selects reader, and outside
 * tools to check that a real export plays.
 */
#include "DeskFixture.h"
#include "delivery/ReviewServerFixture.h"

#include "platform/fs/FileContents.h"
#include "platform/media/MovieWriter.h"
#include "support/ProgramOutput.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <thread>

namespace orvane::app {
namespace {
using testing::catalogClip;
using testing::catalogShoot;
using testing::Desk;
using testing::Gate;

// Every value the label took, in order.
struct Labels {
    // Records each new value of the background-operation label, skipping the moments it is
    // cleared; it must be built before the action so the first label is seen, and it must not
    // outlive the model it captures.
    std::vector<std::string> seen;
    explicit Labels(OrvaneViewModel& m) {
        m.observe([this, &m](Field f) {
            if (f == Field::backgroundOperation && m.backgroundOperation()) seen.push_back(*m.backgroundOperation());
        });
    }
};

// An approved manual sync, used as a desk edit made while background work runs.
SyncMatch manualMatch(const Uuid& clip) {
    return {.clipID = clip, .recorder = Url::fileURL("/sound/R1.wav"), .offset = 2.5, .method = SyncMethod::manual, .approved = true};
}

TEST(SourceRecheck, MergesItsMeasurementsIntoTheShootAsItIsAtTheEnd) {
    Desk d;
    Gate gate;
    std::vector<std::vector<Url>> recorderCalls;
    d.engines.inspectSource = [&](VideoClip& clip, const Url&) {
        // Only A.mov waits at the gate, so the desk edit lands while A is checked and B runs
        // afterwards.
        if (clip.fileName == "A.mov") gate.wait();
        clip.measuredFPS = 23.976;
        clip.hasMeasuredSize = true;
        clip.rollAudioIssue = "Audio scan incomplete · " + clip.fileName;
        clip.decision = CullDecision::reject;  // not a measured field: never merged
    };
    // Counts the calls and always reports one warning for the recorder files.
    d.engines.recorderItems = [&](const std::vector<Url>& files) {
        recorderCalls.push_back(files);
        return std::vector<std::string>{"R1.wav · Clipped"};
    };
    ShootSession shoot = catalogShoot("Recheck", {catalogClip("A.mov"), catalogClip("B.mov")});
    shoot.recorderFiles = std::vector<Url>{Url::fileURL("/sound/R1.wav")};
    // The stale warning must be replaced by the recorder check's result.
    shoot.recorderWarnings = std::vector<std::string>{"old"};
    auto& m = d.open(shoot);
    Labels labels(m);
    m.recheckGate();
    ASSERT_TRUE(gate.reached());
    m.setSync(manualMatch(shoot.clips[0].id));  // a desk edit while the recheck runs
    m.recheckGate();                             // busy: ignored
    gate.open();
    ASSERT_TRUE(d.settle());
    // A general label first, then one "Checking i of n · name" per clip in shoot order.
    EXPECT_EQ(labels.seen, (std::vector<std::string>{"Checking source media", "Checking 1 of 2 · A.mov",
                                                     "Checking 2 of 2 · B.mov"}));
    EXPECT_EQ(m.statusBanner(), "Source media checks complete.");
    const auto stored = d.stored(shoot.id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, m.session());
    ASSERT_TRUE(stored->syncMatches);
    EXPECT_EQ(stored->syncMatches->size(), 1u) << "the offset set meanwhile survives";
    EXPECT_EQ(stored->clips[1].measuredFPS, 23.976);
    EXPECT_EQ(stored->clips[0].rollAudioIssue, "Audio scan incomplete · A.mov");
    // The decision changed on the copy is not a measured field, so the stored clip keeps its own.
    EXPECT_EQ(stored->clips[0].decision, CullDecision::unmarked);
    EXPECT_EQ(stored->recorderWarnings, std::vector<std::string>{"R1.wav · Clipped"});
    // The recorder files are checked once per recheck, not once per clip.
    EXPECT_EQ(recorderCalls.size(), 1u);
}

TEST(SourceRecheck, EmptyShootAndAnotherShootOpened) {
    Desk d;
    d.engines.recorderItems = [](const std::vector<Url>& files) {
        return files.empty() ? std::vector<std::string>{} : std::vector<std::string>{"x"};
    };
    ShootSession empty = catalogShoot("Empty", {});
    empty.recorderWarnings = std::vector<std::string>{"stale"};
    auto& m = d.open(empty);
    m.recheckGate();
    ASSERT_TRUE(d.settle());
    EXPECT_EQ(m.statusBanner(), "Source media checks complete.");
    // With no clips and no recorder files, the warnings become an empty list rather than staying
    // stale.
    EXPECT_EQ(d.stored(empty.id)->recorderWarnings, std::vector<std::string>{}) << "replaced even when empty";

    Gate gate;
    d.engines.inspectSource = [&](VideoClip& clip, const Url&) {
        gate.wait();
        clip.measuredFPS = 50;
    };
    Desk e;
    // A second Desk with a copy of the scripted engines, including the gated source check set just
    // above.
    e.engines = d.engines;
    const ShootSession first = catalogShoot("First", {catalogClip("A.mov")});
    auto& n = e.open(first);
    n.recheckGate();
    ASSERT_TRUE(gate.reached());
    // Replacing the open shoot while the check waits means no banner and nothing written to the
    // first shoot.
    n.setSession(catalogShoot("Second", {}));
    gate.open();
    ASSERT_TRUE(e.settle());
    EXPECT_FALSE(n.statusBanner());
    EXPECT_EQ(e.stored(first.id), first);
}

TEST(FaceIndexing, ScansOnlyClipsWithoutTracksAndReportsFailuresInOrder) {
    struct Case {
        const char* name;
        std::vector<std::string> failing;
        bool allIndexed;
        std::optional<std::string> report;
    };
    const std::vector<Case> cases = {
        {"all indexed already", {}, true, std::nullopt},
        {"two fail", {"A.mov", "C.mov"}, false, "A.mov · Reconnect A.mov to index faces.\nC.mov · Reconnect C.mov to index faces."},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Desk d;
        std::vector<std::string> scanned;
        int clustered = 0;
        d.engines.scanFaces = [&](const VideoClip& clip) {
            scanned.push_back(clip.fileName);
            if (std::find(k.failing.begin(), k.failing.end(), clip.fileName) != k.failing.end())
                throw Error("Orvane.Offload", 8, "Reconnect " + clip.fileName + " to index faces.");
            return std::vector<FaceTrack>{};
        };
        // People are clustered once per run, even when no clip had to be scanned.
        d.engines.clusterPeople = [&](ShootSession&) { ++clustered; };
        ShootSession shoot = catalogShoot("Faces", {catalogClip("A.mov"), catalogClip("B.mov"), catalogClip("C.mov"),
                                                    catalogClip("Pending.mov")});
        // A clip still pending analysis is never scanned.
        shoot.clips[3].analysisPending = true;
        if (k.allIndexed)
            for (auto& c : shoot.clips) c.faceTracks = std::vector<FaceTrack>{};
        auto& m = d.open(shoot);
        m.indexMissingFaces();
        ASSERT_TRUE(d.settle());
        EXPECT_EQ(clustered, 1);
        EXPECT_EQ(m.statusBanner(), "People index updated.");
        EXPECT_EQ(m.workflowReport() ? std::optional<std::string>(m.workflowReport()->text) : std::nullopt, k.report);
        if (k.allIndexed) EXPECT_TRUE(scanned.empty());
        else EXPECT_EQ(scanned, (std::vector<std::string>{"A.mov", "B.mov", "C.mov"}));
        const auto stored = d.stored(shoot.id);
        EXPECT_TRUE(stored->clips[1].faceTracks.has_value());
        EXPECT_EQ(stored->clips[0].faceTracks.has_value(), k.allIndexed) << "a failed clip is tried again next time";
    }
}

// Dailies engines that record each written file name with its codec, can wait at a gate, and throw
// for listed clips. The page writer succeeds only if at least one clip has an .mp4 in the folder.
struct DailiesDesk : Desk {
    std::vector<std::string> written;
    std::set<std::string> failing;
    Gate* hold = nullptr;
    DailiesDesk() {
        engines.writeDaily = [this](const VideoClip& clip, const std::filesystem::path& to, bool proRes, bool) {
            if (hold) hold->wait();
            if (failing.contains(clip.fileName)) throw Error("Orvane.Offload", 8, "No decoder for " + clip.fileName + ".");
            written.push_back(to.filename().string() + (proRes ? " prores" : " hevc"));
            FileSystem::writeNewFile(to, "daily");
        };
        engines.writeReviewPage = [](const ShootSession& shoot, const std::filesystem::path& folder) {
            for (const auto& c : shoot.clips)
                if (std::filesystem::exists(folder / (c.id.text() + ".mp4"))) return;
            throw Error("Orvane.Offload", 8, "No playable dailies were exported.");
        };
    }
};

TEST(OfflineDailies, FormatsFailuresAndFolders) {
    DailiesDesk d;
    const ShootSession shoot = catalogShoot("Dailies", {catalogClip("A.mov"), catalogClip("B.mov"), catalogClip("C.mov")});
    ShootSession withOld = shoot;
    withOld.clips[1].dailyURL = Url::fileURL("/old/B.mp4");
    auto& m = d.open(withOld);
    // With ProRes on, each clip gets a ProRes .mov and an HEVC .mp4, and its daily points at the
    // .mov.
    m.setDailyFormat("ProRes Proxy");
    d.failing = {"B.mov"};
    const auto parent = d.temp / "Out";
    std::filesystem::create_directories(parent);
    // Two folder answers are queued, one for each export below.
    d.prompter.folders = {{parent}, {parent}};
    Labels labels(m);
    m.exportOfflineDailies();
    ASSERT_TRUE(d.settle());
    EXPECT_EQ(labels.seen, (std::vector<std::string>{"Exporting dailies", "Exporting 1 of 3 · A.mov",
                                                     "Exporting 2 of 3 · B.mov", "Exporting 3 of 3 · C.mov"}));
    ASSERT_TRUE(m.workflowReport());
    EXPECT_EQ(m.workflowReport()->title, "Offline review");
    const auto lines = m.workflowReport()->text;
    // The report's first line is the new folder, and each line after it is a failed clip.
    const std::string folder = lines.substr(0, lines.find('\n'));
    EXPECT_EQ(lines.substr(lines.find('\n') + 1), "B.mov · No decoder for B.mov.");
    EXPECT_EQ(std::filesystem::path(folder).parent_path(), parent);
    // The folder is named "Orvane Review " followed by eight characters, inside the chosen parent.
    EXPECT_EQ(std::filesystem::path(folder).filename().string().size(), std::string("Orvane Review ").size() + 8);
    const auto& a = m.session().clips[0];
    EXPECT_EQ(a.dailyURL, Url::fileURL((std::filesystem::path(folder) / (a.id.text() + ".mov")).string()));
    EXPECT_EQ(d.written.front(), a.id.text() + ".mov prores");
    EXPECT_EQ(d.written[1], a.id.text() + ".mp4 hevc");
    // A failed clip keeps its old daily and gets the failure as its daily issue.
    EXPECT_EQ(m.session().clips[1].dailyURL, Url::fileURL("/old/B.mp4"));
    EXPECT_EQ(m.session().clips[1].dailyIssue, "No decoder for B.mov.");
    EXPECT_EQ(d.stored(shoot.id), m.session());

    d.written.clear();
    m.setDailyFormat("Off");
    m.exportOfflineDailies();
    ASSERT_TRUE(d.settle());
    EXPECT_NE(m.workflowReport()->text.substr(0, m.workflowReport()->text.find('\n')), folder) << "a new folder each time";
    // With ProRes off, only the .mp4 is written for each clip that succeeds: A and C give two,
    // since B still fails.
    EXPECT_EQ(d.written.size(), 2u) << "only the .mp4 without ProRes";
}

TEST(OfflineDailies, NoClipsBusyAndEditsMadeMeanwhile) {
    DailiesDesk d;
    auto& m = d.open(catalogShoot("None", {}));
    // With no clips the page writer throws, its message is shown, and no review folder is left
    // behind.
    d.prompter.folders = {{d.temp.path()}};
    m.exportOfflineDailies();
    ASSERT_TRUE(d.settle());
    EXPECT_EQ(m.errorMessage(), "No playable dailies were exported.");
    for (const auto& entry : std::filesystem::directory_iterator(d.temp.path()))
        EXPECT_EQ(entry.path().filename().string().find("Orvane Review"), std::string::npos) << "no folder is made";

    Gate gate;
    d.hold = &gate;
    const ShootSession shoot = catalogShoot("Busy", {catalogClip("A.mov")});
    // Reuses the model made by the previous open, so m now shows the busy shoot.
    d.open(shoot);
    d.prompter.folders = {{d.temp.path()}, {d.temp.path()}};
    m.exportOfflineDailies();
    ASSERT_TRUE(gate.reached());
    // Cleared so the check below sees any question the second export would ask.
    d.prompter.asked.clear();
    m.exportOfflineDailies();
    EXPECT_TRUE(d.prompter.asked.empty()) << "a second export waits for the first";
    // An edit made while the export waits; it must survive the merge at the end.
    m.setSync(manualMatch(shoot.clips[0].id));
    gate.open();
    ASSERT_TRUE(d.settle());
    const auto stored = d.stored(shoot.id);
    EXPECT_EQ(stored->syncMatches->size(), 1u) << "the edit made during the export survives";
    EXPECT_TRUE(stored->clips[0].dailyURL);
}

TEST(OfflineDailies, AnotherShootOpenedSavesNothing) {
    DailiesDesk d;
    Gate gate;
    d.hold = &gate;
    const ShootSession shoot = catalogShoot("First", {catalogClip("A.mov")});
    auto& m = d.open(shoot);
    d.prompter.folders = {{d.temp.path()}};
    m.exportOfflineDailies();
    ASSERT_TRUE(gate.reached());
    const ShootSession other = catalogShoot("Other", {catalogClip("Z.mov")});
    d.catalog.save(other);
    // Replacing the shoot while the export waits: the report is still shown, but neither stored
    // shoot is changed.
    m.setSession(other);
    gate.open();
    ASSERT_TRUE(d.settle());
    EXPECT_TRUE(m.workflowReport());
    EXPECT_EQ(d.stored(shoot.id), shoot);
    EXPECT_EQ(d.stored(other.id), other);
}

TEST(OfflineSelects, AppliedAndRefused) {
    Desk d;
    const ShootSession shoot = catalogShoot("Selects", {catalogClip("A.mov")});
    // Accepts only the contents "mine" and sets a star rating; any other contents are refused with
    // a message.
    d.engines.applySelects = [](const std::string& bytes, const ShootSession& s) {
        if (bytes != "mine") throw Error("Orvane.Offload", 8, "These selects belong to a different shoot.");
        ShootSession out = s;
        out.clips[0].starRating = 4;
        return out;
    };
    auto& m = d.open(shoot);
    FileSystem::writeNewFile(d.temp / "other.json", "other");
    FileSystem::writeNewFile(d.temp / "mine.json", "mine");
    // Three answers for three imports: the other shoot's file, a cancel, then the matching file.
    d.prompter.files = {d.temp / "other.json", std::nullopt, d.temp / "mine.json"};
    m.importOfflineSelects();
    EXPECT_EQ(m.errorMessage(), "These selects belong to a different shoot.");
    // A refused import leaves the open shoot unchanged.
    EXPECT_EQ(m.session(), shoot);
    m.importOfflineSelects();  // cancelled
    m.importOfflineSelects();
    EXPECT_EQ(m.statusBanner(), "Director selects imported.");
    EXPECT_EQ(d.stored(shoot.id)->clips[0].starRating, 4);
}

// Review engines: preparation writes a placeholder preview and returns one shot moment labelled
// with the clip's file name, or throws for listed clips; align records how many clips it was given
// and finds no match.
struct ReviewDesk : Desk {
    std::set<std::string> failing;
    std::vector<std::string> aligned;
    ReviewDesk() {
        engines.prepareReview = [this](const VideoClip& clip, const std::filesystem::path& folder) {
            if (failing.contains(clip.fileName)) throw Error("Orvane.Offload", 8, "Cannot create a preview for " + clip.fileName + ".");
            FileSystem::createFoldersDurably(folder);
            std::ofstream(folder / (clip.id.text() + ".mp4")) << "preview";
            return std::vector<ShotMoment>{{.second = 1, .labels = {clip.fileName}}};
        };
        engines.align = [this](const std::vector<VideoClip>& clips, const std::vector<Url>&) {
            aligned.push_back(std::to_string(clips.size()));
            return std::vector<SyncMatch>{};
        };
    }
};

TEST(ReviewMedia, PreparationEdges) {
    struct Case {
        const char* name;
        std::set<std::string> failing;
        bool afterAnalysis, recorders, synced;
        bool expectSync;
    };
    const std::vector<Case> cases = {
        {"all ready, after analysis with recorders", {}, true, true, false, true},
        {"one of three fails", {"B.mov"}, false, true, false, false},
        {"already synced", {}, true, true, true, false},
        {"no recorders", {}, true, false, false, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        ReviewDesk d;
        d.failing = k.failing;
        ShootSession shoot = catalogShoot("Review", {catalogClip("A.mov"), catalogClip("B.mov"), catalogClip("C.mov")});
        if (k.recorders) shoot.recorderFiles = std::vector<Url>{Url::fileURL("/sound/R1.wav")};
        if (k.synced) shoot.syncMatches = std::vector<SyncMatch>{};
        auto& m = d.open(shoot);
        Labels labels(m);
        m.prepareReviewMedia(k.afterAnalysis);
        ASSERT_TRUE(d.settle());
        // Only the first four labels are compared, because a following sync can add labels of its
        // own.
        EXPECT_EQ(std::vector<std::string>(labels.seen.begin(), labels.seen.begin() + 4),
                  (std::vector<std::string>{"Preparing review media", "Preparing 1 of 3 · A.mov", "Preparing 2 of 3 · B.mov",
                                            "Preparing 3 of 3 · C.mov"}));
        const auto stored = d.stored(shoot.id);
        EXPECT_EQ(stored->clips[0].shotMoments->front().labels, std::vector<std::string>{"A.mov"});
        // A failed clip gets no shot moments, while the others keep theirs.
        EXPECT_EQ(stored->clips[1].shotMoments.has_value(), k.failing.empty());
        if (k.expectSync) {
            // The sync follows only after a clean run with recorder files and no existing sync:
            // three clips, zero matches.
            EXPECT_EQ(m.statusBanner(), "Sound sync found 0 of 3 camera matches.") << "the sync followed";
        } else if (k.failing.empty()) {
            EXPECT_EQ(m.statusBanner(), "Offline review media ready. It is in " + (d.temp / "Support" / "Review Media").string() + ".");
        } else {
            EXPECT_EQ(m.workflowReport()->title, "Preview preparation");
            EXPECT_EQ(m.workflowReport()->text, "B.mov · Cannot create a preview for B.mov.");
        }
        EXPECT_EQ(d.aligned.size(), k.expectSync ? 1u : 0u);
    }
    ReviewDesk d;
    ShootSession pending = catalogShoot("Pending", {catalogClip("A.mov")});
    pending.clips[0].analysisPending = true;
    auto& m = d.open(pending);
    m.prepareReviewMedia(false);
    // A clip still pending analysis stops preparation before any label is set.
    EXPECT_EQ(m.errorMessage(), "Analyze the copied clips first.");
    EXPECT_FALSE(m.backgroundOperation());
}

// Stands in for the review server: start records the offered items and the feedback and state
// callbacks, or throws a bind error when refuse is set; stop is counted.
class FakeDeskReview : public DeskReview {
public:
    std::vector<DirectorReviewItem> items;
    Feedback feedback;
    State state;
    int stops = 0;
    bool refuse = false;
    void start(std::vector<DirectorReviewItem> offered, const std::string&, const std::filesystem::path&, Feedback f,
               State s) override {
        if (refuse) throw Error("Posix", 98, "Address already in use");
        items = std::move(offered);
        feedback = std::move(f);
        state = std::move(s);
    }
    void stop() override { ++stops; }
};

TEST(DirectorReviewActions, StartRefusalsItemsAndNotes) {
    ReviewDesk d;
    auto fake = std::make_shared<FakeDeskReview>();
    std::optional<std::string> address = "192.168.1.20";
    d.engines.makeReview = [&] { return fake; };
    d.engines.localAddress = [&] { return address; };
    ShootSession shoot = catalogShoot("Phone", {catalogClip("A.mov"), catalogClip("B.mov")});
    shoot.clips[0].fps = 25;
    auto& m = d.open(shoot);
    // No preview exists yet, so the review cannot start.
    m.startReview();
    EXPECT_EQ(m.errorMessage(), "Prepare offline previews before starting director review.");
    const auto folder = d.temp / "Support" / "Review Media";
    std::filesystem::create_directories(folder);
    // A preview for clip A only, so only A is offered.
    std::ofstream(folder / (shoot.clips[0].id.text() + ".mp4")) << "preview";
    address.reset();
    m.startReview();
    // Without a local network address the review is refused and no server is kept.
    EXPECT_EQ(m.errorMessage(), "Connect this computer and the phone to the same Wi-Fi or Ethernet network.");
    EXPECT_FALSE(m.reviewServer());

    address = "192.168.1.20";
    m.startReview();
    ASSERT_TRUE(m.reviewServer());
    // The offered item holds the clip's id, a label joining roll and file name, and a number.
    EXPECT_EQ(fake->items, (std::vector<DirectorReviewItem>{{shoot.clips[0].id, "A001 / A.mov", 10}}));
    const auto running = m.reviewServer();
    m.startReview();
    EXPECT_EQ(m.reviewServer(), running) << "one review at a time";
    // The server reports its URL through the state callback, which reaches the model only once the
    // UI thread runs.
    fake->state(Url::fileURL("/review"));
    d.ui.runPending();
    EXPECT_EQ(m.reviewURL(), Url::fileURL("/review"));

    // Notes are decided on the UI thread while the server's thread waits.
    const auto post = [&](double second, const Uuid& clip) {
        // Feedback is called from another thread and waits for the UI thread's answer, so the test
        // pumps the UI thread until it arrives.
        auto answer = std::async(std::launch::async, [&] { return fake->feedback({clip, second, "Keep", true}); });
        while (answer.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) d.ui.runPending();
        return answer.get();
    };
    // A note past the end is accepted and stored one frame before 10 seconds: at 25 fps that is 10
    // − 1/25 = 9.96.
    EXPECT_TRUE(post(10.05, shoot.clips[0].id));
    EXPECT_TRUE(post(3.2, shoot.clips[0].id));
    // A note for a clip that is not in the shoot is refused.
    EXPECT_FALSE(post(1, Uuid::random()));
    m.setBackgroundOperation(std::string("Preparing review media"));
    // A note is refused while a background operation runs.
    EXPECT_FALSE(post(1, shoot.clips[0].id));
    m.setBackgroundOperation(std::nullopt);
    const auto notes = *d.stored(shoot.id)->clips[0].directorNotes;
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_DOUBLE_EQ(notes[0].second, 10 - 1.0 / 25);
    EXPECT_DOUBLE_EQ(notes[1].second, 3.2);
    EXPECT_TRUE(notes[0].circled);

    m.setSession(catalogShoot("Another", {}));
    // Replacing the shoot stops the server once and clears its address, so a late note is refused.
    EXPECT_EQ(fake->stops, 1);
    EXPECT_FALSE(m.reviewServer() || m.reviewURL());
    EXPECT_FALSE(post(1, shoot.clips[0].id)) << "a note for the replaced shoot";

    auto failing = std::make_shared<FakeDeskReview>();
    failing->refuse = true;
    fake = failing;
    d.open(shoot);
    m.startReview();
    // A server that fails to start shows its message, and no server is kept.
    EXPECT_EQ(m.errorMessage(), "Address already in use");
    EXPECT_FALSE(m.reviewServer());
}

// The real server on the loopback: a note posted from a "phone" lands in the catalog.
TEST(DirectorReviewActions, RealServerStoresANoteThroughTheController) {
    Desk d;
    d.engines.localAddress = [] { return std::optional<std::string>("127.0.0.1"); };
    const ShootSession shoot = catalogShoot("Loopback", {catalogClip("A.mov")});
    const auto folder = d.temp / "Support" / "Review Media";
    std::filesystem::create_directories(folder);
    // Sixteen bytes stand in for a preview, which is enough for the review to start.
    std::ofstream(folder / (shoot.clips[0].id.text() + ".mp4")) << "0123456789abcdef";
    auto& m = d.open(shoot);
    m.startReview();
    // The address arrives through the UI thread, so pump until it appears or the start fails.
    ASSERT_TRUE(d.pumpUntil([&] { return m.reviewURL().has_value() || m.errorMessage().has_value(); }));
    ASSERT_TRUE(m.reviewURL()) << m.errorMessage().value_or("");
    const std::string url = m.reviewURL()->text;  // http://127.0.0.1:PORT/TOKEN/
    const auto portAt = url.find(':', 7) + 1;
    const auto port = static_cast<std::uint16_t>(std::stoi(url.substr(portAt)));
    // The path after the port ends with a slash, so "note" can be appended to it.
    const std::string prefix = url.substr(url.find('/', portAt));
    const auto send = [&](const std::string& body) {
        // Sent from another thread, because the server waits for the UI thread, which the test
        // thread must keep pumping.
        return std::async(std::launch::async, [=] {
            orvane::testing::RawClient client(port);
            client.send("POST " + prefix + "note HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
            return orvane::testing::parseAnswer(client.readAll()).status;
        });
    };
    // The ampersand checks that the note's text is stored as posted.
    auto answer = send(R"({"clip":")" + shoot.clips[0].id.text() + R"(","second":2.5,"text":"Keep & hold","circled":true})");
    ASSERT_TRUE(d.pumpUntil([&] { return answer.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(answer.get(), "200 OK");
    const auto notes = d.stored(shoot.id)->clips[0].directorNotes;
    ASSERT_TRUE(notes && notes->size() == 1);
    EXPECT_EQ(notes->front().text, "Keep & hold");
    m.setBackgroundOperation(std::string("busy"));
    auto refused = send(R"({"clip":")" + shoot.clips[0].id.text() + R"(","second":1,"text":"late","circled":false})");
    ASSERT_TRUE(d.pumpUntil([&] { return refused.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }));
    // A note posted while the desk is busy is answered with a conflict and not stored.
    EXPECT_EQ(refused.get(), "409 Conflict");
    m.setBackgroundOperation(std::nullopt);
    m.stopReview();
}

}  // namespace
}  // namespace orvane::app

namespace orvane::app {
namespace {

// The real review page over a generated movie, and the real selects reader. The daily is the movie
// itself: encoding belongs to the dailies tests, and is slow on a busy machine.
TEST(OfflineDailies, RealPageThenSelectsOfAnotherShoot) {
    testing::Desk d;
    // Copies the source as the daily instead of encoding it.
    d.engines.writeDaily = [](const VideoClip& clip, const std::filesystem::path& to, bool, bool) {
        std::filesystem::copy_file(*clip.sourceURL.path(), to);
    };
    const auto movie = d.temp / "A001C001.mov";
    media::VideoTrackRecipe video;
    video.frameCount = 12;
    video.timecode = "01:00:00:00";
    media::writeMovie(movie, media::MovieRecipe{video, {}, {}});
    VideoClip clip = testing::catalogClip("A001C001.mov");
    clip.sourceURL = Url::fileURL(movie.string());
    clip.primaryCopyURL.reset();
    clip.duration = 0.5;
    clip.fps = 24;
    clip.cleanOut = 0.5;
    const ShootSession shoot = testing::catalogShoot("Real", {clip});
    auto& m = d.open(shoot);
    m.setDailyFormat("1080p HEVC");
    d.prompter.folders = {{d.temp.path()}};
    m.exportOfflineDailies();
    ASSERT_TRUE(d.pumpUntil([&] { return !m.deskBusy(); }));
    ASSERT_TRUE(m.workflowReport()) << m.errorMessage().value_or("");
    // With one clip and no failures, the report's text is only the folder.
    const std::filesystem::path folder = m.workflowReport()->text;
    EXPECT_TRUE(std::filesystem::exists(folder / "Review.html"));
    EXPECT_EQ(m.session().clips[0].dailyURL, Url::fileURL((folder / (clip.id.text() + ".mp4")).string()));

    // Feedback naming a random shoot id is refused by the real selects reader, and the open shoot
    // is unchanged.
    FileSystem::writeNewFile(d.temp / "Orvane Feedback.json", R"({"shoot":")" + Uuid::random().text() + R"(","edits":[]})");
    d.prompter.files = {d.temp / "Orvane Feedback.json"};
    const ShootSession before = m.session();
    m.importOfflineSelects();
    EXPECT_EQ(m.errorMessage(), "These selects belong to a different shoot.");
    EXPECT_EQ(m.session(), before);
}


// The real export as a director meets it: each daily is H.264 with AAC sound in MP4, and the page
// shows its picture in a browser without an HEVC decoder.
TEST(OfflineDailies, ExportedReviewPlaysInABrowser) {
    testing::Desk d;
    const auto movie = d.temp / "A001C002.mov";
    media::VideoTrackRecipe video;
    video.width = 320;
    video.height = 180;
    video.frameCount = 12;
    // Mono sound at 44100 Hz with 22050 samples, which is half a second and matches the clip's
    // 0.5-second duration.
    media::AudioTrackRecipe sound{media::AudioCodec::aac, 44100, 1, std::vector<float>(44100 / 2, 0.1f)};
    media::writeMovie(movie, media::MovieRecipe{video, {sound}, {}});
    VideoClip clip = testing::catalogClip("A001C002.mov");
    clip.sourceURL = Url::fileURL(movie.string());
    clip.primaryCopyURL.reset();
    clip.duration = 0.5;
    clip.fps = 24;
    auto& m = d.open(testing::catalogShoot("Browser", {clip}));
    m.setDailyFormat("1080p HEVC");
    d.prompter.folders = {{d.temp.path()}};
    m.exportOfflineDailies();
    ASSERT_TRUE(d.pumpUntil([&] { return !m.deskBusy(); }));
    ASSERT_TRUE(m.workflowReport()) << m.errorMessage().value_or("");
    const std::filesystem::path folder = m.workflowReport()->text;
    const auto daily = folder / (clip.id.text() + ".mp4");

    // Prints each stream's codec, type, tag and size; the daily is expected as 1920×1080 H.264 and
    // AAC, although the source is 320×180 and the chosen format is HEVC.
    const auto streams = orvane::testing::runTool({"ffprobe", "-v", "error", "-show_entries",
                                           "stream=codec_type,codec_name,codec_tag_string,width,height", "-of",
                                           "compact=p=0:nk=1", daily.string()});
    ASSERT_TRUE(streams);
    EXPECT_EQ(*streams, "h264|video|avc1|1920|1080\naac|audio|mp4a\n");

    // The page as written, plus a probe that reports the picture's size once it has loaded.
    std::string page = FileSystem::readContents(folder / "Review.html");
    // The probe goes just before the closing html tag and writes the video's width once data has
    // loaded, or the error code if loading fails.
    page.insert(page.rfind("</html>"),
                "<pre id=\"facts\">waiting</pre><script>const v=document.querySelector(\"video\");"
                "v.muted=true;v.addEventListener(\"loadeddata\",()=>{document.getElementById(\"facts\").textContent="
                "\"videoWidth=\"+v.videoWidth;});v.addEventListener(\"error\",()=>{document.getElementById(\"facts\")"
                ".textContent=\"error=\"+(v.error&&v.error.code);});</script>");
    FileSystem::writeNewFile(folder / "probe.html", page);
    orvane::testing::TempFolder profile;
    int status = 0;
    // A headless browser with a fresh profile and outside networking blocked runs the page for
    // five seconds of virtual time and prints the resulting page.
    const std::string dom = orvane::testing::runProgram(
        {"chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
         "--disable-component-update", "--disable-sync", "--proxy-server=127.0.0.1:9", "--autoplay-policy=no-user-gesture-required",
         "--host-resolver-rules=MAP * ~NOTFOUND", "--user-data-dir=" + profile.path().string(),
         "--virtual-time-budget=5000", "--dump-dom", "file://" + (folder / "probe.html").string()},
        &status);
    EXPECT_EQ(status, 0);
    // The probe's text shows the picture decoded at full width.
    EXPECT_NE(dom.find("videoWidth=1920"), std::string::npos) << dom;
}

}  // namespace
}  // namespace orvane::app
