// Dailies of a 60-second 3840 × 2160 25 fps H.264 clip with stereo sound, through a built-in look
// with burnt-in timecode, in both formats, against the ffmpeg command line doing the same steps
// with the same settings (lut3d of the same table, drawtext timecode, scale and pad, the same
// encoders). Runs alternate, ours first, in one run of the program; the source is evicted from the
// page cache before each run.
//
//   DailiesBench [folder] [seconds]
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "BenchSupport.h"
#include "dailies/ProxyWriter.h"
#include "dailies/ViewingLook.h"
#include "platform/fs/FileContents.h"

namespace fs = std::filesystem;
using namespace orvane;

namespace {

// Returns -1 when the step reports failure, so a failed run is never printed as a real time.
double secondsOf(const std::function<bool()>& step) {
    const auto start = std::chrono::steady_clock::now();
    if (!step()) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "orvane-dailies-bench";
    // A value that is not a number gives 0 from atoi, which is raised to 1 second.
    const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 60;
    fs::create_directories(folder);
    // Reads the executable's own path through Linux's /proc, so the looks are found two folders
    // up: a program at build/bench/DailiesBench uses build/Looks.
    const fs::path self = fs::read_symlink("/proc/self/exe");
    ViewingLook::setLooksFolder(self.parent_path().parent_path() / "Looks");
    const std::string lookName = "S-Log3 S-Gamut3.Cine";
    const auto& looks = ViewingLook::bundled();
    if (!looks.contains(lookName)) {
        std::fprintf(stderr, "the built-in looks were not found beside the build\n");
        return 1;
    }

    const fs::path source = folder / ("uhd-" + std::to_string(seconds) + "s.mp4");
    // The source is named by its length and made only when absent, so later runs of the same
    // length reuse it and only the dailies are timed.
    if (!fs::exists(source)) {
        std::printf("making the %d s 3840x2160 source once...\n", seconds);
        if (!bench::run({"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i", "testsrc2=s=3840x2160:r=25", "-f", "lavfi", "-i",
                         "sine=frequency=440:sample_rate=48000", "-t", std::to_string(seconds), "-ac", "2", "-c:v", "libx264",
                         "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "192k", source.string()})) {
            std::fprintf(stderr, "cannot make the source with ffmpeg\n");
            return 1;
        }
    }
    const fs::path cube = folder / "look.cube";
    // The look's table is written out so ffmpeg's lut3d applies the very table the built-in look
    // uses.
    FileSystem::writeAtomically(cube, looks.at(lookName).cubeText());

    // The start timecode and 25 fps match the timecode and rate that drawtext is given below, so
    // both sides burn in the same numbers.
    VideoClip clip;
    clip.fileName = source.filename().string();
    clip.sourceURL = Url::fileURL(source.string());
    clip.fps = 25;
    clip.startTimecode = "01:00:00:00";
    clip.colorProfile = lookName;

    // The same picture steps on the command line: look at source size, label, then fit and pad.
    const double fontSize = std::max(3840.0 / 42.0, 16.0);
    // The font size is 3840 / 42, about 91.4 pixels, never below 16. The look and the label act at
    // source size, then the picture is scaled to fit 1920 × 1080 keeping its shape; a 16:9 source
    // fills the frame and the pad adds nothing.
    const std::string filters = "lut3d=file=" + cube.string() +
                                ":interp=trilinear,"
                                "drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf:timecode='01\\:00\\:00\\:00':"
                                "rate=25:fontsize=" +
                                std::to_string(fontSize) +
                                ":fontcolor=white:box=1:boxcolor=black:x=20:y=h-th-20,"
                                "scale=1920:1080:force_original_aspect_ratio=decrease,pad=1920:1080:(ow-iw)/2:(oh-ih)/2";

    std::printf("dailies of a %d s 3840x2160 25 fps clip, look \"%s\" and burnt-in timecode\n", seconds, lookName.c_str());
    std::printf("%-8s %10s %10s %8s\n", "format", "ours s", "ffmpeg s", "ratio");
    bench::EvictionLog evictions;
    for (const bool proRes : {true, false}) {
        const std::string ext = proRes ? ".mov" : ".mp4";
        const fs::path ours = folder / ("ours" + ext);
        const fs::path theirs = folder / ("ffmpeg" + ext);
        // Old outputs are removed so neither side writes over a file left from an earlier run.
        fs::remove(ours);
        fs::remove(theirs);
        // The source is evicted before each side, so both start from a cold cache; each report is
        // kept and printed at the end.
        evictions.add(bench::evict({source}));
        const double oursTime = secondsOf([&] {
            try {
                ProxyWriter::write(clip, ours, {.proRes = proRes, .stamp = true});
                return true;
            } catch (const std::exception& e) {
                std::fprintf(stderr, "our daily failed: %s\n", e.what());
                return false;
            }
        });
        // The audio map ends in "?", so a source without sound still encodes; map_metadata -1
        // drops the source's metadata from the output.
        std::vector<std::string> args = {"ffmpeg", "-y", "-v", "error", "-i", source.string(), "-map", "0:v:0", "-map", "0:a:0?",
                                         "-map_metadata", "-1", "-vf", filters};
        if (proRes) args.insert(args.end(), {"-c:v", "prores_ks", "-profile:v", "0", "-pix_fmt", "yuv422p10le"});
        else
            args.insert(args.end(), {"-c:v", "libx265", "-preset", "ultrafast", "-b:v", "3500000", "-tag:v", "hvc1", "-x265-params",
                                     "log-level=none", "-pix_fmt", "yuv420p"});
        args.insert(args.end(), {"-c:a", "aac", "-b:a", "128k", "-ac", "2", "-ar", "48000", theirs.string()});
        evictions.add(bench::evict({source}));
        const double theirTime = secondsOf([&] { return bench::run(args); });
        // The ratio is printed as 0 when either side failed, since a -1 time would give a
        // meaningless quotient.
        std::printf("%-8s %10.2f %10.2f %8.2f\n", proRes ? "ProRes" : "HEVC", oursTime, theirTime,
                    (oursTime > 0 && theirTime > 0) ? oursTime / theirTime : 0.0);
        std::fflush(stdout);
    }
    evictions.print("the source");
    std::printf("goal: ratio <= 1.2 for each format\n");
    return 0;
}
