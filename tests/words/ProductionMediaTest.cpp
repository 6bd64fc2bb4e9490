/*
 * Tests for the description-word helpers: the stop-word list, `phrase`, which finds the time range
 * where a line is spoken in a clip's transcript, and `match`, which scores a query against the
 * labels a clip shows. The builders `word`, `spoken` and `pictured` make minimal clips for each
 * case. The WordNet cases open the real database and check its distances next to the scores they
 * produce.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "words/ProductionMedia.h"

using namespace orvane;
using namespace orvane::ProductionMedia;

namespace {

TEST(Words, StopWordsOfDescriptions) {
    // The stop list holds 27 words, and "looks" must be one of them.
    EXPECT_EQ(stop().size(), 27u);
    EXPECT_TRUE(stop().contains("looks"));
}

// Each word lasts 0.4 s unless a duration is given, so a match that ends on a word ends at its
// start plus 0.4 (1.5 + 0.4 = 1.9 in the "simple" case).
TranscriptWord word(const char* text, double start, double duration = 0.4) { return TranscriptWord{Uuid{}, text, start, duration, 0.9, false}; }

VideoClip spoken(std::vector<TranscriptWord> transcript, double duration, std::vector<double> crew = {}) {
    VideoClip clip;
    clip.duration = duration;
    clip.audio.words = std::move(transcript);
    // Each time in `crew` becomes one crew comment at that second.
    for (const double t : crew) clip.audio.crewComments.push_back(CrewComment{Uuid{}, t, "cut", CrewReactionSentiment::direction, 0});
    return clip;
}

// A range runs from the first matched word's start to the last one's end: "Hello," at 1.0 and
// "world!" ending at 1.9 give {1.0, 1.9}. A crew remark at 0.5, where "world" starts, gives no
// range, while one at 0.6 leaves {0.0, 0.9}. An end of 9.8 + 1.0 is clipped to the clip's 10 s,
// and the words at 12.0 and -1.0 lie outside the clip and are passed over.
TEST(Phrase, FirstSpokenPlaceBeforeTheCrew) {
    using Range = std::optional<std::pair<double, double>>;
    const struct {
        const char* name;
        const char* line;
        VideoClip clip;
        Range expected;
    } cases[] = {
        {"simple", "hello world", spoken({word("Hello,", 1.0), word("world!", 1.5)}, 10), Range{{1.0, 1.9}}},
        {"crew remark at the second word", "hello world", spoken({word("hello", 0.0), word("world", 0.5)}, 10, {0.5}),
         std::nullopt},
        {"crew remark after", "hello world", spoken({word("hello", 0.0), word("world", 0.5)}, 10, {0.6}), Range{{0.0, 0.9}}},
        {"hyphenated transcript word", "New York", spoken({word("in", 2.0), word("New-York", 2.5, 0.6)}, 10), Range{{2.5, 3.1}}},
        {"punctuation only", "?!", spoken({word("hello", 0.0)}, 10), std::nullopt},
        {"longer than the transcript", "one two three", spoken({word("one", 0), word("two", 1)}, 10), std::nullopt},
        {"first match past the end, second taken", "again",
         spoken({word("again", 12.0), word("Again", 3.0)}, 10), Range{{3.0, 3.4}}},
        {"negative start passed over", "go", spoken({word("go", -1.0), word("go", 4.0)}, 10), Range{{4.0, 4.4}}},
        {"end clipped to the clip", "last", spoken({word("last", 9.8, 1.0)}, 10), Range{{9.8, 10.0}}},
        {"accents and case", "CAFÉ", spoken({word("cafe", 5.0)}, 10), Range{{5.0, 5.4}}},
    };
    // SCOPED_TRACE names the failing case in the test output, since all the cases share one loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Range got = phrase(c.line, c.clip);
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_NEAR(got->first, c.expected->first, 1e-12);
            EXPECT_NEAR(got->second, c.expected->second, 1e-12);
        }
    }
}

VideoClip pictured(std::vector<ShotMoment> moments) {
    VideoClip clip;
    clip.fileName = "K7.mov";
    clip.cameraLabel = "Unit K";
    clip.bin = ShotBin::bRoll;
    clip.shotMoments = std::move(moments);
    return clip;
}

// The stop words drop out of "show me the lake", and the "lake" left over is expected to score
// 0.85 against the label "water". An exact label word scores 1.0, and a query of only stop words,
// or with no word related to a label, gives no hit.
TEST(Match, ScoresLabelsEquivalentsAndNeighbours) {
    const WordNet* none = nullptr;
    const auto score = [&](const char* text, const VideoClip& clip, const WordNet* net) -> std::optional<double> {
        const auto hit = match(text, clip, net);
        if (!hit) return std::nullopt;
        return hit->second;
    };
    const VideoClip water = pictured({{1.0, {"water"}}});
    EXPECT_NEAR(*score("show me the lake", water, none), 0.85, 1e-12);
    EXPECT_NEAR(*score("drone over ocean", pictured({{2.0, {"aerial", "water"}}}), none), 0.85, 1e-12);
    EXPECT_NEAR(*score("water", water, none), 1.0, 1e-12);
    EXPECT_FALSE(score("show me the", water, none));  // stop words only
    EXPECT_FALSE(score("mountain", water, none));
    // The bin, camera label and file name count as words seen.
    EXPECT_NEAR(*score("broll unit", water, none), 0.5, 1e-12);

    // Two moments scoring alike: the earlier one; a later strictly better one replaces it.
    const auto tie = match("water", pictured({{1.0, {"water"}}, {5.0, {"water"}}}), none);
    ASSERT_TRUE(tie);
    // `first.second` is the moment's time, so 1.0 means the earlier of the two equal moments was
    // kept.
    EXPECT_EQ(tie->first.second, 1.0);
    const auto better = match("lake boat", pictured({{1.0, {"water"}}, {5.0, {"lake", "boat"}}}), none);
    ASSERT_TRUE(better);
    EXPECT_EQ(better->first.second, 5.0);

    // Exactly 0.48: twelve of twenty-five query words seen.
    std::string query, labels;
    for (int i = 0; i < 25; ++i) query += "w" + std::to_string(i) + " ";
    std::vector<std::string> seen;
    for (int i = 0; i < 12; ++i) seen.push_back("w" + std::to_string(i));
    // Twelve of twenty-five words seen gives exactly 12 / 25 = 0.48 and still counts. The eleven
    // left after pop_back give 0.44, which the test expects to give no hit.
    EXPECT_EQ(score(query.c_str(), pictured({{0, seen}}), none), 0.48);
    seen.pop_back();
    EXPECT_FALSE(score(query.c_str(), pictured({{0, seen}}), none));

    // Without moments: once, at the clean-in point, against the scene labels.
    VideoClip plain = pictured({});
    // `pictured({})` leaves an empty list of moments, and reset() makes the list absent. Only the
    // absent list sends `match` to the clean-in point and the scene labels. "sunset" then finds
    // "Golden Sunset".
    plain.shotMoments.reset();
    plain.cleanIn = 3.5;
    plain.visual.sceneLabels = {"Golden Sunset"};
    const auto atCleanIn = match("sunset", plain, none);
    ASSERT_TRUE(atCleanIn);
    EXPECT_EQ(atCleanIn->first.second, 3.5);
    EXPECT_EQ(atCleanIn->first.labels, std::vector<std::string>{"Golden Sunset"});
}

// WordNet neighbours score 0.65, lower than the 0.85 of the equivalents in the test above. Without
// a WordNet, "sofa" finds nothing against "couch".
TEST(Match, WordNetNeighboursScoreWhereTheGroupsAreSilent) {
    const std::unique_ptr<WordNet> net = WordNet::open();
    ASSERT_TRUE(net) << "wordnet-base is a build dependency";
    const VideoClip couch = pictured({{1.0, {"couch"}}});
    const VideoClip dog = pictured({{1.0, {"dog"}}});
    ASSERT_TRUE(match("sofa", couch, net.get()));
    EXPECT_NEAR(match("sofa", couch, net.get())->second, 0.65, 1e-12);
    EXPECT_NEAR(match("puppies", dog, net.get())->second, 0.65, 1e-12);  // a hyponym, after its plural
    EXPECT_FALSE(match("sofa", couch, nullptr));
    EXPECT_FALSE(match("tree", couch, net.get()));
    EXPECT_FALSE(match("qzxvt", couch, net.get()));  // a word WordNet does not know
    EXPECT_NE(embedding(), nullptr);
}

// The distances expected: 0 for the same word, 0.25 for synonyms, 0.4 for a hyponym in either
// order and 1.0 for unrelated words. A word WordNet does not know gives nullopt, and a missing
// database path makes open() return null.
TEST(WordNetNeighbourhood, DistancesLikeAnEmbedding) {
    const std::unique_ptr<WordNet> net = WordNet::open();
    ASSERT_TRUE(net);
    EXPECT_TRUE(net->knows("turns"));
    EXPECT_TRUE(net->knows("geese"));
    EXPECT_FALSE(net->knows("qzxvt"));
    EXPECT_EQ(net->distance("lake", "lake"), 0.0);
    EXPECT_EQ(net->distance("sofa", "couch"), 0.25);
    EXPECT_EQ(net->distance("puppy", "dog"), 0.4);
    EXPECT_EQ(net->distance("dog", "puppy"), 0.4);
    EXPECT_EQ(net->distance("sofa", "volcano"), 1.0);
    EXPECT_EQ(net->distance("sofa", "qzxvt"), std::nullopt);
    EXPECT_EQ(WordNet::open("/nonexistent/wordnet"), nullptr);
}

}  // namespace
