/*
 * Table test for chooseEntryMode: each argument list, program path first, must yield the expected
 * kind and folder. Options match only whole and case-sensitive, and --self-test anywhere wins.
 * --make-demo takes the very next argument as its folder, whatever it is, and falls back to
 * windowed when nothing follows it.
 */
#include "app/EntryMode.h"

#include <gtest/gtest.h>

namespace orvane::app {
namespace {

TEST(EntryMode, ChoosesTheModeFromWholeCaseSensitiveArguments) {
    struct Case {
        std::vector<std::string> arguments;
        EntryMode expected;
    };
    const std::vector<Case> cases = {
        {{"orvane"}, {EntryKind::windowed, ""}},
        {{"orvane", "--self-test"}, {EntryKind::selfTest, ""}},
        {{"orvane", "--make-demo", "card", "--self-test"}, {EntryKind::selfTest, ""}},
        {{"orvane", "--self-test", "--make-demo", "card"}, {EntryKind::selfTest, ""}},
        {{"orvane", "--self-test=1"}, {EntryKind::windowed, ""}},
        {{"orvane", "--Self-Test"}, {EntryKind::windowed, ""}},
        {{"orvane", "--self-tests"}, {EntryKind::windowed, ""}},
        {{"orvane", "--make-demo", "rel/dir"}, {EntryKind::makeDemo, "rel/dir"}},
        {{"orvane", "--make-demo"}, {EntryKind::windowed, ""}},
        {{"orvane", "--open", "x", "--make-demo"}, {EntryKind::windowed, ""}},
        {{"orvane", "--make-demo", "--make-demo", "b"}, {EntryKind::makeDemo, "--make-demo"}},
        {{"orvane", "--make-demo", "--weird"}, {EntryKind::makeDemo, "--weird"}},
        {{"orvane", "--Make-Demo", "x"}, {EntryKind::windowed, ""}},
        {{"--self-test"}, {EntryKind::windowed, ""}},  // the program path is not an argument
        {{}, {EntryKind::windowed, ""}},
    };
    for (const auto& c : cases) {
        std::string line;
        // Joins the arguments so a failing case prints which list it was.
        for (const auto& a : c.arguments) line += a + " ";
        EXPECT_EQ(chooseEntryMode(c.arguments), c.expected) << line;
    }
}

}  // namespace
}  // namespace orvane::app
