/*
 * Tests FrameMock, which answers requests in place of the Frame.io upload API. A POST creating a
 * local upload with the exact bearer token and body gets 201 and two upload URLs, and a storage
 * PUT to the upload host gets 200. Anything else gets 400 with an empty body plus one mismatch
 * line on the output stream. A matched request writes nothing to that stream.
 */
#include "platform/core/Json.h"
#include "selftest/FrameMock.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace orvane::selftest {
namespace {

// Builds the upload-creation request; only the Authorization value and the body vary, so each
// mismatch case can change one thing at a time.
Net::HttpRequest post(std::string authorization, std::string body) {
    return {.method = "POST",
            .url = "https://api.frame.io/v4/accounts/a/folders/f/files/local_upload",
            .headers = {{"Authorization", std::move(authorization)}, {"Content-Type", "application/json"}},
            .body = std::move(body)};
}

// A storage PUT whose ACL, MIME type and 4-byte body "part" reappear verbatim in the expected
// mismatch lines.
Net::HttpRequest put(std::string url) {
    return {.method = "PUT", .url = std::move(url), .headers = {{"x-amz-acl", "private"}, {"Content-Type", "video/quicktime"}},
            .body = "part"};
}

TEST(FrameMock, CreatingRequestGetsTwoHalvesTheLargerSecond) {
    std::ostringstream out;
    FrameMock service(out);
    const std::atomic<bool> cancelled{false};
    // A file_size of 7 is split into halves of 3 and 4, with the smaller half first and the
    // remainder going to the second part.
    const auto answer = service.send(post("Bearer plovera", R"({"data":{"name":"Test.mov","file_size":7}})"), cancelled);
    ASSERT_EQ(answer.status, 201);
    const Json::Value reply = Json::parse(answer.body, "reply");
    const Json::Value& parts = reply["data"]["upload_urls"];
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0]["size"], 3);
    EXPECT_EQ(parts[1]["size"], 4);
    EXPECT_EQ(parts[0]["url"], "https://upload.frame-fixture.invalid/1");
    EXPECT_EQ(parts[1]["url"], "https://upload.frame-fixture.invalid/2");
    EXPECT_EQ(reply["data"]["media_type"], "video/quicktime");
    // The view URL is checked only by its host, so its path can change freely.
    EXPECT_EQ(FrameMock::hostOf(reply["data"]["view_url"].get<std::string>()), FrameMock::viewHost);
    EXPECT_EQ(out.str(), "");
}

TEST(FrameMock, AnythingButTheExactRequestsGets400AndOneLine) {
    // This body is 42 bytes long, which is where "body 42 bytes" comes from in the first three
    // expected lines.
    const std::string body = R"({"data":{"name":"Test.mov","file_size":7}})";
    Net::HttpRequest withToken = put("https://upload.frame-fixture.invalid/1");
    // This is a storage PUT that would otherwise be accepted; carrying the bearer token alone
    // makes it a mismatch.
    withToken.headers.emplace_back("Authorization", "Bearer plovera");
    // Each case breaks one rule: the token value, the scheme, the scheme's case, file_size sent as
    // a string, name outside data, a non-JSON body, a token on the PUT, a foreign host, or a GET.
    // The expected line shows the method, host, body length and the Content-Type and x-amz-acl
    // values, left empty when a header is absent.
    const struct {
        Net::HttpRequest request;
        std::string line;
    } cases[] = {
        {post("Bearer other12", body), "POST api.frame.io · body 42 bytes · MIME application/json · ACL "},
        {post("Token plovera", body), "POST api.frame.io · body 42 bytes · MIME application/json · ACL "},
        {post("bearer plovera", body), "POST api.frame.io · body 42 bytes · MIME application/json · ACL "},
        {post("Bearer plovera", R"({"data":{"file_size":"7"}})"), "POST api.frame.io · body 26 bytes · MIME application/json · ACL "},
        {post("Bearer plovera", R"({"data":{"file_size":7},"name":"x"})"), "POST api.frame.io · body 35 bytes · MIME application/json · ACL "},
        {post("Bearer plovera", "not json"), "POST api.frame.io · body 8 bytes · MIME application/json · ACL "},
        {withToken, "PUT upload.frame-fixture.invalid · body 4 bytes · MIME video/quicktime · ACL private"},
        {put("https://elsewhere.example/1"), "PUT elsewhere.example · body 4 bytes · MIME video/quicktime · ACL private"},
        {{.method = "GET", .url = "https://upload.frame-fixture.invalid/1"}, "GET upload.frame-fixture.invalid · body 0 bytes · MIME  · ACL "},
    };
    const std::atomic<bool> cancelled{false};
    for (const auto& c : cases) {
        std::ostringstream out;
        // A fresh mock and stream per case make each stream hold exactly that case's line.
        FrameMock service(out);
        const auto answer = service.send(c.request, cancelled);
        EXPECT_EQ(answer.status, 400) << c.line;
        EXPECT_EQ(answer.body, "");
        EXPECT_EQ(out.str(), "Frame.io fixture mismatch · " + c.line + "\n");
    }
}

TEST(FrameMock, StoragePutToAnyPathOfTheUploadHostIsAccepted) {
    std::ostringstream out;
    FrameMock service(out);
    const std::atomic<bool> cancelled{false};
    // The path and query are ignored; only the upload host decides acceptance.
    EXPECT_EQ(service.send(put("https://upload.frame-fixture.invalid/any/path?x=1"), cancelled).status, 200);
    EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace orvane::selftest
