/*
 * Runs fixed-input trim and disk checks without touching files or real disks. trimChecks feeds
 * identical clean samples at a one-minute clip's sample times into the clean-trim computation,
 * then repeats it with a missing tail and with a spoiled last sample. diskChecks tests the layout
 * rule over four source, primary and backup combinations. It also resolves physical disk
 * identifiers through in-memory disk queries.
 */
#include "analysis/VisualAnalyzerBins.h"
#include "analysis/VisualAnalyzerFrames.h"
#include "model/TimelineSample.h"
#include "offload/MountedVolume.h"
#include "offload/SafeToFormatVerdict.h"
#include "selftest/SelfTestGroups.h"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orvane::selftest {
namespace {

constexpr double kClipSeconds = 60.0;

// Every sample carries the same middling values and differs only in time, so any trim comes from
// what a check changes afterwards.
TimelineSample cleanSample(double second) {
    return {.second = second, .sharpness = 50.0, .luma = 0.5, .highlightClip = 0, .shadowClip = 0, .motion = 0,
            .warmth = 0, .audioRMSdB = -40.0, .audioPeakdB = -20.0, .hasAudioClip = false, .hasSpeech = false,
            .faceCount = 0, .eyeLineScore = 0.5, .facialEnergy = 0.5, .eyesOpenRatio = 1.0};
}

std::pair<double, double> cleanRange(std::span<const TimelineSample> samples) {
    return VisualAnalyzer::computeCleanTrimRange(samples, kClipSeconds, std::nullopt, std::nullopt);
}

}  // namespace

void trimChecks(Reporter& reporter, const std::vector<double>& times) {
    // Requires exactly the 45 requested times and a last time past 59.5 seconds.
    reporter.check("Sampling reaches the tail of a one-minute clip", times.size() == 45 && times.back() > 59.5);

    std::vector<TimelineSample> samples;
    for (const double t : times) samples.push_back(cleanSample(t));
    const auto whole = cleanRange(samples);
    reporter.check("Clean footage retains its full duration", whole.first == 0.0 && whole.second == kClipSeconds);

    // A tail that never decoded: its samples are simply missing.
    const std::size_t decoded = samples.size() < 10 ? 0 : samples.size() - 10;
    // Drops the last ten samples, or all of them when there are fewer than ten, so the unsigned
    // subtraction cannot wrap; the range must still end at 60 seconds.
    const auto untilDecoded = cleanRange(std::span(samples).first(decoded));
    reporter.check("An undecoded tail is preserved", untilDecoded.second == kClipSeconds);

    // A tail that decoded and is unusable; without any sample there is nothing to spoil.
    bool trimmed = false;
    // Guarded because back() on an empty vector is undefined; with no samples the check reports a
    // failure.
    if (!samples.empty()) {
        // Only the final sample is spoiled, so a shorter end shows a single bad observed tail
        // sample is enough to trim.
        samples.back().sharpness = 0.0;
        trimmed = cleanRange(samples).second < kClipSeconds;
    }
    reporter.check("Observed bad tail still trims", trimmed);
}

namespace {

void diskChecks(Reporter& reporter) {
    struct Layout {
        const char *source, *primary, *backup;
        bool safe;
    };
    // Only the first layout, three different disks, is expected safe; each other one repeats a
    // disk between two roles.
    constexpr std::array layouts{Layout{"disk1", "disk2", "disk3", true}, Layout{"disk1", "disk2", "disk2", false},
                                 Layout{"disk1", "disk1", "disk2", false}, Layout{"disk1", "disk2", "disk1", false}};
    bool allAsExpected = true;
    for (const Layout& l : layouts) {
        if (OffloadEngine::checkDiskLayout(l.source, l.primary, l.backup).safe != l.safe) {
            allAsExpected = false;
            // The first mismatch ends the loop, and one wrong layout fails the whole check.
            break;
        }
    }
    reporter.check("Only three known independent physical disks qualify", allAsExpected);

    using Info = MountedVolume::DiskInfo;
    // Answers three identifiers forming the chain container, store, disk2, and nothing for any
    // other.
    const MountedVolume::DiskQuery apfs = [](const std::string& id) -> std::optional<Info> {
        if (id == "container") return Info::object({{"APFSPhysicalStores", Info::array({Info::object({{"APFSPhysicalStore", "store"}})})}});
        if (id == "store") return Info::object({{"ParentWholeDisk", "disk2"}});
        if (id == "disk2") return Info::object({{"Whole", true}, {"VirtualOrPhysical", "Physical"}});
        return std::nullopt;
    };
    // Starting from a volume that names only its container, the resolver must follow the chain
    // down to disk2.
    const auto resolved = MountedVolume::physicalDiskIdentifier(Info::object({{"APFSContainerReference", "container"}}), apfs);
    reporter.check("APFS resolves through its backing store to a physical disk", resolved == "disk2");

    // Every identifier reports a virtual whole disk, so resolution must yield no identifier at
    // all.
    const MountedVolume::DiskQuery virtualDisk = [](const std::string&) -> std::optional<Info> {
        return Info::object({{"Whole", true}, {"VirtualOrPhysical", "Virtual"}});
    };
    const auto image = MountedVolume::physicalDiskIdentifier(Info::object({{"ParentWholeDisk", "image"}}), virtualDisk);
    reporter.check("Virtual whole disks cannot establish independence", !image.has_value());
}

}  // namespace

void trimAndDiskChecks(Reporter& reporter) {
    // Asks for 45 sample times over the 60-second clip, the count trimChecks then requires.
    trimChecks(reporter, VisualAnalyzer::frameSampleTimes(kClipSeconds, 45));
    diskChecks(reporter);
}

}  // namespace orvane::selftest
