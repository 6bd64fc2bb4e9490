// The search tag text the catalog indexes for each clip.
#include <algorithm>

#include <gtest/gtest.h>

#include "catalog/SearchTags.h"

using namespace orvane;

namespace {

// Builds a face track for the given person, with a fresh id and a single time.
FaceTrack trackOf(const Uuid& person) { return FaceTrack{.id = Uuid::random(), .person = person, .printData = {}, .times = {1}}; }

}  // namespace

// The tag text lists names, then scene labels, moment labels and person ids, then expression
// words. Energy 70 and eyes-open 80 add their words, while eye-line stability 50 adds nothing.
TEST(SearchTags, WorkedExample) {
    const Uuid host = Uuid::random();
    VideoClip clip;
    clip.faceTracks = std::vector{trackOf(host)};
    clip.visual.sceneLabels = {"beach", "outdoor"};
    clip.shotMoments = std::vector{ShotMoment{.second = 1, .labels = {"sky"}}};
    clip.visual.faceFrameRatio = 0.5;
    clip.visual.facialEnergyScore = 70;
    clip.visual.eyesOpenScore = 80;
    clip.visual.eyeLineStabilityScore = 50;
    EXPECT_EQ(PeopleBins::tags(clip, {{host, "Host"}}),
              "Host beach outdoor sky " + host.text() + " expressive high facial energy eyes open");
}

// The actor appears twice and one track has no person. Each name appears once, with "Writer"
// before "actor" because upper-case letters sort first. Then come the ids of all three people,
// named or not, in sorted order. The person-less track adds nothing.
TEST(SearchTags, NamesAndIdsOnceEachSortedWithUpperCaseFirst) {
    const Uuid writer = Uuid::random();
    const Uuid actor = Uuid::random();
    const Uuid unnamed = Uuid::random();
    VideoClip clip;
    clip.faceTracks = std::vector{trackOf(actor), trackOf(writer), trackOf(actor), trackOf(unnamed),
                                  FaceTrack{.id = Uuid::random(), .printData = {}, .times = {3}}};
    std::vector<std::string> ids = {writer.text(), actor.text(), unnamed.text()};
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(PeopleBins::tags(clip, {{writer, "Writer"}, {actor, "actor"}}),
              "Writer actor " + ids[0] + " " + ids[1] + " " + ids[2]);
}

TEST(SearchTags, ExpressionWordsOnlyWhenFacesWereSeen) {
    struct Case {
        double ratio, energy, eyesOpen, eyeLine;
        std::string expected;
    };
    // A face ratio of 0 gives no words whatever the scores. At 0.1, scores just under 65, 75 and
    // 75 give only "face", and scores at those values give every expression word. A passing eye
    // line alone adds its words after "face".
    const std::vector<Case> cases = {
        {0, 90, 90, 90, ""},
        {0.1, 64.9, 74.9, 74.9, "face"},
        {0.1, 65, 75, 75, "expressive high facial energy eyes open steady eye line"},
        {0.1, 10, 10, 80, "face steady eye line"},
    };
    for (const auto& c : cases) {
        VideoClip clip;
        clip.visual.faceFrameRatio = c.ratio;
        clip.visual.facialEnergyScore = c.energy;
        clip.visual.eyesOpenScore = c.eyesOpen;
        clip.visual.eyeLineStabilityScore = c.eyeLine;
        EXPECT_EQ(PeopleBins::tags(clip, {}), c.expected) << c.ratio << " " << c.energy;
    }
}
