// The fixture movie writers against a media layer with one fault put in at a time: each failure
// ends in the writer's own sentence (or the media layer's error where it has one), a stall ends at
// the deadline, and no thread of the writer outlives the call.

#include "platform/core/Url.h"
#include "platform/media/FrameMovieWriter.h"
#include "platform/media/MovieWriter.h"
#include "platform/media/StreamCopy.h"
#include "selftest/FixtureMovies.h"
#include "selftest/PortraitMovie.h"
#include "selftest/ScratchMovie.h"
#include "selftest/TimedMovie.h"
#include "support/TempFolder.h"
#include "support/ThrownError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <span>
#include <optional>
#include <string>
#include <vector>

namespace orvane::selftest {
namespace {
using orvane::testing::TempFolder;
using orvane::testing::thrownError;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::size_t threadCount() {
    // Each entry under /proc/self/task is one thread of this process, so the count measures
    // threads alive at the moment of the call.
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator()));
}

// What the folder holds besides the given names: a failed writer leaves neither movie nor staging file.
std::vector<std::string> leftIn(const fs::path& folder, const std::vector<std::string>& inputs) {
    // Keeps every entry whose file name is not in inputs. The tests compare the result with an
    // empty vector, so the listing order does not matter.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (std::find(inputs.begin(), inputs.end(), entry.path().filename().string()) == inputs.end())
            names.push_back(entry.path().filename().string());
    return names;
}

// One shared error. Sentences equal to its message show that the writer passed the media layer's
// error through unchanged.
const Error kWriterError("Orvane.Media", 3, "Cannot write the movie (muxer): No space left on device.");

// ---- The frame writer of the gate and portrait movies ----

enum class FrameFault { none, create, start, neverReady, leavesWriting, noBuffer, append, finish };

// The real writer with one fault put in; `withError` makes the faulty step report the writer's error.
class FaultyFrameWriter final : public media::FrameMovieWriter {
public:
    // Wraps the real writer from makeFrameMovieWriter and delegates every step except the faulty
    // one. A faulted step sets a latch that status and error report from then on.
    FaultyFrameWriter(std::unique_ptr<media::FrameMovieWriter> inner, FrameFault fault, bool withError)
        : inner_(std::move(inner)), fault_(fault), withError_(withError) {}

    bool startWriting() override {
        if (fault_ == FrameFault::start) return faulted();
        return inner_->startWriting();
    }
    // Once the latch is set, the status reads failed even though the inner writer is still
    // writing.
    media::WriterStatus status() const override { return faulted_ ? media::WriterStatus::failed : inner_->status(); }
    std::optional<Error> error() const override {
        if (faulted_ && withError_) return kWriterError;
        return inner_->error();
    }
    // neverReady never sets the latch, so the status stays the inner one and only the stall
    // deadline can end the wait. leavesWriting sets the latch on the first poll, so the status
    // turns failed at once.
    bool readyForMoreMediaData() const override {
        if (fault_ == FrameFault::neverReady) return false;
        if (fault_ == FrameFault::leavesWriting) return faulted();
        return inner_->readyForMoreMediaData();
    }
    std::optional<media::Image> pixelBuffer() override {
        // noBuffer does not set the latch, so status and error stay the inner writer's. That is
        // why this case expects the writers' own sentences even with withError set.
        if (fault_ == FrameFault::noBuffer) return std::nullopt;
        return inner_->pixelBuffer();
    }
    bool append(media::Image frame, std::int64_t time) override {
        if (fault_ == FrameFault::append) return faulted();
        return inner_->append(std::move(frame), time);
    }
    // A finish that fails never lets the real writer complete its file.
    void markAsFinished() override {
        // With the finish fault the real writer is never marked finished.
        if (fault_ != FrameFault::finish) inner_->markAsFinished();
    }
    void finishWriting() override {
        if (fault_ != FrameFault::finish) return inner_->finishWriting();
        // Cancelling the inner writer keeps a partial file out of the folder, and the latch then
        // makes the status failed.
        inner_->cancelWriting();
        faulted();
    }
    void cancelWriting() override { inner_->cancelWriting(); }

private:
    // The function is const so that readyForMoreMediaData can call it, which is why faulted_ is
    // mutable.
    bool faulted() const {
        faulted_ = true;
        return false;
    }
    std::unique_ptr<media::FrameMovieWriter> inner_;
    FrameFault fault_;
    bool withError_;
    mutable bool faulted_ = false;
};

