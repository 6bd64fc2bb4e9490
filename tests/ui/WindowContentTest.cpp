/*
 * Checks the functions that turn the view model's state into what the main window shows: tab
 * badges, volume rows and their context menus, the header's title, summary, buttons and
 * verification tag, the banner, and the request parsed from launch arguments. Each test builds a
 * Controller, sets state on its model through setters, then compares what badge, volumeRow,
 * volumeMenu, headerContent, banner or launchRequest return with expected values. Sessions come
 * from shootOf, whose clips come from quietClip.
 */
#include "ui/WindowContent.h"

#include "catalog/CatalogFixtures.h"
#include "catalog/ShootCatalog.h"
#include "platform/concurrency/ManualUiDispatcher.h"
#include "platform/settings/MemorySettingsStore.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace orvane::ui {
namespace {
namespace Theme = app::OrvaneTheme;
using app::WorkspaceTab;
using orvane::testing::catalogClip;
using orvane::testing::catalogShoot;

// Members are built in declaration order, so the temporary folder exists before the catalog file
// and support folder are placed in it, and the catalog, settings and dispatcher exist before the
// model that is given them; the model is destroyed first.
struct Controller {
    orvane::testing::TempFolder temp;
    ShootCatalog catalog{temp / "Catalog.sqlite"};
    MemorySettingsStore settings;
    ManualUiDispatcher ui;
    app::OrvaneViewModel model{app::Environment{catalog, settings, ui, temp / "Support"}};
};

// A clip the shoot's warnings have nothing to say about: the project's rate, fully clean.
VideoClip quietClip(const std::string& name) {
    VideoClip clip = catalogClip(name);
    clip.fps = NLEExportOptions{}.sequenceFPS;
    // A clean range from zero to the clip's full duration means no dead roll is cut, which is what
    // gives the header test its "0.0s dead roll trimmed".
    clip.cleanIn = 0;
    clip.cleanOut = clip.duration;
    return clip;
}

// The first `garbage` clips are marked rejected: shootOf(12, 3, 4) makes C0.mov to C11.mov with C0
// to C2 rejected, plus four take groups with random ids.
ShootSession shootOf(int clips, int garbage, int takeGroups, const std::string& name = "Day 3 Interviews") {
    std::vector<VideoClip> list;
    for (int i = 0; i < clips; ++i) {
        VideoClip clip = quietClip("C" + std::to_string(i) + ".mov");
        if (i < garbage) clip.decision = CullDecision::reject;
        list.push_back(clip);
    }
    ShootSession shoot = catalogShoot(name, list);
    for (int i = 0; i < takeGroups; ++i) shoot.takeGroups.push_back(TakeGroup{.id = Uuid::random()});
    return shoot;
}

TEST(WindowContent, Badges) {
    Controller c;
    // A model with no session, no queued cards and no catalog shoots shows no badge on any tab.
    for (const auto tab : app::allWorkspaceTabs) EXPECT_EQ(badge(tab, c.model), std::nullopt) << app::text(tab);

    c.model.setSession(shootOf(12, 3, 4));
    c.model.setQueuedCardURLs({"/media/A001", "/media/B001"});
    c.model.setCatalogShoots(std::vector<CatalogShootSummary>(7));
    // Traced from the state above: two queued card paths give "2"; 12 clips less 3 rejected give
    // "9/12"; four take groups give "4 lines"; seven catalog summaries give "7"; production has no
    // badge.
    const std::vector<std::pair<WorkspaceTab, std::optional<Badge>>> expected{
        {WorkspaceTab::offload, Badge{"2", Tint::of(Theme::accentAmber)}},
        {WorkspaceTab::cull, Badge{"9/12", Tint::of(Theme::accentCyan)}},
        {WorkspaceTab::takeRanker, Badge{"4 lines", Tint::of(Theme::accentEmerald)}},
        {WorkspaceTab::nleExport, Badge{"READY", Tint::of(Theme::accentEmerald)}},
        {WorkspaceTab::production, std::nullopt},
        {WorkspaceTab::catalog, Badge{"7", Tint::secondary()}},
    };
    for (const auto& [tab, want] : expected) EXPECT_EQ(badge(tab, c.model), want) << app::text(tab);
}

TEST(WindowContent, VolumeRows) {
    constexpr std::int64_t total = 1'000'000'000;
    // Builds a volume whose name also serves as its uuid and its path under /media, then lets
    // `set` add the flags that make each kind.
    const auto volume = [](const char* name, std::int64_t size, std::int64_t free, auto set) {
        MountedVolume v;
        v.uuid = name;
        v.name = name;
        v.url = std::string("/media/") + name;
        v.totalBytes = size;
        v.freeBytes = free;
        set(v);
        return v;
    };
    // The bar is the used share, (total − free) / total: half free gives 0.5.
    const MountedVolume card = volume("A001", total, total / 2, [](MountedVolume& v) {
        v.isRemovable = true;
        v.cameraBrandHint = "Sony XAVC";
    });
    // Exactly 10 % free gives 0.9 and keeps the cyan bar; the disk image below has one byte less
    // free, lands just above 0.9 and turns rose, so 0.9 itself is not yet over the limit.
    const MountedVolume internal = volume("System", total, total / 10, [](MountedVolume& v) {
        v.isInternal = true;
        v.isRoot = true;
    });
    const MountedVolume image = volume("Installer", total, total / 10 - 1, [](MountedVolume& v) {
        v.isReadOnly = true;
        v.isDiskImage = true;
    });
    // A zero total must give a bar of 0 rather than a division by zero; this removable volume has
    // no brand hint, gets the plain "sdcard" symbol and no card capsule.
    const MountedVolume stick = volume("Stick", 0, 0, [](MountedVolume& v) { v.isRemovable = true; });
    // Free space larger than the total would make the used share negative; the expected bar is 0.
    const MountedVolume raid = volume("RAID", total, 2 * total, [](MountedVolume&) {});

    const struct {
        const char* name;
        MountedVolume volume;
        std::string symbol;
        Tint icon;
        bool card;
        double bar;
        Tint barTint;
    } rows[] = {
        {"camera card", card, "sdcard.fill", Tint::of(Theme::accentAmber), true, 0.5, Tint::of(Theme::accentCyan)},
        {"internal disk at exactly 90 %", internal, "internaldrive.fill", Tint::secondary(), false, 0.9,
         Tint::of(Theme::accentCyan)},
        {"disk image just above 90 %", image, "externaldrive.fill", Tint::secondary(), false,
         (total - (total / 10 - 1)) / double(total), Tint::of(Theme::accentRose)},
        {"removable with 0 total", stick, "sdcard", Tint::of(Theme::accentCyan), false, 0, Tint::of(Theme::accentCyan)},
        {"free above total", raid, "externaldrive.fill", Tint::of(Theme::accentCyan), false, 0,
         Tint::of(Theme::accentCyan)},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const VolumeRow row = volumeRow(r.volume);
        EXPECT_EQ(row.symbol, r.symbol);
        EXPECT_EQ(row.iconTint, r.icon);
        EXPECT_EQ(row.showsCardCapsule, r.card);
        EXPECT_EQ(row.brandLine, r.volume.cameraBrandHint);
        EXPECT_DOUBLE_EQ(row.barValue, r.bar);
        EXPECT_EQ(row.barTint, r.barTint);
    }
    // 500,000,000 of 1,000,000,000 bytes reads as "500 MB free of 1 GB", so sizes use 1000-based
    // units.
    EXPECT_EQ(volumeRow(card).sizes, "500 MB free of 1 GB");
}

TEST(WindowContent, VolumeMenusPerKind) {
    using A = VolumeAction;
    const auto volume = [](bool internal, bool removable, bool readOnly, bool image) {
        MountedVolume v;
        v.isInternal = internal;
        v.isRemovable = removable;
        v.isReadOnly = readOnly;
        v.isDiskImage = image;
        return v;
    };
    // Fixed internal disks and disk images lose setPrimary, setBackup and eject; an internal slot
    // that is also removable keeps every action; a read-only removable volume keeps eject but
    // cannot be a primary or backup target.
    const std::vector<A> all{A::queueAsCard, A::setPrimary, A::setBackup, A::analyzeInPlace, A::reveal, A::eject};
    const struct {
        const char* name;
        MountedVolume volume;
        std::vector<A> items;
    } cases[] = {
        {"external drive", volume(false, false, false, false), all},
        {"fixed internal disk", volume(true, false, false, false), {A::queueAsCard, A::analyzeInPlace, A::reveal}},
        {"internal card slot", volume(true, true, false, false), all},
        {"disk image", volume(false, false, false, true), {A::queueAsCard, A::analyzeInPlace, A::reveal}},
        {"read-only external", volume(false, true, true, false), {A::queueAsCard, A::analyzeInPlace, A::reveal, A::eject}},
    };
    for (const auto& c : cases) EXPECT_EQ(volumeMenu(c.volume), c.items) << c.name;
    EXPECT_EQ(title(A::reveal), "Show in File Manager");
}

TEST(WindowContent, HeaderOfAnEmptyAndAFullShoot) {
    Controller c;
    HeaderContent empty = headerContent(c.model);
    EXPECT_EQ(empty.title, "ORVANE · DIT ENGINE");
    EXPECT_EQ(empty.summary,
              "Zero-extra-wait xxHash64 offloading + on-device frame & speech analysis + Best-Take Ranker");
    ASSERT_EQ(empty.buttons.size(), 1u);
    EXPECT_EQ(empty.buttons[0].text, "Run Demo Cinema Shoot");
    EXPECT_TRUE(empty.buttons[0].enabled);
    // The demo button is disabled while the pipeline runs; the flag is cleared again so the
    // full-shoot checks below start from an idle model.
    c.model.setIsRunningPipeline(true);
    EXPECT_FALSE(headerContent(c.model).buttons[0].enabled);
    c.model.setIsRunningPipeline(false);

    // Ten clips, all kept, every clean range the whole clip: nothing trimmed.
    c.model.setSession(shootOf(10, 0, 2));
    HeaderContent full = headerContent(c.model);
    // The shoot name is upper-cased for the title.
    EXPECT_EQ(full.title, "DAY 3 INTERVIEWS");
    EXPECT_EQ(full.summary, "10 clips · 10 kept · 0 garbage auto-flagged · 2 Best-Take groups · 0.0s dead roll trimmed");
    ASSERT_EQ(full.buttons.size(), 2u);
    EXPECT_EQ(full.buttons[0].text, "PDF DIT Report");
    EXPECT_EQ(full.buttons[1].text, "Instant NLE Timeline");

    ShootSession german = shootOf(1, 0, 0, "Straße 5");
    c.model.setSession(german);
    // "Straße" becomes "STRASSE", so upper-casing maps ß to SS rather than working byte by byte.
    EXPECT_EQ(headerContent(c.model).title, "STRASSE 5");
}

TEST(WindowContent, VerificationTag) {
    Controller c;
    const VerificationTag verified{"COPIES VERIFIED · xxHash64×2", "checkmark.shield.fill", Tint::of(Theme::accentEmerald)};
    const VerificationTag warned{"COPIES VERIFIED · REVIEW MEDIA WARNINGS", "exclamationmark.triangle.fill",
                                 Tint::orange()};
    const ShootSession shoot = shootOf(3, 0, 0);
    c.model.setSession(shoot);
    EXPECT_EQ(headerContent(c.model).tag, verified);

    // Each check gets a fresh Controller so one change does not carry into the next.
    const auto tagWhen = [&](auto change) {
        Controller other;
        other.model.setSession(shoot);
        change(other.model);
        return headerContent(other.model).tag;
    };
    // A non-empty recorder warning list turns the tag into the warning form; an empty list keeps
    // it verified.
    EXPECT_EQ(tagWhen([](auto& m) { m.modifySession([](ShootSession& s) { s.recorderWarnings = {{"Hum"}}; }); }), warned);
    EXPECT_EQ(tagWhen([](auto& m) { m.modifySession([](ShootSession& s) { s.recorderWarnings = std::vector<std::string>{}; }); }),
              verified);
    // A measured rate that differs from the clip's rate also counts as a media warning.
    EXPECT_EQ(tagWhen([](auto& m) { m.modifySession([](ShootSession& s) { s.clips[0].measuredFPS = 25.0; }); }), warned);
    // Without safe-to-format verification there is no tag at all, even when warnings exist.
    EXPECT_EQ(tagWhen([](auto& m) { m.modifySession([](ShootSession& s) { s.safeToFormatVerified = false; s.recorderWarnings = {{"Hum"}}; }); }),
              std::nullopt);
    EXPECT_EQ(tagWhen([](auto& m) { m.setIsRunningPipeline(true); }), std::nullopt);
    // Any background operation hides the tag, even one whose text is empty, so only its presence
    // matters.
    EXPECT_EQ(tagWhen([](auto& m) { m.setBackgroundOperation(std::string()); }), std::nullopt);
    EXPECT_EQ(tagWhen([](auto& m) { m.setDisplayedJobID(Uuid::random()); }), std::nullopt);
    // Showing some other job hides the tag; showing the shoot's own id keeps it.
    EXPECT_EQ(tagWhen([&](auto& m) { m.setDisplayedJobID(shoot.id); }), verified);
}

TEST(WindowContent, BannerChoice) {
    Controller c;
    EXPECT_EQ(banner(c.model), std::nullopt);
    c.model.setStatusBanner("Saved");
    EXPECT_EQ(banner(c.model),
              (Banner{Banner::Source::status, "Saved", Tint::of(Theme::accentEmerald), "checkmark.seal.fill"}));
    // An error, even an empty one, takes the banner over from a status message that is still set.
    c.model.setErrorMessage(std::string());
    EXPECT_EQ(banner(c.model),
              (Banner{Banner::Source::error, "", Tint::of(Theme::accentRose), "exclamationmark.triangle.fill"}));
}

TEST(WindowContent, LaunchArguments) {
    using K = LaunchRequest::Kind;
    const struct {
        std::vector<std::string> arguments;
        std::optional<LaunchRequest> request;
    } cases[] = {
        {{"orvane"}, std::nullopt},
        {{"orvane", "--open", "/media/cards/A001", "--demo"}, LaunchRequest{K::analyzeFolder, "/media/cards/A001", "A001"}},
        {{"orvane", "--demo", "--open"}, LaunchRequest{K::demo, {}, {}}},
        {{"orvane", "--open", "/a/First", "--open", "/b/Second"}, LaunchRequest{K::analyzeFolder, "/a/First", "First"}},
        {{"orvane", "--open", "/no/such/Roll"}, LaunchRequest{K::analyzeFolder, "/no/such/Roll", "Roll"}},
        {{"orvane", "--open"}, std::nullopt},
        {{"orvane", "--Demo"}, std::nullopt},
    };
    for (const auto& c : cases) {
        std::string line;
        // Joins the arguments into one line only so a failing case can be told apart in the
        // output.
        for (const auto& a : c.arguments) line += a + " ";
        EXPECT_EQ(launchRequest(c.arguments), c.request) << line;
    }
}

}  // namespace
}  // namespace orvane::ui
