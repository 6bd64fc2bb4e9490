/*
 * Turns a clip's viewing movie into a proxy daily on disk. write fills a transcoder request from
 * the clip and the options, runs it into a staging file beside the destination, then flushes the
 * contents, moves the file into place without replacing anything and flushes the folder, in that
 * order. Transcoder failures become user sentences in the offload error domain. File-system
 * failures become POSIX errors that name the path involved.
 */
#include "dailies/ProxyWriter.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "dailies/ViewingLook.h"
#include "offload/OffloadErrors.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/StagingFile.h"
#include "platform/media/DailyTranscoder.h"

namespace orvane::ProxyWriter {

namespace {

Error sentence(const std::string& message, std::optional<int> errnum = std::nullopt) {
    return Error(OffloadErrors::offloadDomain, OffloadErrors::Code::failure, message, std::nullopt, errnum);
}

// Maps each transcoder failure kind to a sentence. Every case except noVideo keeps the system
// error number. The return after the switch covers a kind value outside the listed cases.
Error fromDaily(const media::DailyError& e, const std::string& fileName) {
    switch (e.kind()) {
        case media::DailyFailure::noVideo: return sentence("No decoder for " + fileName + ". Relink a decoded movie first.");
        case media::DailyFailure::unsupported: return sentence("Unsupported media configuration for " + fileName + ".", e.errnum());
        case media::DailyFailure::cannotStart: return sentence("Cannot start proxy encoder.", e.errnum());
        case media::DailyFailure::writerStopped: return sentence("Proxy writer stopped.", e.errnum());
        case media::DailyFailure::encoderRejected: return sentence("Proxy encoder rejected a sample.", e.errnum());
        case media::DailyFailure::incompleteDecode: return sentence("Incomplete source decode.", e.errnum());
        case media::DailyFailure::didNotFinish: return sentence("Proxy did not finish.", e.errnum());
    }
    return sentence("Proxy did not finish.", e.errnum());
}

}  // namespace

void write(const VideoClip& clip, const std::filesystem::path& destination, const Options& options) {
    const std::optional<std::string> source = clip.viewingURL().path();
    if (!source) throw sentence("No decoder for " + clip.fileName + ". Relink a decoded movie first.");
    // A bare file name has an empty parent, so "." stands in as the folder named in a folder-flush
    // error.
    const std::filesystem::path folder = destination.parent_path().empty() ? "." : destination.parent_path();
    FileSystem::StagingFile staging(destination);

    media::DailyRequest request;
    request.source = *source;
    request.output = staging.path();
    request.proRes = options.proRes;
    request.h264 = options.h264;
    request.isCancelled = options.isCancelled;
    // composition gives nothing when the clip has no look and no stamp is asked for, and the
    // request is then left without a filter.
    if (std::optional<ViewingLook::FrameFilter> filter = ViewingLook::composition(clip, options.stamp)) request.filter = std::move(*filter);
    try {
        media::writeDaily(request);
    } catch (const media::DailyError& e) {
        throw fromDaily(e, clip.fileName);
    }
    // Flushed before it takes its name, so that the name never points at a daily a power cut could tear.
    if (const int status = staging.flushContents(); status != 0) throw Error::posix(status, staging.path().string());
    // Existing::fail refuses to replace a file that is already at the destination, so the call
    // fails instead of overwriting it.
    if (const int status = staging.commit(FileSystem::Existing::fail); status != 0)
        throw Error::posix(status, destination.string());
    // Until the folder is flushed the daily's name can still be lost to a power cut.
    if (const int status = staging.flushFolder(); status != 0) throw Error::posix(status, folder.string());
}

}  // namespace orvane::ProxyWriter
