// Which clip takes which place in the best-take sequence.

#include <gtest/gtest.h>

#include "export/AssemblyPlan.h"
#include "export/ExportFixtures.h"

using namespace orvane;
using namespace orvane::testing;
using namespace orvane::NLEProjectExporter;

namespace {

// Flattens a plan into one string per slot, "label:hero+alternate+…", so that a single comparison
// checks the slot order, each slot's leader and its stacked alternates together.
std::vector<std::string> heroes(const AssemblyPlan& plan) {
    std::vector<std::string> out;
    for (const auto& slot : plan.slots) {
        std::string s = slot.label + ":" + slot.hero.fileName;
        for (const auto& alt : slot.alternates) s += "+" + alt.fileName;
        out.push_back(s);
    }
    return out;
}

// Each clip gets a fresh random id, so clips stay distinct to the groups even where names or dates
// match; `date` becomes the capture date that orders loose clips within a bin.
VideoClip clip(const std::string& name, ShotBin bin, double date) {
    VideoClip c;
    c.id = Uuid::random();
    c.fileName = name;
    c.bin = bin;
    c.captureDate = Date{date};
    return c;
}

// Expected order: groups in the order listed, then loose clips with Close-Up before Wide and,
// within Wide, the earlier date (9) before the later (10). Drone and member are group members, so
// they never appear as loose slots.
TEST(AssemblyPlan, GroupsThenLooseClipsByBinOrderAndDate) {
    ShootSession shoot;
    VideoClip rejected = clip("rejected", ShotBin::interviews, 1);
    rejected.decision = CullDecision::reject;
    VideoClip member = clip("member", ShotBin::interviews, 2);
    VideoClip wide10 = clip("wide10", ShotBin::wide, 10);
    VideoClip wide9 = clip("wide9", ShotBin::wide, 9);
    VideoClip drone = clip("drone", ShotBin::drone, 1);
    VideoClip closeUp = clip("closeUp", ShotBin::closeUp, 99);
    VideoClip loneGarbage = clip("loneGarbage", ShotBin::garbage, 0);
    VideoClip allBad = clip("allBad", ShotBin::garbage, 0);
    shoot.clips = {rejected, member, wide10, wide9, drone, closeUp, loneGarbage, allBad};
    shoot.takeGroups = {
        TakeGroup{.label = "G1", .clipIDs = {rejected.id, member.id}, .heroClipID = rejected.id},
        TakeGroup{.label = "G2", .clipIDs = {allBad.id}, .heroClipID = allBad.id},
        // A clip listed in two groups is in both slots.
        TakeGroup{.label = "G3", .clipIDs = {member.id, drone.id}, .heroClipID = drone.id},
    };
    // With the reject bin off, the rejected hero cannot lead G1, so member leads with no alternate
    // left. G2 holds only a garbage clip and gets no slot.
    NLEExportOptions keptOnly;
    keptOnly.includeGarbageInRejectBin = false;
    EXPECT_EQ(heroes(buildAssemblyPlan(shoot, keptOnly)),
              (std::vector<std::string>{"G1:member", "G3:drone+member", "Close-Up:closeUp", "Wide:wide9",
                                        "Wide:wide10"}));
    // With garbage, a garbage member can lead its group; a garbage clip outside every group stays out.
    EXPECT_EQ(heroes(buildAssemblyPlan(shoot, NLEExportOptions{})),
              (std::vector<std::string>{"G1:rejected+member", "G2:allBad", "G3:drone+member", "Close-Up:closeUp",
                                        "Wide:wide9", "Wide:wide10"}));
    // Without stacking the members are still used: they do not come back as loose slots.
    NLEExportOptions flat;
    // Flat output keeps every slot's leader but drops all alternates.
    flat.stackAlternatesOnUpperTracks = false;
    EXPECT_EQ(heroes(buildAssemblyPlan(shoot, flat)),
              (std::vector<std::string>{"G1:rejected", "G2:allBad", "G3:drone", "Close-Up:closeUp", "Wide:wide9",
                                        "Wide:wide10"}));
}

// Every third date is NaN, and the others fall from 39 to 1, so the sort has real reordering to
// do; all 40 clips must still come out as slots.
TEST(AssemblyPlan, DatesThatAreNotNumbersKeepTheOrderSound) {
    ShootSession shoot;
    for (int i = 0; i < 40; ++i)
        shoot.clips.push_back(clip("c" + std::to_string(i), ShotBin::wide,
                                   i % 3 == 0 ? std::numeric_limits<double>::quiet_NaN() : 40 - i));
    EXPECT_EQ(buildAssemblyPlan(shoot, NLEExportOptions{}).slots.size(), 40u);
}

}  // namespace
