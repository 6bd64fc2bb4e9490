#include "delivery/FrameUpload.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/core/Error.h"
#include "platform/core/Json.h"
#include "platform/fs/FileHandle.h"
#include "platform/fs/FileSystem.h"

namespace orvane::FrameUpload {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t copyBlockBytes = 1024 * 1024;

const Json::Value& member(const Json::Value& object, const Json::Path& at, std::string_view key,
                          std::string_view record) {
    const auto it = object.find(std::string(key));
    if (it == object.end() || it->is_null()) Json::fail(at.field(record, key), Json::missingKey, "missing");
    return *it;
}

const Json::Value& objectAt(const Json::Value& value, const Json::Path& at) {
    if (!value.is_object()) Json::fail(at, Json::invalidValue, "not an object");
    return value;
}

Part decodePart(const Json::Value& value, const Json::Path& at) {
    objectAt(value, at);
    Part part;
    part.size = Json::readInt(member(value, at, "size", "FrameUpload.Part"), at.field("FrameUpload.Part", "size"));
    part.url = Json::readString(member(value, at, "url", "FrameUpload.Part"), at.field("FrameUpload.Part", "url"));
    return part;
}

// Control characters would end a header line early; such a value never reaches a request.
bool fitsInHeader(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return false;
    }
    return true;
}

std::string scheme(std::string_view url) {
    const std::size_t colon = url.find(':');
    return colon == std::string_view::npos ? std::string() : std::string(url.substr(0, colon));
}

void validate(const Net::HttpResponse& response) {
    if (response.status < 200 || response.status > 299)
        throw Error::failure("Frame.io returned HTTP " + std::to_string(response.status) + ".");
}

// Part files carry this prefix and a random id. While an upload uses one it holds a lock on it,
// so a later upload can tell an abandoned part (a run that was killed) from one in use.
constexpr std::string_view partPrefix = ".orvane-upload-part-";
// A part is made under this name and takes the part name only once it is locked: between the
// two, another upload's clean-up would take it for abandoned. Such a file holds nothing yet.
constexpr std::string_view newPartPrefix = ".orvane-upload-new-";

// A failure of the part file names it: the system's text alone does not say which file.
Error partFailure(int errnum, const fs::path& part) {
    const Error system = Error::posix(errnum, part.string());
    return Error(system.domain(), system.code(), "Upload part file " + part.string() + ": " + system.message() + ".",
                 part.string(), errnum);
}

// Removes the part file on every way out; its own errors never replace the upload's.
struct PartFile {
    fs::path path;
    int lock = -1;
    ~PartFile() {
        if (!path.empty()) ::unlink(path.c_str());
        if (lock >= 0) ::close(lock);
    }
};

// A new part is unlocked only for the two system calls between its creation and its lock, so one
// older than this was left by a run that was killed there. The bound is generous, for a machine
// stalled by load or a stopped process: an empty file waiting that long costs nothing.
constexpr std::chrono::hours newPartLifetime{1};

bool isLeftNew(const struct stat& info) {
    const auto made = std::chrono::system_clock::from_time_t(info.st_mtim.tv_sec);
    return info.st_size == 0 && std::chrono::system_clock::now() - made > newPartLifetime;
}

