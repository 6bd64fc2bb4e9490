/*
 * Drives the people sheet through a fixture that catalogs one shoot with three clips and three
 * people, builds a PeopleView on the screen model, and reads back its rows, check mark, name field
 * and clip list by object name. Every action, such as picking a row or saving a name, is followed
 * by settle() so the view has redrawn before the test reads it. The tests cover trimming and
 * blanking names, a merge that ignores case and accents, a failing catalog write, the advice shown
 * when a shoot has no people, portrait decoding, and closing the sheet.
 */
#include "ScreenFixture.h"

#include "ui/ChildWidgets.h"
#include "ui/SheetFactory.h"
#include "ui/windows/PeopleView.h"

#include <QBuffer>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace orvane::ui {
namespace {
using orvane::testing::catalogClip;
using orvane::testing::catalogShoot;
using orvane::testing::RawDatabase;
using testing::child;
using testing::shown;

// Builds a track with a fresh id for one person; an empty times list means the person was found
// but no timestamp is held.
FaceTrack seen(const Uuid& person, std::vector<double> times) {
    FaceTrack track;
    track.id = Uuid::random();
    track.person = person;
    track.times = std::move(times);
    return track;
}

struct PeoplePage : testing::Screen {
    // Only B.mov is in the interviews bin, so the Interviews filter later isolates it.
    ShootSession shoot = catalogShoot("Day 1", {catalogClip("A.mov"), catalogClip("B.mov", ShotBin::interviews), catalogClip("C.mov")});
    // Two people have no name, so the list labels them by position: Person 1 and Person 3.
    std::vector<ShootPerson> people{{.id = Uuid::random(), .name = std::nullopt},
                                    {.id = Uuid::random(), .name = "Zoe"},
                                    {.id = Uuid::random(), .name = std::nullopt}};
    std::unique_ptr<PeopleView> view;