// Gives the fixture writers a factory that wraps every writer it makes. The create fault throws
// before any writer or file exists.
FrameWriting faulty(FrameFault fault, bool withError) {
    return {.makeWriter =
                [fault, withError](const fs::path& path, const media::FrameMovieSettings& settings) -> std::unique_ptr<media::FrameMovieWriter> {
                    if (fault == FrameFault::create) throw kWriterError;
                    return std::make_unique<FaultyFrameWriter>(media::makeFrameMovieWriter(path, settings), fault, withError);
                },
            // Only a stall waits for the deadline; elsewhere a loaded machine must not pass for one.
            .stallDeadline = fault == FrameFault::neverReady || fault == FrameFault::leavesWriting ? 40ms : 10s};
}

TEST(FixtureWriterFaults, GateAndPortraitMoviesSayWhichStepFailed) {
    const struct {
        FrameFault fault;
        bool withError;
        std::string gate;
        std::string portrait;
    } cases[] = {
        {FrameFault::create, true, kWriterError.message(), kWriterError.message()},
        {FrameFault::start, false, "Cannot encode gate fixture.", "Cannot write portrait movie."},
        {FrameFault::start, true, kWriterError.message(), kWriterError.message()},
        {FrameFault::neverReady, false, "Gate fixture encoder stalled.", "Portrait encoder stalled."},
        // The gate gives up as soon as the writer stops; the portrait waits for its deadline.
        {FrameFault::leavesWriting, false, "Gate fixture encoder stalled.", "Portrait encoder stalled."},
        {FrameFault::leavesWriting, true, kWriterError.message(), "Portrait encoder stalled."},
        {FrameFault::noBuffer, true, "Cannot allocate gate fixture frame.", "Missing portrait frame."},
        {FrameFault::append, false, "Could not append fixture frame.", "Portrait frame rejected."},
        {FrameFault::append, true, kWriterError.message(), kWriterError.message()},
        {FrameFault::finish, false, "Gate fixture incomplete.", "Portrait movie did not finish."},
        {FrameFault::finish, true, kWriterError.message(), kWriterError.message()},
    };
    // One folder serves every case, so any movie or staging file left by one case would fail the
    // leftIn check.
    const TempFolder temp;
    // The baseline is taken before any writer runs. Every later count must return to it.
    const std::size_t threads = threadCount();
    vision::RgbImage portrait;
    portrait.width = 8;
    portrait.height = 8;
    // An 8 by 8 image with three bytes per pixel, each set to 200.
    portrait.pixels.assign(8 * 8 * 3, 200);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gate);
        EXPECT_EQ(thrownError([&] { gateMovie(temp / "Gate faults.mov", true, faulty(c.fault, c.withError)); }).message(), c.gate);
        EXPECT_EQ(thrownError([&] { writePortraitMovie(portrait, temp / "Interview.mov", faulty(c.fault, c.withError)); }).message(),
                  c.portrait);
        EXPECT_EQ(threadCount(), threads) << "an encoder thread outlived the writer";
        // With no inputs to exempt, the folder must be empty after both writers fail.
        EXPECT_EQ(leftIn(temp.path(), {}), std::vector<std::string>{});
    }
    // Without a fault the same writers finish.
    gateMovie(temp / "Gate faults.mov", true, faulty(FrameFault::none, false));
    writePortraitMovie(portrait, temp / "Interview.mov", faulty(FrameFault::none, false));
    EXPECT_EQ(media::videoSamples(temp / "Gate faults.mov").size(), 119u);
    EXPECT_EQ(media::videoSamples(temp / "Interview.mov").size(), 3u);
    EXPECT_EQ(threadCount(), threads);
}

// ---- The timed movie writer ----

enum class TimedFault {
    none, noTrack, noFormat, reader, writer, timecodeFormat, writerStart, readerStart, block, copy, sample, timecodeRefused,
    duration, neverReady, leavesWriting, picture, finish, finishWithError
};