// Removes the parts that uploads which never finished left in `folder`: our own regular files of
// the part name that no running upload holds, and of the new-part name when they are also empty
// and old enough.
void removeAbandonedParts(const fs::path& folder) {
    std::error_code failure;
    for (fs::directory_iterator it(folder, failure), end; !failure && it != end; it.increment(failure)) {
        const std::string name = it->path().filename().string();
        const bool isNew = name.starts_with(newPartPrefix);
        if (!isNew && !name.starts_with(partPrefix)) continue;
        const int fd = FileSystem::openFile(it->path().string(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat info {};
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
            (!isNew || isLeftNew(info)) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(it->path().c_str());
        ::close(fd);
    }
}

}  // namespace

Envelope decodeEnvelope(std::string_view json) {
    const Json::Value root = Json::parse(json, "FrameUpload.Envelope");
    const Json::Path top{};
    objectAt(root, top);
    const Json::Path dataAt = top.field("FrameUpload.Envelope", "data");
    const Json::Value& data = objectAt(member(root, top, "data", "FrameUpload.Envelope"), dataAt);
    Envelope envelope;
    const Json::Path partsAt = dataAt.field("FrameUpload.Asset", "upload_urls");
    const Json::Value& parts = member(data, dataAt, "upload_urls", "FrameUpload.Asset");
    if (!parts.is_array()) Json::fail(partsAt, Json::invalidValue, "not a list");
    for (std::size_t i = 0; i < parts.size(); ++i)
        envelope.data.upload_urls.push_back(decodePart(parts[i], partsAt.element(i)));
    envelope.data.media_type = Json::readString(member(data, dataAt, "media_type", "FrameUpload.Asset"),
                                                dataAt.field("FrameUpload.Asset", "media_type"));
    if (const auto view = data.find("view_url"); view != data.end() && !view->is_null())
        envelope.data.view_url = Json::readString(*view, dataAt.field("FrameUpload.Asset", "view_url"));
    return envelope;
}

void checkPlan(const Asset& asset, std::int64_t fileSize) {
    if (asset.upload_urls.empty()) throw Error::failure("Frame.io returned an incomplete upload plan.");
    std::int64_t remaining = fileSize;
    for (const Part& part : asset.upload_urls) {
        if (scheme(part.url) != "https" || part.size < 1 || part.size > remaining || !fitsInHeader(part.url))
            throw Error::failure("Frame.io returned invalid upload parts.");
        remaining -= part.size;
    }
    if (remaining != 0) throw Error::failure("Frame.io returned an incomplete upload plan.");
    if (!fitsInHeader(asset.media_type)) throw Error::failure("Frame.io returned invalid upload parts.");
}

std::optional<std::string> upload(const UploadParams& params) {
    // First of all: a killed run's part holds a chunk of a daily, whatever becomes of this one.
    const fs::path folder = params.temporaryFolder.value_or(fs::temp_directory_path());
    removeAbandonedParts(folder);
    struct stat info {};
    if (::stat(params.file.c_str(), &info) != 0) throw Error::posix(errno, params.file.string());
    if (info.st_size < 1) throw Error::failure("The daily is empty.");
    const std::int64_t fileSize = info.st_size;
    if (!fitsInHeader(params.token))
        throw Error::failure("The Frame.io access token holds characters that cannot be sent.");

    Json::Value body = Json::Value::object();
    body["data"] = Json::Value::object();
    body["data"]["name"] = params.name;
    body["data"]["file_size"] = fileSize;
    Net::HttpRequest create;
    create.method = "POST";
    create.url = params.endpoint + "/v4/accounts/" + params.account.text() + "/folders/" + params.folder.text() +
                 "/files/local_upload";
    create.headers = {{"Authorization", "Bearer " + params.token}, {"Content-Type", "application/json"}};
    create.body = Json::dump(body);
    create.idleTimeout = params.idleTimeout;
    const Net::HttpResponse created = params.transport.send(create, params.cancelled);
    validate(created);
    const Asset asset = decodeEnvelope(created.body).data;

    // The whole plan is checked before a single byte goes out.
    checkPlan(asset, fileSize);

    FileHandle source = FileHandle::openForReading(params.file);
    std::string block(copyBlockBytes, '\0');
    for (const Part& part : asset.upload_urls) {
        const std::string id = Uuid::random().text();
        PartFile partFile{folder / (std::string(newPartPrefix) + id)};
        // Our own new file, readable by us alone: it holds a chunk of the daily.
        FileHandle out(FileSystem::openFile(partFile.path.string(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!out.isOpen()) {
            const int error = errno;
            const fs::path failed = partFile.path;
            partFile.path.clear();
            throw partFailure(error, failed);
        }
        // Held until the part is removed; the duplicate keeps it once `out` is closed.
        partFile.lock = ::fcntl(out.fd(), F_DUPFD_CLOEXEC, 0);
        if (partFile.lock < 0 || ::flock(partFile.lock, LOCK_SH) != 0) throw partFailure(errno, partFile.path);
        const fs::path named = folder / (std::string(partPrefix) + id);
        if (const int error = FileSystem::renameExclusive(partFile.path.string(), named.string()))
            throw partFailure(error, partFile.path);
        partFile.path = named;
        std::int64_t left = part.size;
        while (left > 0) {
            if (params.cancelled.load()) throw Cancelled();
            const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(left, copyBlockBytes));
            const ssize_t n = FileSystem::readSome(source.fd(), block.data(), want);
            if (n < 0) throw Error::posix(errno, params.file.string());
            if (n == 0) throw Error::failure("The daily changed during upload.");
            if (const int error = FileSystem::writeAll(out.fd(), block.data(), static_cast<std::size_t>(n)))
                throw partFailure(error, partFile.path);
            left -= n;
        }
        if (const int error = out.close()) throw partFailure(error, partFile.path);

        Net::HttpRequest put;
        put.method = "PUT";
        put.url = part.url;
        put.headers = {{"x-amz-acl", "private"}, {"Content-Type", asset.media_type}};
        put.bodyFile = partFile.path;
        put.idleTimeout = params.idleTimeout;
        Net::HttpResponse sent;
        try {
            sent = params.transport.send(put, params.cancelled);
        } catch (const Error& error) {
            // The part could not be opened or read to be sent.
            if (error.errnum() && error.path() == partFile.path.string()) throw partFailure(*error.errnum(), partFile.path);
            throw;
        }
        validate(sent);
    }
    return asset.view_url;
}

}  // namespace orvane::FrameUpload
