/*
 * Checks how a VideoClip builds its editorial name and notes from its file name, slate and
 * director notes. The name is the file name followed by the non-empty scene, take and roll parts.
 * The notes are the director's notes plus one generated clap note, added only when the slate has a
 * clap time and is not MOS.
 */
#include <gtest/gtest.h>

#include "model/ModelFixtures.h"
#include "model/VideoClip.h"

using namespace orvane;
using orvane::fixtures::minimalClip;

TEST(EditorialName, SlatePartsFollowTheFileName) {
    VideoClip clip = minimalClip("A001C003.MOV");
    EXPECT_EQ(clip.editorialName(), "A001C003.MOV");
    clip.slate = CameraSlate{.scene = "12", .take = "3", .roll = "A001"};
    EXPECT_EQ(clip.editorialName(), "A001C003.MOV \u00B7 Scene 12 \u00B7 Take 3 \u00B7 Roll A001");
    // Only the empty part drops out. Scene and take keep their order and separators.
    clip.slate->roll = "";
    EXPECT_EQ(clip.editorialName(), "A001C003.MOV \u00B7 Scene 12 \u00B7 Take 3");
    clip.slate = CameraSlate{};
    EXPECT_EQ(clip.editorialName(), "A001C003.MOV");
}

TEST(EditorialName, ClapNoteFollowsTheDirectorsNotes) {
    VideoClip clip = minimalClip("C0004.MP4");
    EXPECT_TRUE(clip.editorialNotes().empty());
    const DirectorNote note{.id = Uuid::random(), .second = 1, .text = "Lovely", .circled = true};
    clip.directorNotes = std::vector{note};
    EXPECT_EQ(clip.editorialNotes(), std::vector{note});

    // A MOS slate or one without a confirmed clap adds nothing.
    clip.slate = CameraSlate{.scene = "7", .take = "2", .mos = true};
    EXPECT_EQ(clip.editorialNotes(), std::vector{note});

    // With a clap time, the generated note comes after the director's note, at the clap's second.
    // Its text is the editorial name format with a "Slate clap" prefix.
    clip.slate = CameraSlate{.scene = "7", .take = "2", .clap = 2.0};
    const auto notes = clip.editorialNotes();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0], note);
    EXPECT_EQ(notes[1].second, 2.0);
    EXPECT_EQ(notes[1].text, "Slate clap \u00B7 C0004.MP4 \u00B7 Scene 7 \u00B7 Take 2");
    EXPECT_FALSE(notes[1].circled);
    // Each read makes a fresh identifier for the clap note, and only that differs.
    auto again = clip.editorialNotes()[1];
    EXPECT_NE(again.id, notes[1].id);
    again.id = notes[1].id;
    EXPECT_EQ(again, notes[1]);
}
