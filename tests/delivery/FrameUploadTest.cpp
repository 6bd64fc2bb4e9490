/*
 * Tests FrameUpload::upload against an HTTPS fake server that answers the create POST with a plan
 * of part URLs built by plan() and records every request it gets. Each test writes a random daily
 * into an Upload's own temporary folder, runs the upload, then checks the requests, the returned
 * view URL or thrown Error, and that the parts folder ends empty. Several tests point two Upload
 * objects at one parts folder and use a syscall seam or a wrapping transport to start the second
 * upload at an exact moment. Those tests check that clean-up of leftover part files spares any
 * part that is still in use. expectNoToken checks failures by searching the error message and
 * every file on disk for the bearer token.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <thread>

#include "delivery/DeliveryFixtures.h"
#include "delivery/FrameUpload.h"
#include "delivery/HttpsFake.h"
#include "platform/core/Json.h"
#include "platform/net/CurlHttpTransport.h"
#include "support/SysCallSeam.h"
#include "support/ThrownError.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeRequest;
using testing::FakeResponse;
using testing::HttpsFake;

// The token is distinctive so that a plain substring search can find any leak in messages,
// captured output or files.
const std::string token = "TOKEN-zq7Xv-distinctive-9f3e";
// The account and folder IDs reappear verbatim in the create target checked in
// CreatesTheFileThenPutsEveryPartInOrder.
const Uuid account = *Uuid::parse("11111111-2222-4333-8444-555555555555");
const Uuid folderID = *Uuid::parse("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE");

// Builds a create response body with one upload_urls entry per size, each pointing at origin +
// "/part/<index>?sig=abc", so PUT targets are predictable; sizes {1000, 2000} give /part/0 and
// /part/1.
std::string plan(const std::string& origin, const std::vector<std::int64_t>& sizes, bool viewURL = true,
                 const std::string& mediaType = "video/mp4") {
    Json::Value parts = Json::Value::array();
    for (std::size_t i = 0; i < sizes.size(); ++i)
        parts.push_back({{"size", sizes[i]}, {"url", origin + "/part/" + std::to_string(i) + "?sig=abc"}});
    // The "extra" key is unknown to the upload, and the tests that succeed with it expect the
    // upload to ignore it.
    Json::Value data = {{"upload_urls", parts}, {"media_type", mediaType}, {"extra", 1}};
    // view_url is what a successful run returns, so viewURL=false covers a plan without one.
    if (viewURL) data["view_url"] = "https://view.example/abc";
    return Json::dump(Json::Value{{"data", data}});
}

// One upload of a test daily against the fake, with part files in a folder of the test's own.
struct Upload {
    // Holds both the daily and the parts folder, so expectNoToken can walk everything one upload
    // could leave behind.
    testing::TempFolder folder;
    fs::path daily;
    std::string bytes;
    // Passed to the upload by reference and set from another thread in
    // CancellingAbortsAStalledPart, hence atomic.
    std::atomic<bool> cancelled{false};

    // Where part files are made; uploads running side by side may share one.
    fs::path partsFolder;

    // folder is declared first, so it is built before daily and partsFolder are computed from its
    // path.
    explicit Upload(std::size_t size) : daily(folder / "daily.mov"), partsFolder(folder / "parts") {
        // A fixed seed gives the same bytes on every run; the copy in bytes lets tests compare
        // each PUT body with its slice of the daily.
        const auto random = testing::randomBytes(size, 42);
        bytes.assign(random.begin(), random.end());
        testing::writeFile(daily, bytes);
        fs::create_directory(partsFolder);
    }

    // Reads partsFolder on every call, so a test that reassigns it after construction redirects
    // later runs.
    fs::path parts() const { return partsFolder; }

    // Builds a fresh curl transport that trusts only the fake's CA file; secret lets a test pass a
    // malformed token, and idle becomes the upload's idleTimeout.
    std::optional<std::string> run(HttpsFake& fake, std::chrono::seconds idle = 60s, const std::string& secret = token) {
        Net::CurlHttpTransport transport({.caFile = fake.caFile()});
        return FrameUpload::upload({.file = daily,
                                    .name = "Daily A001C001.mp4",
                                    .account = account,
                                    .folder = folderID,
                                    .token = secret,
                                    .transport = transport,
                                    .cancelled = cancelled,
                                    .endpoint = fake.origin(),
                                    .temporaryFolder = parts(),
                                    .idleTimeout = idle});
    }

    // True only when no entry at all remains, which shows the upload deleted its own part on
    // success and on failure.
    bool partsFolderEmpty() const { return fs::is_empty(parts()); }
};

// Everything a failure leaves for the user or on disk, searched for the token.
void expectNoToken(const Upload& upload, const std::string& message) {
    EXPECT_EQ(message.find(token), std::string::npos) << message;
    // Walks the whole test folder recursively, including the parts folder, and skips anything that
    // is not a regular file.
    for (const auto& entry : fs::recursive_directory_iterator(upload.folder.path())) {
        if (!entry.is_regular_file()) continue;
        const auto content = testing::readFile(entry.path());
        EXPECT_EQ(std::string(content.begin(), content.end()).find(token), std::string::npos) << entry.path();
    }
}

TEST(FrameUpload, CreatesTheFileThenPutsEveryPartInOrder) {
    // Runs once with a single part and once with three unequal parts, both over a 3,000,000-byte
    // daily.
    for (const std::vector<std::int64_t>& sizes : {std::vector<std::int64_t>{3'000'000}, {1'000'000, 1'500'000, 500'000}}) {
        SCOPED_TRACE(sizes.size());
        Upload upload(3'000'000);
        std::vector<unsigned> partModes;
        HttpsFake* self = nullptr;
        // On each PUT the handler records the permission bits of every file in the parts folder,
        // which shows what exists on disk while a part is being sent.
        HttpsFake fake([&](const FakeRequest& request) {
            if (request.method == "POST") return FakeResponse{201, plan(self->origin(), sizes)};
            for (const auto& entry : fs::directory_iterator(upload.parts())) {
                struct stat info {};
                ::stat(entry.path().c_str(), &info);
                partModes.push_back(info.st_mode & 07777);
            }
            return FakeResponse{200, "ignored"};
        });
        // The handler captures self before the fake exists; it only dereferences it once a request
        // arrives, after this assignment.
        self = &fake;
        EXPECT_EQ(upload.run(fake), "https://view.example/abc");

        const auto requests = fake.requests();
        // One create POST plus one PUT per planned part, in order.
        ASSERT_EQ(requests.size(), 1 + sizes.size());
        const FakeRequest& create = requests[0];
        EXPECT_EQ(create.method, "POST");
        EXPECT_EQ(create.target, "/v4/accounts/11111111-2222-4333-8444-555555555555/folders/"
                                 "AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE/files/local_upload");
        EXPECT_EQ(create.header("authorization"), "Bearer " + token);
        EXPECT_EQ(create.header("content-type"), "application/json");
        // The create body carries the display name and the daily's full byte size.
        EXPECT_EQ(Json::Value::parse(create.body),
                  (Json::Value{{"data", {{"name", "Daily A001C001.mp4"}, {"file_size", 3'000'000}}}}));
        // offset walks the daily. For sizes {1,000,000, 1,500,000, 500,000} the bodies must be
        // bytes [0, 1e6), [1e6, 2.5e6) and [2.5e6, 3e6).
        std::size_t offset = 0;
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            const FakeRequest& put = requests[1 + i];
            EXPECT_EQ(put.method, "PUT");
            EXPECT_EQ(put.target, "/part/" + std::to_string(i) + "?sig=abc");
            EXPECT_EQ(put.header("x-amz-acl"), "private");
            EXPECT_EQ(put.header("content-type"), "video/mp4");
            // Part PUTs go to the signed URLs from the plan and must not carry the bearer token.
            EXPECT_EQ(put.header("authorization"), std::nullopt);
            EXPECT_EQ(put.body, upload.bytes.substr(offset, static_cast<std::size_t>(sizes[i])));
            offset += static_cast<std::size_t>(sizes[i]);
        }
        // One entry per PUT means exactly one file, with owner-only mode 0600, existed in the
        // folder during each send.
        EXPECT_EQ(partModes, std::vector<unsigned>(sizes.size(), 0600u));
        EXPECT_TRUE(upload.partsFolderEmpty());
    }
}

// A run killed mid-part leaves its part behind; the next upload removes it before its first
// request, whether it gets as far as a plan or not, and only it: a part another upload still
// holds and files that are not parts stay.
TEST(FrameUpload, AnUploadRemovesPartsThatKilledRunsLeft) {
    // Covers a failing create as well as a good one, because clean-up must happen before the first
    // request whatever its outcome.
    for (const int createStatus : {201, 500}) {
        SCOPED_TRACE(createStatus);
        Upload upload(1000);
        const fs::path abandoned = upload.parts() / ".orvane-upload-part-0F1E2D3C-0000-4000-8000-000000000000";
        const fs::path held = upload.parts() / ".orvane-upload-part-0F1E2D3C-1111-4111-8111-111111111111";
        const fs::path other = upload.parts() / "notes.txt";
        for (const auto& path : {abandoned, held, other}) testing::writeFile(path, "chunk of a daily");
        // A shared flock stands in for another live upload holding its part; clean-up must treat a
        // locked part as in use.
        const int holder = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(::flock(holder, LOCK_SH), 0);
        bool abandonedAtCreate = true;
        std::vector<std::string> seenDuringPut;
        HttpsFake* self = nullptr;
        HttpsFake fake([&](const FakeRequest& request) {
            if (request.method == "POST") {
                // Checked at POST time to prove the abandoned part was removed before any request
                // went out.
                abandonedAtCreate = fs::exists(abandoned);
                return FakeResponse{createStatus, plan(self->origin(), {1000})};
            }
            for (const auto& entry : fs::directory_iterator(upload.parts()))
                seenDuringPut.push_back(entry.path().filename().string());
            return FakeResponse{200, ""};
        });
        self = &fake;
        if (createStatus == 201)
            upload.run(fake);
        else
            EXPECT_EQ(testing::thrownError([&] { upload.run(fake); }).message(), "Frame.io returned HTTP 500.");
        ::close(holder);
        EXPECT_FALSE(abandonedAtCreate);
        EXPECT_FALSE(fs::exists(abandoned));
        EXPECT_TRUE(fs::exists(held));
        EXPECT_TRUE(fs::exists(other));
        std::size_t left = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(upload.parts())) ++left;
        // Only held and other remain, so the upload's own part is gone as well as the abandoned
        // one.
        EXPECT_EQ(left, 2u);
        if (createStatus != 201) continue;
        // The upload's own part carries the name it recognises, and is gone afterwards.
        std::erase(seenDuringPut, held.filename().string());
        std::erase(seenDuringPut, other.filename().string());
        ASSERT_EQ(seenDuringPut.size(), 1u);
        EXPECT_EQ(seenDuringPut[0].rfind(".orvane-upload-part-", 0), 0u);
    }
}

// A run killed between making its part and locking it leaves an empty file under the new-part
// name. A later upload removes it once it is older than any upload could stay in that state, and
// only then, only when it is empty and only when nobody holds it.
TEST(FrameUpload, AnUploadRemovesNewPartsThatKilledRunsLeft) {
    Upload upload(100);
    struct Leftover {
        std::chrono::minutes age;
        bool held;
        std::string content;
        bool removed;
    };
    // Each row gives age, whether it is locked, content and expected removal. Empty, unlocked
    // files aged 24h and 61min go, a 55min one stays, so the cut-off lies between 55 and 61
    // minutes.
    const Leftover leftovers[] = {
        {24h, false, "", true},
        {61min, false, "", true},
        {55min, false, "", false},
        {24h, true, "", false},
        {24h, false, "not a part in the making", false},
    };
    std::vector<fs::path> paths;
    std::vector<int> holders;
    for (std::size_t i = 0; i < std::size(leftovers); ++i) {
        const Leftover& leftover = leftovers[i];
        // The trailing index keeps each leftover's name distinct.
        paths.push_back(upload.parts() / (".orvane-upload-new-0F1E2D3C-0000-4000-8000-00000000000" + std::to_string(i)));
        testing::writeFile(paths.back(), leftover.content);
        // Backdates both access and modification time to now minus the row's age.
        const timespec then{::time(nullptr) - std::chrono::seconds(leftover.age).count(), 0};
        const timespec times[2] = {then, then};
        ASSERT_EQ(::utimensat(AT_FDCWD, paths.back().c_str(), times, 0), 0);
        if (!leftover.held) continue;
        holders.push_back(::open(paths.back().c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_EQ(::flock(holders.back(), LOCK_SH), 0);
    }
    // The fake refuses everything, so only the clean-up at start runs before the upload throws.
    HttpsFake fake([](const FakeRequest&) { return FakeResponse{500, ""}; });
    EXPECT_EQ(testing::thrownError([&] { upload.run(fake); }).message(), "Frame.io returned HTTP 500.");
    for (const int holder : holders) ::close(holder);
    for (std::size_t i = 0; i < std::size(leftovers); ++i)
        EXPECT_EQ(fs::exists(paths[i]), !leftovers[i].removed) << paths[i];
}

// Runs once, right after the next upload file is created and before anything else is done with it.
std::function<void()> afterPartCreated;

// Wraps the default open call; after a successful O_CREAT open of a path containing
// "/.orvane-upload-", it runs afterPartCreated once if it is set.
int openThenPause(const char* path, int flags, mode_t mode) {
    const int fd = FileSystem::defaultSysCalls().open(path, flags, mode);
    if (fd >= 0 && (flags & O_CREAT) && std::string_view(path).find("/.orvane-upload-") != std::string_view::npos &&
        afterPartCreated) {
        // The hook is taken and cleared before it runs: the nested upload's own opens pass through
        // this same seam and must not fire it again.
        const auto pause = std::move(afterPartCreated);
        afterPartCreated = nullptr;
        pause();
    }
    return fd;
}

// Another upload starts just as this one has made its part, before it could lock it: the
// newcomer's clean-up must not take the part for abandoned.
TEST(FrameUpload, AStartingUploadLeavesThePartOfARunningOne) {
    // The running daily splits into two parts, and the starting upload shares its parts folder.
    Upload running(3000);
    Upload starting(100);
    starting.partsFolder = running.parts();
    HttpsFake* self = nullptr;
    HttpsFake fake([&](const FakeRequest& request) {
        if (request.method == "POST") return FakeResponse{201, plan(self->origin(), {1000, 2000})};
        return FakeResponse{200, ""};
    });
    self = &fake;
    HttpsFake refusing([](const FakeRequest&) { return FakeResponse{500, ""}; });
    std::string startingFailure;
    // Starts the second upload against the refusing fake at the exact moment the running upload
    // has created its file but not yet locked it.
    afterPartCreated = [&] { startingFailure = testing::thrownError([&] { starting.run(refusing); }).message(); };
    {
        // The seam holds only for this scope, so the nested upload and later tests are restored to
        // the default calls.
        testing::ScopedSysCalls calls;
        calls->open = openThenPause;
        EXPECT_NO_THROW(running.run(fake));
    }
    // A cleared hook proves a matching file was created and the interruption really happened.
    EXPECT_EQ(afterPartCreated, nullptr) << "no part file was made";
    afterPartCreated = nullptr;
    EXPECT_EQ(startingFailure, "Frame.io returned HTTP 500.");
    const auto requests = fake.requests();
    // Despite the interruption, the running upload still sent both parts with the right bytes.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].body, running.bytes.substr(0, 1000));
    EXPECT_EQ(requests[2].body, running.bytes.substr(1000));
    EXPECT_TRUE(running.partsFolderEmpty());
}

// Runs something of the test's own as each part is about to be sent, then sends through another
// transport.
struct InterruptingEachPart : Net::HttpTransport {
    // The transport that actually sends each request after meanwhile has run.
    Net::HttpTransport& inner;
    std::function<void(const fs::path& part)> meanwhile;
    InterruptingEachPart(Net::HttpTransport& through, std::function<void(const fs::path&)> run)
        : inner(through), meanwhile(std::move(run)) {}
    Net::HttpResponse send(const Net::HttpRequest& request, const std::atomic<bool>& cancelled) override {
        // Only requests whose body comes from a file, that is the part PUTs, trigger meanwhile;
        // the create POST passes straight through.
        if (request.bodyFile) meanwhile(*request.bodyFile);
        return inner.send(request, cancelled);
    }
};

// Another upload starts while a part is being sent: its clean-up must see the part as held.
TEST(FrameUpload, AStartingUploadLeavesAPartBeingSent) {
    Upload running(3000);
    Upload starting(100);
    starting.partsFolder = running.parts();
    HttpsFake* self = nullptr;
    HttpsFake fake([&](const FakeRequest& request) {
        if (request.method == "POST") return FakeResponse{201, plan(self->origin(), {1000, 2000})};
        return FakeResponse{200, ""};
    });
    self = &fake;
    HttpsFake refusing([](const FakeRequest&) { return FakeResponse{500, ""}; });
    Net::CurlHttpTransport curl({.caFile = fake.caFile()});
    std::size_t partsSeen = 0;
    // Before each part goes out, the starting upload runs its clean-up and fails on the refusing
    // fake; the part it is about to send must survive.
    InterruptingEachPart transport(curl, [&](const fs::path& part) {
        ++partsSeen;
        EXPECT_EQ(testing::thrownError([&] { starting.run(refusing); }).message(), "Frame.io returned HTTP 500.");
        EXPECT_TRUE(fs::exists(part)) << part;
    });
    EXPECT_EQ(FrameUpload::upload({.file = running.daily,
                                   .name = "Daily A001C001.mp4",
                                   .account = account,
                                   .folder = folderID,
                                   .token = token,
                                   .transport = transport,
                                   .cancelled = running.cancelled,
                                   .endpoint = fake.origin(),
                                   .temporaryFolder = running.parts()}),
              "https://view.example/abc");
    // Two planned parts, so the interruption ran twice.
    EXPECT_EQ(partsSeen, 2u);
    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].body, running.bytes.substr(0, 1000));
    EXPECT_EQ(requests[2].body, running.bytes.substr(1000));
    EXPECT_TRUE(running.partsFolderEmpty());
}

// Sends through another transport after removing the file the body is to come from.
struct LosingThePart : Net::HttpTransport {
    Net::HttpTransport& inner;
    explicit LosingThePart(Net::HttpTransport& through) : inner(through) {}
    Net::HttpResponse send(const Net::HttpRequest& request, const std::atomic<bool>& cancelled) override {
        // Deletes the part file so that sending its body fails before anything reaches the server.
        if (request.bodyFile) fs::remove(*request.bodyFile);
        return inner.send(request, cancelled);
    }
};

// Checks that the error names the part's path and carries ENOENT when the part file has vanished
// before it could be sent.
TEST(FrameUpload, APartFileThatCannotBeSentIsNamed) {
    Upload upload(1000);
    HttpsFake* self = nullptr;
    HttpsFake fake([&](const FakeRequest& request) {
        if (request.method == "POST") return FakeResponse{201, plan(self->origin(), {1000})};
        return FakeResponse{200, ""};
    });
    self = &fake;
    Net::CurlHttpTransport curl({.caFile = fake.caFile()});
    LosingThePart transport(curl);
    const Error error = testing::thrownError([&] {
        FrameUpload::upload({.file = upload.daily,
                             .name = "Daily A001C001.mp4",
                             .account = account,
                             .folder = folderID,
                             .token = token,
                             .transport = transport,
                             .cancelled = upload.cancelled,
                             .endpoint = fake.origin(),
                             .temporaryFolder = upload.parts()});
    });
    const std::string prefix = "Upload part file " + (upload.parts() / ".orvane-upload-part-").string();
    EXPECT_EQ(error.message().rfind(prefix, 0), 0u) << error.message();
    EXPECT_TRUE(error.message().ends_with(": No such file or directory.")) << error.message();
    EXPECT_EQ(error.errnum(), ENOENT);
    // Only the create POST reached the fake; the PUT never left.
    EXPECT_EQ(fake.requests().size(), 1u);
}

TEST(FrameUpload, StatusesOutsideSuccessFailWithTheirNumber) {
    // A 3xx counts as failure just as 4xx and 5xx do.
    for (const int status : {300, 404, 500}) {
        SCOPED_TRACE(status);
        Upload upload(1000);
        // The error body echoes the token to check that it is neither printed nor written to disk.
        HttpsFake fake([&](const FakeRequest&) { return FakeResponse{status, "nope " + token}; });
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const Error error = testing::thrownError([&] { upload.run(fake); });
        // Combines everything printed to stdout and stderr during the failed upload so one search
        // covers both.
        const std::string printed = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(printed.find(token), std::string::npos);
        EXPECT_EQ(error.message(), "Frame.io returned HTTP " + std::to_string(status) + ".");
        expectNoToken(upload, error.message());
    }
}

TEST(FrameUpload, RedirectsAreNeverFollowed) {
    for (const std::string& redirected : {std::string("POST"), std::string("PUT")}) {
        SCOPED_TRACE(redirected);
        Upload upload(1000);
        HttpsFake* self = nullptr;
        HttpsFake fake([&](const FakeRequest& request) {
            // A request to /elsewhere would succeed, so following the redirect would change the
            // result and show up in the recorded targets.
            if (request.target == "/elsewhere") return FakeResponse{200, plan(self->origin(), {1000})};
            if (request.method == redirected)
                return FakeResponse{307, "", {{"Location", self->origin() + "/elsewhere"}}};
            return FakeResponse{200, plan(self->origin(), {1000})};
        });
        self = &fake;
        const Error error = testing::thrownError([&] { upload.run(fake); });
        EXPECT_EQ(error.message(), "Frame.io returned HTTP 307.");
        for (const auto& request : fake.requests()) EXPECT_NE(request.target, "/elsewhere");
        EXPECT_TRUE(upload.partsFolderEmpty());
    }
}

TEST(FrameUpload, AFailedPartEndsTheUpload) {
    Upload upload(3000);
    HttpsFake* self = nullptr;
    HttpsFake fake([&](const FakeRequest& request) {
        if (request.method == "POST") return FakeResponse{200, plan(self->origin(), {1000, 1000, 1000})};
        // Part 1 fails while the others would succeed.
        return FakeResponse{request.target.starts_with("/part/1") ? 500 : 200};
    });
    self = &fake;
    const Error error = testing::thrownError([&] { upload.run(fake); });
    EXPECT_EQ(error.message(), "Frame.io returned HTTP 500.");
    const auto requests = fake.requests();
    // POST, part 0 and part 1 only; part 2 is never attempted after the failure.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_TRUE(requests[2].target.starts_with("/part/1"));
    EXPECT_TRUE(upload.partsFolderEmpty());
}

TEST(FrameUpload, CancellingAbortsAStalledPart) {
    Upload upload(2000);
    HttpsFake* self = nullptr;
    HttpsFake fake([&](const FakeRequest& request) {
        if (request.method == "POST") return FakeResponse{200, plan(self->origin(), {2000})};
        // The fake never answers the PUT, so only cancellation can end it.
        return FakeResponse{.stall = true};
    });
    self = &fake;
    std::thread canceller([&] {
        std::this_thread::sleep_for(400ms);
        upload.cancelled = true;
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(upload.run(fake), Cancelled);
    canceller.join();
    // Well under the 60s default idle limit, so the upload ended because of the cancel flag.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_TRUE(upload.partsFolderEmpty());
}

TEST(FrameUpload, ASilentServiceFailsAfterTheIdleLimit) {
    Upload upload(2000);
    HttpsFake* self = nullptr;
    HttpsFake fake([&](const FakeRequest& request) {
        if (request.method == "POST") return FakeResponse{200, plan(self->origin(), {2000})};
        return FakeResponse{.stall = true};
    });
    self = &fake;
    const auto start = std::chrono::steady_clock::now();
    // A 1s idle limit against a PUT that never answers.
    const Error error = testing::thrownError([&] { upload.run(fake, 1s); });
    EXPECT_EQ(error.domain(), "Orvane.Network");
    // Bounds the wait to show the 1s limit, not the default, ended the stalled PUT.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
    EXPECT_TRUE(upload.partsFolderEmpty());
    expectNoToken(upload, error.message());
}

TEST(FrameUpload, ADailyShortenedAfterThePlanFails) {
    Upload upload(5000);
    HttpsFake* self = nullptr;
    HttpsFake fake([&](const FakeRequest& request) {
        if (request.method == "POST") {
            // Shrinks the daily to 2500 bytes after the size was reported, while the plan still
            // sums to 5000.
            fs::resize_file(upload.daily, 2500);
            return FakeResponse{200, plan(self->origin(), {2000, 3000})};
        }
        return FakeResponse{200};
    });
    self = &fake;
    const Error error = testing::thrownError([&] { upload.run(fake); });
    EXPECT_EQ(error.message(), "The daily changed during upload.");
    // The POST and the first 2000-byte part go out; the second 3000-byte part cannot be read in
    // full from the remaining 500 bytes.
    EXPECT_EQ(fake.requests().size(), 2u);
    EXPECT_TRUE(upload.partsFolderEmpty());
}

TEST(FrameUpload, RefusedBeforeAnyRequest) {
    HttpsFake fake([](const FakeRequest&) { return FakeResponse{500}; });
    {
        // A zero-byte daily is refused outright.
        Upload empty(0);
        const Error error = testing::thrownError([&] { empty.run(fake); });
        EXPECT_EQ(error.message(), "The daily is empty.");
    }
    {
        Upload upload(100);
        // A token containing CR LF and an extra header line is rejected with an offload-domain
        // error before any request is sent.
        const Error error = testing::thrownError([&] { upload.run(fake, 60s, token + "\r\nX-Injected: 1"); });
        EXPECT_EQ(error.domain(), "Orvane.Offload");
        expectNoToken(upload, error.message());
    }
    {
        Upload upload(100);
        // A missing daily fails with the errno from opening it.
        fs::remove(upload.daily);
        const Error error = testing::thrownError([&] { upload.run(fake); });
        EXPECT_EQ(error.errnum(), ENOENT);
    }
    // None of the three cases reached the fake.
    EXPECT_TRUE(fake.requests().empty());
}

TEST(FrameUpload, OnlyHttpsIsSpoken) {
    Upload upload(100);
    HttpsFake fake([](const FakeRequest&) { return FakeResponse{500}; });
    Net::CurlHttpTransport transport({.caFile = fake.caFile()});
    const Error error = testing::thrownError([&] {
        FrameUpload::upload({.file = upload.daily,
                             .name = "d",
                             .account = account,
                             .folder = folderID,
                             .token = token,
                             .transport = transport,
                             .cancelled = upload.cancelled,
                             .endpoint = "http://127.0.0.1:9"});
    });
    EXPECT_EQ(error.domain(), "Orvane.Network");
    expectNoToken(upload, error.message());
}

}  // namespace
}  // namespace orvane
