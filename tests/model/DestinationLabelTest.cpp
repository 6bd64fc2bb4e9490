#include <gtest/gtest.h>

#include "model/DestinationLabel.h"

namespace orvane {
namespace {

TEST(DestinationLabel, TheFolderAndAVolumeNameItDoesNotShow) {
    const struct {
        std::optional<std::string> name, folder;
        const char* shown;
    } cases[] = {
        // The system volume without a label is named "/": the folder alone.
        {"/", "/home/dit/Shoots/Day_1", "/home/dit/Shoots/Day_1"},
        // A labelled drive mounted under another name.
        {"RAID", "/media/dit/3f2a-11/Day_1", "/media/dit/3f2a-11/Day_1 (RAID)"},
        // Mounted under its own name, or the folder's own name when no volume was found.
        {"SSD_B", "/media/dit/SSD_B/Day_1", "/media/dit/SSD_B/Day_1"},
        {"Day_1", "/mnt/x/Day_1/", "/mnt/x/Day_1/"},
        // Older shoots kept no folder: the stored name, else the fallback.
        {"Shuttle", std::nullopt, "Shuttle"},
        {std::nullopt, std::nullopt, "None"},
        {std::nullopt, "/media/dit/B/Day_1", "/media/dit/B/Day_1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(destinationLabel(c.name, c.folder, "None"), c.shown);
    }
}

}  // namespace
}  // namespace orvane
