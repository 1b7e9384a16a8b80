// The WebSocket opening handshake as the server checks it (RFC 6455
// §4.2.1): which requests get 101, which 426 and which 400, and what each
// answer carries.
#include "WebSocketUpgrade.hpp"

#include <gtest/gtest.h>

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <functional>
#include <string>

namespace {

using vxdemo::HttpRequest;
using vxdemo::HttpResponse;

/// A browser's upgrade request, as Chromium sends it.
HttpRequest browserUpgrade() {
    HttpRequest r;
    r.method = "GET";
    // The assignment runs right to left, so both fields hold "/ws". No case changes them, which
    // means no refusal below depends on the path.
    r.target = r.path = "/ws";
    // The version is written as major times ten plus minor, so 11 stands for HTTP/1.1. The Http10
    // case lowers it to 10 and is refused.
    r.version = 11;
    r.headers.add("Host", "127.0.0.1:8080");
    r.headers.add("Connection", "Upgrade");
    r.headers.add("Upgrade", "websocket");
    r.headers.add("Sec-WebSocket-Version", "13");
    // These 24 base64 characters end in two padding signs, so they decode to 18 - 2 = 16 bytes,
    // the length a key must have. Changing the key also means changing the Accept value expected
    // in the test body.
    r.headers.add("Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ==");
    return r;
}

struct UpgradeCase {
    // Becomes the last part of the test's name through the generator at the end of the suite, so
    // it must be unique and hold only letters, digits and underscores, as GoogleTest demands.
    const char* name;
    // Edits a fresh valid request in place. Whatever it leaves alone stays acceptable, so a
    // refusal can be traced to the edit.
    std::function<void(HttpRequest&)> change;
    int status;
    const char* errorHas;  ///< in the JSON error of a refusal
};

class WebSocketUpgradeTest : public ::testing::TestWithParam<UpgradeCase> {};

// Builds the valid request, applies the row's edit, then checks one of two shapes of answer: the
// 101 with its three headers and no body, or a refusal with a JSON body. The status in the row
// picks the branch.
TEST_P(WebSocketUpgradeTest, AnswersTheRequestWithItsStatusAndHeaders) {
    const UpgradeCase& c = GetParam();
    HttpRequest request = browserUpgrade();
    c.change(request);
    HttpResponse response;
    const bool upgraded = vxdemo::answerWebSocketUpgrade(request, response);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(upgraded, c.status == 101);
    if (c.status == 101) {
        // ASSERT rather than EXPECT, because the next statement dereferences the result of find; a
        // missing header has to end the test here.
        ASSERT_TRUE(response.headers.find("Sec-WebSocket-Accept"));
        // RFC 6455's own example key and its answer.
        EXPECT_EQ(*response.headers.find("Sec-WebSocket-Accept"), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
        ASSERT_TRUE(response.headers.find("Upgrade"));
        EXPECT_EQ(*response.headers.find("Upgrade"), "websocket");
        ASSERT_TRUE(response.headers.find("Connection"));
        EXPECT_EQ(*response.headers.find("Connection"), "Upgrade");
        EXPECT_TRUE(response.body.empty());
        // Leaves before the refusal checks, which parse the body as JSON and would fail on the
        // empty body of an upgrade. The 101 rows therefore never use errorHas.
        return;
    }
    EXPECT_FALSE(response.headers.has("Sec-WebSocket-Accept"));
    // A 426 must also name the version the server speaks, so that a client which asked for 8, or
    // for none, knows what to retry with.
    if (c.status == 426) {
        ASSERT_TRUE(response.headers.find("Sec-WebSocket-Version"));
        EXPECT_EQ(*response.headers.find("Sec-WebSocket-Version"), "13");
    }
    ASSERT_TRUE(response.headers.find("Content-Type"));
    EXPECT_EQ(*response.headers.find("Content-Type"), "application/json; charset=utf-8");
    Poco::JSON::Parser parser;
    auto error = parser.parse(response.body).extract<Poco::JSON::Object::Ptr>();
    EXPECT_FALSE(error->getValue<bool>("ok"));
    const std::string text = error->getValue<std::string>("error");
    EXPECT_NE(text.find("a WebSocket upgrade was expected: "), std::string::npos) << text;
    EXPECT_NE(text.find(c.errorHas), std::string::npos) << text;
}

// The key rows sit on both sides of 16 bytes: 20 characters without padding decode to 15, and 24
// with one padding sign to 17. TwoKeys uses add where other rows use set, since set would replace
// the first key instead of leaving two.
INSTANTIATE_TEST_SUITE_P(
    Handshake, WebSocketUpgradeTest,
    ::testing::Values(
        UpgradeCase{"ABrowsersUpgrade", [](HttpRequest&) {}, 101, ""},
        UpgradeCase{"TokensInAnyCaseAndAmongOthers",
                    [](HttpRequest& r) {
                        r.headers.set("Connection", "keep-alive, UPGRADE");
                        r.headers.set("Upgrade", "WebSocket");
                        // The blanks around the key must be dropped before it is hashed, because
                        // this row expects the same Accept value as the unpadded key.
                        r.headers.set("Sec-WebSocket-Key", "  dGhlIHNhbXBsZSBub25jZQ== ");
                    },
                    101, ""},
        UpgradeCase{"MissingKey", [](HttpRequest& r) { r.headers.erase("Sec-WebSocket-Key"); }, 400,
                    "no Sec-WebSocket-Key"},
        UpgradeCase{"KeyOfFifteenBytes", [](HttpRequest& r) { r.headers.set("Sec-WebSocket-Key", "AAAAAAAAAAAAAAAAAAAA"); },
                    400, "not 16 bytes"},
        UpgradeCase{"KeyOfSeventeenBytes",
                    [](HttpRequest& r) { r.headers.set("Sec-WebSocket-Key", "AAAAAAAAAAAAAAAAAAAAAAA="); }, 400,
                    "not 16 bytes"},
        UpgradeCase{"KeyNotBase64", [](HttpRequest& r) { r.headers.set("Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25j*Q=="); },
                    400, "not 16 bytes"},
        UpgradeCase{"TwoKeys", [](HttpRequest& r) { r.headers.add("Sec-WebSocket-Key", "AAAAAAAAAAAAAAAAAAAAAA=="); },
                    400, "more than one"},
        UpgradeCase{"Version8", [](HttpRequest& r) { r.headers.set("Sec-WebSocket-Version", "8"); }, 426,
                    "Sec-WebSocket-Version 13"},
        UpgradeCase{"NoVersion", [](HttpRequest& r) { r.headers.erase("Sec-WebSocket-Version"); }, 426,
                    "Sec-WebSocket-Version 13"},
        UpgradeCase{"Post", [](HttpRequest& r) { r.method = "POST"; }, 400, "use GET"},
        UpgradeCase{"Http10", [](HttpRequest& r) { r.version = 10; }, 400, "HTTP/1.1"},
        UpgradeCase{"NoConnectionUpgrade", [](HttpRequest& r) { r.headers.set("Connection", "keep-alive"); }, 400,
                    "Connection header"},
        UpgradeCase{"NoConnectionHeader", [](HttpRequest& r) { r.headers.erase("Connection"); }, 400,
                    "Connection header"},
        UpgradeCase{"UpgradeToSomethingElse", [](HttpRequest& r) { r.headers.set("Upgrade", "h2c"); }, 400,
                    "Upgrade: websocket"},
        UpgradeCase{"PlainGet",
                    [](HttpRequest& r) {
                        // With both headers gone the expected reason is the one about Upgrade, so
                        // that check has to win over the Connection check. NoConnectionHeader
                        // keeps Upgrade and gets the other reason.
                        r.headers.erase("Upgrade");
                        r.headers.erase("Connection");
                    },
                    400, "Upgrade: websocket"}),
    [](const ::testing::TestParamInfo<UpgradeCase>& info) { return std::string(info.param.name); });

}  // namespace