// Wraps the real timecoded writer. Refusing steps use &&, so the inner writer never receives what
// was refused, and finished_ is the only state the wrapper adds.
class FaultyTimedWriter final : public media::TimecodedMovieWriter {
public:
    FaultyTimedWriter(std::unique_ptr<media::TimecodedMovieWriter> inner, TimedFault fault) : inner_(std::move(inner)), fault_(fault) {}
    void addTimecodeInput(const media::TimecodeFormat& format) override { inner_->addTimecodeInput(format); }
    // A writerStart fault short-circuits, so the inner writer is never started.
    bool startWriting() override { return fault_ != TimedFault::writerStart && inner_->startWriting(); }
    media::WriterStatus status() const override {
        // leavesWriting reports failed from the first query on, even before writing starts.
        if (fault_ == TimedFault::leavesWriting || finished_) return media::WriterStatus::failed;
        return inner_->status();
    }
    std::optional<Error> error() const override {
        // The plain finish fault falls through to the inner error, which leads to "Timed fixture
        // incomplete.". finishWithError supplies the shared error instead.
        if (finished_ && fault_ == TimedFault::finishWithError) return kWriterError;
        return inner_->error();
    }
    bool appendTimecode(const media::TimecodeTrackSample& sample) override {
        return fault_ != TimedFault::timecodeRefused && inner_->appendTimecode(sample);
    }
    bool videoReadyForMoreMediaData() const override {
        return fault_ != TimedFault::neverReady && fault_ != TimedFault::leavesWriting && inner_->videoReadyForMoreMediaData();
    }
    bool appendVideo(const media::Sample& sample) override { return fault_ != TimedFault::picture && inner_->appendVideo(sample); }
    void finishWriting() override {
        // Cancels the real writer so no file stays behind, then marks the finish as failed.
        if (fault_ != TimedFault::finish && fault_ != TimedFault::finishWithError) return inner_->finishWriting();
        inner_->cancelWriting();
        finished_ = true;
    }
    void cancelWriting() override { inner_->cancelWriting(); }

private:
    std::unique_ptr<media::TimecodedMovieWriter> inner_;
    TimedFault fault_;
    bool finished_ = false;
};

// startReading always fails, while nextSample and cancelReading still reach the real reader, so
// cleanup works on a genuine reader.
class FaultyReader final : public media::SampleReader {
public:
    explicit FaultyReader(std::unique_ptr<media::SampleReader> inner) : inner_(std::move(inner)) {}
    bool startReading() override { return false; }
    std::optional<media::Sample> nextSample() override { return inner_->nextSample(); }
    void cancelReading() override { inner_->cancelReading(); }

private:
    std::unique_ptr<media::SampleReader> inner_;
};

// Overrides each step the timed writer asks of its media layer. Every override calls the base
// behaviour unless its own fault is chosen, so each instance breaks exactly one step.
class FaultyTimedMedia final : public production::TimedMovieMedia {
public:
    explicit FaultyTimedMedia(TimedFault fault) : fault_(fault) {}
    std::size_t videoTrackCount(const media::PictureAsset& picture) override {
        return fault_ == TimedFault::noTrack ? 0 : TimedMovieMedia::videoTrackCount(picture);
    }
    std::vector<media::SampleFormat> formatDescriptions(const media::PictureAsset& picture) override {
        if (fault_ == TimedFault::noFormat) return {};
        return TimedMovieMedia::formatDescriptions(picture);
    }
    std::unique_ptr<media::SampleReader> makeReader(const fs::path& picture) override {
        if (fault_ == TimedFault::reader) throw Error("Orvane.Media", 1, "Cannot read Hero.mov: Input/output error.");
        auto reader = TimedMovieMedia::makeReader(picture);
        // The real reader is made first and then wrapped, so only its start fails.
        if (fault_ == TimedFault::readerStart) return std::make_unique<FaultyReader>(std::move(reader));
        return reader;
    }
    std::unique_ptr<media::TimecodedMovieWriter> makeWriter(const fs::path& to, const media::SampleFormat& video) override {
        if (fault_ == TimedFault::writer) throw kWriterError;
        // Every writer is wrapped, the fault-free one included, so the clean run also passes
        // through FaultyTimedWriter.
        return std::make_unique<FaultyTimedWriter>(TimedMovieMedia::makeWriter(to, video), fault_);
    }
    std::optional<media::TimecodeFormat> makeTimecodeFormat() override {
        if (fault_ == TimedFault::timecodeFormat) return std::nullopt;
        return TimedMovieMedia::makeTimecodeFormat();
    }
    std::optional<std::vector<std::uint8_t>> allocateBlock(std::size_t size) override {
        if (fault_ == TimedFault::block) return std::nullopt;
        return TimedMovieMedia::allocateBlock(size);
    }
    bool copyIntoBlock(std::vector<std::uint8_t>& block, std::span<const std::uint8_t> bytes) override {
        // The copy fault short-circuits, so the base copy never runs.
        return fault_ != TimedFault::copy && TimedMovieMedia::copyIntoBlock(block, bytes);
    }
    double duration(const media::PictureAsset& picture) override {
        if (fault_ == TimedFault::duration) throw Error("Orvane.Media", 1, "Hero.mov states no length.");
        return TimedMovieMedia::duration(picture);
    }
    std::optional<media::TimecodeTrackSample> makeTimecodeSample(std::vector<std::uint8_t> block, const media::TimecodeFormat& format,
                                                                 double duration) override {
        if (fault_ == TimedFault::sample) return std::nullopt;
        return TimedMovieMedia::makeTimecodeSample(std::move(block), format, duration);
    }

private:
    TimedFault fault_;
};

