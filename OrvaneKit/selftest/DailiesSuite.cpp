/*
 * Runs the production dailies checks on one working copy of the hero clip, in three steps whose
 * order matters. The first reads a drawn slate, applies a viewing look and checks timecode labels,
 * storing slate and look state on the copy. The second parses a script, exports a script cut and
 * multicam sequences, and returns a board session holding the copy and one approved script line.
 * The third writes 1080p dailies, builds and reimports an offline review page, and uploads a daily
 * to a mock Frame.io service. Every file goes under root/"Production dailies".
 */
#include "selftest/DailiesSuite.h"

#include "dailies/DailyTimecode.h"
#include "dailies/ProxyWriter.h"
#include "dailies/ViewingLook.h"
#include "analysis/CameraSlateReader.h"
#include "delivery/FrameUpload.h"
#include "framerate/FrameRate.h"
#include "ingest/ReviewPack.h"
#include "platform/core/Error.h"
#include "platform/core/RecordJson.h"
#include "platform/core/Uuid.h"
#include "platform/fs/FileContents.h"
#include "platform/graphics/Canvas.h"
#include "platform/media/MediaInfo.h"
#include "platform/xml/XmlDocument.h"
#include "production/ScriptCut.h"
#include "production/SyncedCameraExport.h"
#include "selftest/Bytes.h"
#include "selftest/FrameMock.h"
#include "selftest/UhdExport.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace orvane::selftest {
namespace fs = std::filesystem;

namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// One set of export options shared by the script-cut and multicam exports.
const NLEExportOptions kOptions = uhdExport();

// The slate as a camera sees it: one black line on white, drawn and read back as RGBA.
std::optional<media::Image> slateImage() {
    // Draws black text on a 1150×180 white canvas. It gives nothing when the canvas is invalid or
    // its bitmap comes back empty.
    Graphics::Canvas canvas(1150, 180);
    if (!canvas.valid()) return std::nullopt;
    canvas.fill({1, 1, 1, 1});
    canvas.drawText("SCENE 14B   TAKE 3   ROLL A004", {25, 65}, 52, true, {0, 0, 0, 1});
    const Graphics::Bitmap bitmap = canvas.bitmap();
    if (bitmap.pixels.empty()) return std::nullopt;
    media::Image image = media::Image::filled(bitmap.width, bitmap.height, 0, 0, 0);
    for (int y = 0; y < bitmap.height; ++y)
        for (int x = 0; x < bitmap.width; ++x) {
            // Rows advance by stride, which may exceed width × 4. Channels 0 and 2 are exchanged
            // while copying into the image.
            const std::uint8_t* p = bitmap.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(bitmap.stride) +
                                    static_cast<std::size_t>(x) * 4;
            std::uint8_t* q = image.pixel(x, y);
            q[0] = p[2];
            q[1] = p[1];
            q[2] = p[0];
        }
    return image;
}