    PeoplePage() {
        shoot.people = people;
        // Person 0 is in A and C, Zoe is in A and B, and person 2 is only in B. Person 0's
        // earliest time in A is 3.0, although it is listed after 12.34.
        shoot.clips[0].faceTracks = std::vector<FaceTrack>{seen(people[0].id, {12.34, 3.0}), seen(people[1].id, {})};
        shoot.clips[1].faceTracks = std::vector<FaceTrack>{seen(people[1].id, {}), seen(people[2].id, {7})};
        shoot.clips[2].faceTracks = std::vector<FaceTrack>{seen(people[0].id, {})};
        // The shoot is written to the catalog file as well as set on the model; the failing-save
        // test puts its triggers on that file.
        catalog.save(shoot);
        make().setSession(shoot);
        view = std::make_unique<PeopleView>(*model, [] {});
        view->resize(800, 500);
        view->show();
        settle();
    }
    ~PeoplePage() { view.reset(); }
    QStringList rows() const {
        QStringList out;
        for (auto* l : shown<QLabel>(*view, "personLabel")) out << l->text();
        return out;
    }
    // The row that carries the check mark.
    int checked() const {
        // Returns the index among the shown rows, or -1 when no row carries the mark.
        const auto all = shown<QPushButton>(*view, "personRow");
        for (std::size_t i = 0; i < all.size(); ++i)
            if (all[i]->findChild<QLabel*>("checkmark")) return static_cast<int>(i);
        return -1;
    }
    QString field() const { return child<QLineEdit>(*view, "nameField")->text(); }
    void pick(int row) {
        shown<QPushButton>(*view, "personRow")[static_cast<std::size_t>(row)]->click();
        settle();
    }
    // Replaces the field's text and then presses save, as a user typing would.
    void name(const QString& text) {
        auto* edit = child<QLineEdit>(*view, "nameField");
        edit->clear();
        edit->insert(text);
        child<QPushButton>(*view, "saveNameButton")->click();
        settle();
    }
    QStringList clips() const {
        QStringList out;
        for (auto* l : shown<QLabel>(*view, "clipName")) out << l->text();
        return out;
    }
};

TEST(PeopleView, NamesAreTrimmedAndPositionsStay) {
    PeoplePage page;
    // The title joins "People" with the shoot's name.
    EXPECT_EQ(child<QLabel>(*page.view, "sheetTitle")->text(), QString::fromUtf8("People · Day 1"));
    EXPECT_EQ(page.rows(), (QStringList{"Person 1", "Zoe", "Person 3"}));
    EXPECT_EQ(page.checked(), 0);
    EXPECT_EQ(page.clips(), (QStringList{"A.mov", "C.mov"}));
    // The smallest time, 3.0, is reported rather than the first listed, 12.34.
    EXPECT_EQ(shown<QLabel>(*page.view, "firstSeen").front()->text(), "First seen at 3.0s");
    EXPECT_EQ(shown<QLabel>(*page.view, "firstSeen").size(), 1u) << "a clip whose tracks hold no times has two lines";

    // Leading spaces and the trailing newline are trimmed before the name is stored.
    page.name("  Interviewer \n");
    EXPECT_EQ(page.rows(), (QStringList{"Interviewer", "Zoe", "Person 3"}));
    EXPECT_EQ(page.field(), "Interviewer");
    EXPECT_EQ(page.model->session().people->at(0).name, "Interviewer");
    EXPECT_EQ(page.checked(), 0);

    // Blank clears the name; the pick stays.
    page.name("   ");
    EXPECT_EQ(page.rows(), (QStringList{"Person 1", "Zoe", "Person 3"}));
    EXPECT_EQ(page.checked(), 0);
    EXPECT_EQ(page.field(), "");
}

TEST(PeopleView, AnAccentedUpperCaseNameMerges) {
    PeoplePage page;
    // Row 2 is Person 3, who is seen only in B.mov.
    page.pick(2);
    EXPECT_EQ(page.clips(), (QStringList{"B.mov"}));
    // "ZOË" matches Zoe ignoring case and accent. Person 3 merges into her, the list shrinks to
    // two rows, Zoe's stored spelling is kept, and her clips become the union: A and B.
    page.name(QString::fromUtf8("ZOË"));
    EXPECT_EQ(page.rows(), (QStringList{"Person 1", "Zoe"}));
    EXPECT_EQ(page.checked(), 1) << "the check mark moves to the surviving person";
    EXPECT_EQ(page.field(), "Zoe") << "the stored name";
    EXPECT_EQ(page.clips(), (QStringList{"A.mov", "B.mov"}));

    // The bin filter stays when another person is picked.
    auto* bins = child<QComboBox>(*page.view, "binPicker");
    bins->setCurrentIndex(bins->findText("Interviews"));
    // setCurrentIndex does not emit activated, which Qt sends only on user interaction, so the
    // test emits it itself.
    Q_EMIT bins->activated(bins->currentIndex());
    page.settle();
    EXPECT_EQ(page.clips(), (QStringList{"B.mov"}));
    page.pick(0);
    EXPECT_EQ(bins->currentText(), "Interviews");
    // Person 1 is in A and C, and neither is in the interviews bin, so the filtered list is empty.
    EXPECT_TRUE(page.clips().isEmpty());
}

TEST(PeopleView, AFailedSaveKeepsListPickAndField) {
    PeoplePage page;
    page.pick(2);
    // These triggers make every insert, update and delete on shoots abort, so saving the shoot
    // fails whichever statement it uses.
    RawDatabase(page.temp / "Catalog.sqlite")
        .exec("CREATE TRIGGER refuse BEFORE UPDATE ON shoots BEGIN SELECT RAISE(ABORT, 'disk full'); END;"
              "CREATE TRIGGER refuseNew BEFORE INSERT ON shoots BEGIN SELECT RAISE(ABORT, 'disk full'); END;"
              "CREATE TRIGGER refuseGone BEFORE DELETE ON shoots BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
    page.name("Gaffer");
    EXPECT_TRUE(page.model->errorMessage().has_value());
    EXPECT_EQ(page.rows(), (QStringList{"Person 1", "Zoe", "Person 3"}));
    // Nothing moves on failure: the pick stays on row 2, the typed text stays in the field, and
    // the model's person stays unnamed.
    EXPECT_EQ(page.checked(), 2);
    EXPECT_EQ(page.field(), "Gaffer");
    EXPECT_FALSE(page.model->session().people->at(2).name);
}

// Without people the sheet advises what can be done in the state it is in: indexing only when the
// index button can run, and no drive to connect once every clip was looked at.
TEST(PeopleView, IndexButtonNeedsAnUnindexedAnalysedClipAndAnIdleDesk) {
    const QString canIndex = "No face groups yet. Analyze the footage or index existing clips with the source drive connected.";
    struct Case {
        const char* what;
        std::function<void(ShootSession&)> change;
        bool busy;
        bool enabled;
        QString advice;
    };
    const std::vector<Case> cases{
        {"every clip indexed, one without faces", [](ShootSession& s) { s.clips[2].faceTracks = std::vector<FaceTrack>{}; }, false, false,
         "No faces were found in this shoot's clips."},
        {"one never indexed", [](ShootSession& s) { s.clips[2].faceTracks.reset(); }, false, true, canIndex},
        {"never indexed but pending analysis", [](ShootSession& s) {
             s.clips[2].faceTracks.reset();
             s.clips[2].analysisPending = true;
         }, false, false, "No face groups yet. Faces are looked for as the clips waiting for analysis are analysed."},
        {"never indexed, desk busy", [](ShootSession& s) { s.clips[2].faceTracks.reset(); }, true, false,
         QString::fromUtf8("No face groups yet. Index missing clips when \u201CIndexing people\u201D ends.")},
        {"no clips", [](ShootSession& s) { s.clips.clear(); }, false, false, "No face groups yet. This shoot has no clips."},
    };
    PeoplePage page;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh copy of the fixture shoot, so changes do not build up from
        // one case to the next.
        ShootSession s = page.shoot;
        c.change(s);
        page.model->setSession(s);
        page.model->setBackgroundOperation(c.busy ? std::optional<std::string>("Indexing people") : std::nullopt);
        page.settle();
        EXPECT_EQ(child<QPushButton>(*page.view, "indexButton")->isEnabled(), c.enabled);
        // Saving a name is disabled exactly while a background operation runs.
        EXPECT_EQ(child<QPushButton>(*page.view, "saveNameButton")->isEnabled(), !c.busy);
        EXPECT_EQ(child<QLabel>(*page.view, "busyLine")->isVisibleTo(page.view.get()), c.busy);

        // People are dropped only after the button checks, so the advice is read for the same
        // clips and desk state.
        s.people.reset();
        page.model->setSession(s);
        page.settle();
        EXPECT_TRUE(child(*page.view, "noPeople")->isVisibleTo(page.view.get()));
        EXPECT_EQ(child<QLabel>(*page.view, "noPeople")->text(), c.advice);
    }
}

TEST(PeopleView, PortraitsDecodeOnlyFromImages) {
    // A short byte run that is not a whole image is refused, and so is empty input.
    EXPECT_FALSE(people::portraitImage(Bytes{0xFF, 0xD8, 0xFF, 0x00, 0x12, 0x34}));
    EXPECT_FALSE(people::portraitImage(Bytes{}));
    // A real JPEG written here decodes back to its 8×8 size.
    QImage face(8, 8, QImage::Format_RGB32);
    face.fill(Qt::gray);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(face.save(&buffer, "JPEG"));
    const auto image = people::portraitImage(Bytes(jpeg.begin(), jpeg.end()));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(8, 8));
}

TEST(PeopleView, DoneAnswersEscapeAndAShootWithoutPeopleSaysSo) {
    testing::Screen screen;
    auto& model = screen.make();
    // This shoot has one clip and no people, so the sheet opens on its empty state.
    model.setSession(catalogShoot("Day 2", {catalogClip("A.mov")}));
    QWidget window;
    window.show();
    bool closed = false;
    // presentSheet returns the dialog; the callback records that the sheet was closed.
    QDialog* sheet = presentSheet(&window, model, PeopleView::sheet(), [&] { closed = true; });
    screen.settle();
    auto* view = childOf<PeopleView>(*sheet);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(child(*view, "noPeople")->isVisibleTo(view));
    EXPECT_TRUE(child(*view, "indexButton")->isEnabled());
    auto* done = child<QPushButton>(*view, "doneButton");
    // Done carries Escape as its shortcut, and clicking it runs the close callback.
    EXPECT_EQ(done->shortcut(), QKeySequence(Qt::Key_Escape));
    done->click();
    screen.settle();
    EXPECT_TRUE(closed);
}

}  // namespace
}  // namespace orvane::ui