TEST(FixtureWriterFaults, TimedMovieSaysWhichStepFailed) {
    const struct {
        TimedFault fault;
        std::string sentence;
    } cases[] = {
        {TimedFault::noTrack, "Missing fixture picture."},
        {TimedFault::noFormat, "Missing fixture picture."},
        {TimedFault::reader, "Cannot read Hero.mov: Input/output error."},
        {TimedFault::writer, kWriterError.message()},
        {TimedFault::timecodeFormat, "Cannot make fixture timecode description."},
        {TimedFault::writerStart, "Cannot start timed fixture."},
        {TimedFault::readerStart, "Cannot start timed fixture."},
        {TimedFault::block, "Cannot allocate timecode sample."},
        {TimedFault::copy, "Cannot write timecode fixture."},
        {TimedFault::sample, "Cannot append timecode fixture."},
        {TimedFault::timecodeRefused, "Cannot append timecode fixture."},
        {TimedFault::duration, "Hero.mov states no length."},
        {TimedFault::neverReady, "Timed fixture stalled."},
        {TimedFault::leavesWriting, "Timed fixture stalled."},
        {TimedFault::picture, "Cannot append fixture picture."},
        {TimedFault::finish, "Timed fixture incomplete."},
        {TimedFault::finishWithError, kWriterError.message()},
    };
    const TempFolder temp;
    // Hero.mov is the source of every case. It is exempted from the leftIn check, and Camera B.mov
    // must not remain after any failure.
    media::writeMovie(temp / "Hero.mov", {.video = media::VideoTrackRecipe{.frameCount = 12}});
    const std::size_t threads = threadCount();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sentence);
        FaultyTimedMedia media(c.fault);
        const Error error = thrownError([&] {
            // milliseconds(10s) converts the 10-second literal to the duration type the option
            // expects.
            production::writeTimedMovie(temp / "Hero.mov", temp / "Camera B.mov", {.media = &media,
                                     .stallDeadline = c.fault == TimedFault::neverReady || c.fault == TimedFault::leavesWriting
                                                          ? std::chrono::milliseconds(40)
                                                          : std::chrono::milliseconds(10s)});
        });
        EXPECT_EQ(error.message(), c.sentence);
        EXPECT_EQ(threadCount(), threads);
        EXPECT_EQ(leftIn(temp.path(), {"Hero.mov"}), std::vector<std::string>{});
    }
    FaultyTimedMedia clean(TimedFault::none);
    // The clean run sets no stallDeadline, so it uses the default, and its output must carry the
    // same video samples as Hero.mov.
    production::writeTimedMovie(temp / "Hero.mov", temp / "Camera B.mov", {.media = &clean});
    EXPECT_EQ(media::videoSamples(temp / "Camera B.mov"), media::videoSamples(temp / "Hero.mov"));
}

// ---- The scratch camera movie writer ----

enum class ScratchFault { none, load, noTrack, noCompositionTrack, insert, noSession, exportFails, exportFailsWithError };

// A session that does nothing on export and always reports failed, with or without the shared
// error.
class FaultySession final : public media::ExportSession {
public:
    explicit FaultySession(bool withError) : withError_(withError) {}
    void exportMovie() override {}
    media::WriterStatus status() const override { return media::WriterStatus::failed; }
    std::optional<Error> error() const override {
        if (withError_) return kWriterError;
        return std::nullopt;
    }

private:
    bool withError_;
};