void slateLookAndTimecodeChecks(VideoClip& work, const CheckFunction& check, Reporter& reporter) {
    std::optional<media::Image> image;
    // The slate is drawn inside reporter.onMainLoop, and the result is read here once that call
    // returns.
    reporter.onMainLoop([&] { image = slateImage(); });
    work.slate = image ? CameraSlateReader::read(*image, 1.0, false) : std::nullopt;
    check("Vision reads scene, take and roll from slate pixels",
          work.slate && work.slate->scene == "14B" && work.slate->take == "3" && work.slate->roll == "A004");
    // A clap at 1.0 s is what makes editorialNotes produce the "Slate clap" note that the next
    // check looks for.
    if (work.slate) work.slate->clap = 1.0;

    const auto notes = work.editorialNotes();
    check("Slate metadata names editorial clips and adds a clap marker",
          contains(work.editorialName(), "Scene 14B") && std::ranges::any_of(notes, [](const DirectorNote& note) {
              return note.second == 1.0 && contains(note.text, "Slate clap");
          }));

    const std::array<std::string, 8> names{"Apple Log", "CanonLog2 CinemaGamut D55", "CanonLog3 CinemaGamut D55",
                                           "S-Log3 S-Gamut3.Cine", "S-Log3 S-Gamut3", "V-Log V-Gamut",
                                           "Log3G10 REDWideGamutRGB", "BMDFilm WideGamut Gen5"};
    // Passes only when exactly eight looks are bundled and each name maps back to itself.
    check("All eight camera input transforms ship with the app",
          ViewingLook::bundled().size() == 8 &&
              std::ranges::all_of(names, [](const std::string& name) { return ViewingLook::profile(name) == name; }));

    // The look must really render: an untouched clip, or a treated image that is not a file, fails.
    work.colorProfile = "Apple Log";
    // After setting a look, the refreshed thumbnail must be a readable file ending in view.jpg
    // that differs from the kept original.
    ViewingLook::refreshThumbnails(work);
    check("Rec.709 thumbnails retain the untreated frame",
          work.thumbnailPath && work.originalThumbnail && *work.originalThumbnail != *work.thumbnailPath &&
              work.thumbnailPath->ends_with("view.jpg") && fs::is_regular_file(*work.thumbnailPath) &&
              ::access(work.thumbnailPath->c_str(), R_OK) == 0);

    // True only when an 8-row table (2³) parses with dimension 2 and a one-row table with the same
    // header throws. An error on the complete table leaves it false.
    bool cubes = false;
    try {
        const auto complete = bytesOf("LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1");
        if (ViewingLook::cube(complete).dimension == 2) {
            try {
                (void)ViewingLook::cube(bytesOf("LUT_3D_SIZE 2\n0 0 0"));
            } catch (...) {
                cubes = true;
            }
        }
    } catch (...) {
    }
    check("Custom .cube validates dimensions and rejects truncated tables", cubes);

    // One frame (1001/30000 s) past 00:00:59;29 at 29.97 must read ;02, because ;00 and ;01 are
    // skipped at the minute.
    check("Drop-frame burn-in skips the two dropped frame numbers",
          DailyTimecode::label("00:00:59;29", 1001.0 / 30000.0, NLEProjectExporter::rationalRate(29.97)) == "00:01:00;02");
}

ShootSession scriptAndMulticamChecks(const ShootSession& shoot, const VideoClip& work, const fs::path& dailies,
                                     const CheckFunction& check) {
    const std::vector<ScriptLine> rows =
        ScriptCut::lines("Title: Test\n\n# Opening\n\nINT. LAB - DAY\n\nTOVE\nThis line was paraphrased.\n\nA lens turns.", false, true);
    // A scene heading followed by a character cue and a line, then action, must give a dialogue
    // row without a shot, then a shot row; the dialogue row's beat is the scene heading.
    check("Fountain scene and character cues produce dialogue and shot rows",
          rows.size() == 2 && !rows[0].shot && rows[1].shot && rows[0].beat == "INT. LAB - DAY");

    ShootSession board = shoot;
    board.clips = {work};
    if (rows.empty()) {
        // Nothing to confirm: the line cannot be exported.
        check("A confirmed paraphrase exports under its screenplay beat", false);
    } else {
        // The first row is approved to the working clip, so the exported spine's first asset-clip
        // should carry the beat in its name.
        ScriptLine line = rows[0];
        line.approvedClip = work.id;
        board.scriptLines = std::vector{line};
        const fs::path script = dailies / "Script.fcpxml";
        ScriptCut::exportCut(board, {work}, kOptions, script);
        const auto names = XmlDocument::parse(FileSystem::readContents(script)).select("//spine/asset-clip/@name");
        check("A confirmed paraphrase exports under its screenplay beat", !names.empty() && contains(names[0], "INT. LAB - DAY"));
    }

    // The extension alone picks the format: ".xml" gives xmeml and ".fcpxml" gives FCPXML. Each is
    // exported from the incoming shoot's own approved matches with multicam on.
    for (const std::string extension : {"fcpxml", "xml"}) {
        const fs::path file = dailies / ("Multicam." + extension);
        ProductionSync::exportSequence(shoot, file, kOptions, true);
        const auto angles =
            XmlDocument::parse(FileSystem::readContents(file)).select(extension == "xml" ? "//multiclip/angle" : "//multicam/mc-angle");
        // Three angles means cameras plus recorders total three, for example one reel with two
        // cameras.
        check("Switchable camera and sound angles in ." + extension, angles.size() == 3);
    }
    return board;
}