// Overrides each step of the scratch writer's media layer and breaks only the chosen one,
// delegating the rest to ScratchMedia.
class FaultyScratchMedia final : public ScratchMedia {
public:
    explicit FaultyScratchMedia(ScratchFault fault) : fault_(fault) {}
    std::size_t trackCount(const fs::path& source, media::MediaKind kind) override {
        if (fault_ == ScratchFault::load) throw Error("Orvane.Media", 1, "Cannot open Hero.mov: Permission denied.");
        // Only the audio track count is faked to zero. The video count stays real.
        if (fault_ == ScratchFault::noTrack && kind == media::MediaKind::audio) return 0;
        return ScratchMedia::trackCount(source, kind);
    }
    bool addCompositionTrack(media::PassthroughComposition& composition, media::MediaKind kind) override {
        return fault_ != ScratchFault::noCompositionTrack && ScratchMedia::addCompositionTrack(composition, kind);
    }
    void insertTimeRange(media::PassthroughComposition& composition, media::MediaKind kind, const fs::path& source, double start,
                         double length) override {
        if (fault_ == ScratchFault::insert) throw Error("Orvane.Media", 1, "Hero.mov: empty time range.");
        ScratchMedia::insertTimeRange(composition, kind, source, start, length);
    }
    std::unique_ptr<media::ExportSession> makeExportSession(const media::PassthroughComposition& composition,
                                                            const fs::path& output) override {
        // A null session must become the writer's own sentence, not a crash.
        if (fault_ == ScratchFault::noSession) return nullptr;
        if (fault_ == ScratchFault::exportFails || fault_ == ScratchFault::exportFailsWithError)
            return std::make_unique<FaultySession>(fault_ == ScratchFault::exportFailsWithError);
        return ScratchMedia::makeExportSession(composition, output);
    }

private:
    ScratchFault fault_;
};

TEST(FixtureWriterFaults, ScratchMovieSaysWhichStepFailed) {
    const struct {
        ScratchFault fault;
        std::string sentence;
    } cases[] = {
        {ScratchFault::load, "Cannot open Hero.mov: Permission denied."},
        {ScratchFault::noTrack, "Missing scratch fixture media."},
        {ScratchFault::noCompositionTrack, "Missing scratch fixture media."},
        {ScratchFault::insert, "Hero.mov: empty time range."},
        {ScratchFault::noSession, "Cannot write scratch fixture."},
        {ScratchFault::exportFails, "Scratch fixture did not finish."},
        {ScratchFault::exportFailsWithError, kWriterError.message()},
    };
    const TempFolder temp;
    media::writeMovie(temp / "Hero.mov", {.video = media::VideoTrackRecipe{.frameCount = 96}});
    // Four seconds of mono audio at 8000 Hz, every sample set to 0.1.
    media::writeMovie(temp / "Scratch source.mov",
                      {.audio = {{.sampleRate = 8000, .channels = 1, .samples = std::vector<float>(8000 * 4, 0.1f)}}});
    VideoClip hero;
    hero.fileName = "Hero.mov";
    // The writer is given the hero clip by its file name and a file URL to Hero.mov.
    hero.sourceURL = Url::fileURL((temp / "Hero.mov").string());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sentence);
        FaultyScratchMedia media(c.fault);
        EXPECT_EQ(thrownError([&] { writeScratchCameraMovie(hero, temp / "Scratch source.mov", 0.5, temp / "Scratch B.mov", &media); })
                      .message(),
                  c.sentence);
        // Both input movies are exempted, so only a leftover Scratch B.mov or staging file would
        // fail this check.
        EXPECT_EQ(leftIn(temp.path(), {"Hero.mov", "Scratch source.mov"}), std::vector<std::string>{});
    }
    FaultyScratchMedia clean(ScratchFault::none);
    // The fault-free wrapper must return a result and leave Scratch B.mov on disk.
    EXPECT_EQ(writeScratchCameraMovie(hero, temp / "Scratch source.mov", 0.5, temp / "Scratch B.mov", &clean).duration, 3.0);
    EXPECT_TRUE(fs::exists(temp / "Scratch B.mov"));
}

}  // namespace
}  // namespace orvane::selftest