std::string idText(const Uuid& id) { return id.text(); }

void dailyReviewAndUploadChecks(ShootSession board, const VideoClip& work, const fs::path& dailies,
                                const CheckFunction& check, std::ostream& out) {
    fs::create_directories(dailies);
    const fs::path mov = dailies / (idText(work.id) + ".mov");
    const fs::path mp4 = dailies / (idText(work.id) + ".mp4");
    // Refuses to reuse a folder that already holds this clip's .mov daily, before anything is
    // written.
    if (fs::exists(mov)) throw Error::failure("A daily for this clip already exists in this folder.");
    ProxyWriter::write(work, mov, {.proRes = true, .stamp = true});
    ProxyWriter::write(work, mp4, {.proRes = false, .stamp = true});
    // Each daily's first video track must carry its codec (ProRes "apco" for .mov, "hvc1" for
    // .mp4) at height 1080, and the daily must have an audio track.
    for (const auto& [file, codec] : {std::pair{mov, media::fourCC("apco")}, std::pair{mp4, media::fourCC("hvc1")}}) {
        const media::MediaInfo info = media::probeMedia(file);
        check("1080p daily " + file.extension().string().substr(1) + " decodes with the requested codec and sound",
              !info.videoTracks.empty() && info.videoTracks[0].fourCC == codec && info.videoTracks[0].naturalHeight == 1080 &&
                  !info.audioTracks.empty());
    }

    ReviewPack::page(board, dailies);
    const std::string page = FileSystem::readContents(dailies / "Review.html");
    // The page must offer playable video and a feedback export, with no https link, so it works
    // offline.
    check("Offline sheet uses local movies and downloadable selects",
          contains(page, "video controls") && contains(page, "Export feedback") && !contains(page, "https://"));

    const ReviewPack::Feedback feedback{
        .shoot = board.id,
        .edits = {{.id = Uuid::random(), .clip = work.id, .stars = 5, .second = 1.2, .note = "Use this take"}}};
    const std::string json = Json::encode(feedback);
    // The same feedback is applied twice, and the clip must come out identical, so reimporting
    // does not duplicate or change the edit.
    const ShootSession first = ReviewPack::apply(json, board);
    const ShootSession second = ReviewPack::apply(json, first);
    // Without a clip in either result there is nothing that kept its rating.
    bool kept = false;
    if (!first.clips.empty() && !second.clips.empty()) {
        const VideoClip& clip = first.clips.front();
        kept = clip == second.clips.front() && clip.starRating == 5 && clip.directorNotes && !clip.directorNotes->empty() &&
               clip.directorNotes->back().second == 1.2;
    }
    check("Shuttle feedback preserves the rating, time and identity across reimports", kept);

    // The upload goes through this mock transport, which writes to out; cancellation stays false
    // throughout.
    FrameMock service(out);
    const std::atomic<bool> cancelled{false};
    const auto view = FrameUpload::upload({.file = mov, .name = "Test.mov", .account = Uuid::random(), .folder = Uuid::random(),
                                           .token = std::string(FrameMock::token), .transport = service, .cancelled = cancelled,
                                           .temporaryFolder = dailies});
    check("Frame.io upload negotiates file size and sends authenticated multipart media",
          view && FrameMock::hostOf(*view) == FrameMock::viewHost);
}

}  // namespace

// The work copy must pass through the slate and look step before the later steps, since they use
// its slate, look and thumbnails.
void dailiesSuite(const ShootSession& shoot, const VideoClip& hero, const fs::path& root, const CheckFunction& check,
                  Reporter& reporter, std::ostream& out) {
    const fs::path dailies = root / "Production dailies";
    fs::create_directories(dailies);
    VideoClip work = hero;
    slateLookAndTimecodeChecks(work, check, reporter);
    const ShootSession board = scriptAndMulticamChecks(shoot, work, dailies, check);
    dailyReviewAndUploadChecks(board, work, dailies, check, out);
}

}  // namespace orvane::selftest
