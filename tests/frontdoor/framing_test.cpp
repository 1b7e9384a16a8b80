// Raw HTTP/1.1 requests against a real front door: the status of each
// answer, whether the connection is then closed, and that bytes of a body
// are never answered as a request of their own. A connection expected to
// stay open is then asked a marker request, which must be the very next
// answer: nothing hidden in a body was answered in between.
#include "raw_client.hpp"
#include "test_door.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace vxdemo::test {
namespace {

// Sends raw bytes to a front door and compares the raw answers. framingCases() lists requests with
// the answers due and the fate of the connection, and FramingTest runs them all against one shared
// TestDoor. Its handler mostly echoes method, path, body length and body, so the start of an
// answer shows how the request was framed. kSmuggled is a complete request of 35 bytes, placed
// inside bodies or behind broken framing, where it must never be answered. The FrontDoorAnswers
// tests start doors of their own for what a single table row cannot express.
const std::string kSmuggled = "GET /smuggled HTTP/1.1\r\nHost: t\r\n\r\n";

// The head must end with a line break but without the blank line, since the length field and the
// blank line are added here. For "hello" that gives "Content-Length: 5", a blank line and the five
// bytes.
std::string withLength(const std::string& head, const std::string& body) {
    return head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Chunk sizes are hexadecimal: 800 bytes are announced as "320". Empty data would give "0" and a
// blank line, which ends a chunked body, so the cases write that last chunk out themselves.
std::string chunk(const std::string& data) {
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    return size + data + "\r\n";
}

// One answer that is due. An empty bodyStart together with a status of 400 or more marks a refusal
// by the door itself, for which the test expects the JSON error body.
struct Expected {
    int status;
    std::string bodyStart;  ///< empty: not checked
};

// The answers stand in the order of the requests and must not be empty, because the test looks at
// the last one. The closed flag tells whether the door ends the connection after that last answer.
struct FramingCase {
    const char* name;
    std::string request;
    std::vector<Expected> answers;
    bool closed;
};

void PrintTo(const FramingCase& c, std::ostream* os) { *os << c.name; }

std::vector<FramingCase> framingCases() {
    // Left without the blank line, so that a case can add more fields before ending the header.
    const std::string get = "GET /a HTTP/1.1\r\nHost: t\r\n";
    // Repeated lengths pass only if they agree: 2 and 2 is accepted, 2 and 3 is refused. The
    // overflow row holds a chunk size that does not fit in 64 bits and must not wrap to a small
    // one. "gzip" alone leaves the end of the body unknown, hence 400, while "gzip, chunked" has a
    // known end but a coding that is not supported, hence 501. The last row adds up to 1600 bytes
    // over two chunks, a total that no field announces beforehand.
    return {
        // Valid requests.
        {"keep_alive", get + "\r\n", {{200, "GET /a 0:"}}, false},
        {"pipelined_two", "GET /one HTTP/1.1\r\nHost: t\r\n\r\nGET /two HTTP/1.1\r\nHost: t\r\n\r\n",
         {{200, "GET /one 0:"}, {200, "GET /two 0:"}}, false},
        {"post_with_length", withLength("POST /p HTTP/1.1\r\nHost: t\r\n", "hello"), {{200, "POST /p 5:hello"}}, false},
        {"chunked_post", "POST /p HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n" + chunk("hello") +
                             chunk(" world") + "0\r\n\r\n",
         {{200, "POST /p 11:hello world"}}, false},
        {"chunked_with_extension_and_trailer",
         "POST /p HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n3;x=y\r\nabc\r\n0\r\nTrailer-A: 1\r\n\r\n",
         {{200, "POST /p 3:abc"}}, false},
        {"http_1_0_closes", "GET /old HTTP/1.0\r\n\r\n", {{200, "GET /old 0:"}}, true},
        {"http_1_0_keep_alive", "GET /old HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", {{200, "GET /old 0:"}}, false},
        {"connection_close", get + "Connection: close\r\n\r\n", {{200, "GET /a 0:"}}, true},
        {"handler_closes", "GET /close HTTP/1.1\r\nHost: t\r\n\r\n", {{200, "GET /close 0:"}}, true},
        {"empty_lines_before", "\r\n\r\n" + get + "\r\n", {{200, "GET /a 0:"}}, false},
        {"percent_decoded_path", "GET /a%20b?x=%20 HTTP/1.1\r\nHost: t\r\n\r\n", {{200, "GET /a b 0:"}}, false},
        {"host_with_port", "GET /a HTTP/1.1\r\nHost: t.example:8080\r\n\r\n", {{200, "GET /a 0:"}}, false},
        {"same_length_twice", "POST /p HTTP/1.1\r\nHost: t\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\nab",
         {{200, "POST /p 2:ab"}}, false},

        // A body is read whole, even where nobody wants it.
        {"get_with_length_body", withLength(get, kSmuggled), {{200, "GET /a 35:"}}, false},
        {"refused_post_body", withLength("POST /refuse HTTP/1.1\r\nHost: t\r\n", kSmuggled), {{403, "POST /refuse"}},
         false},
        {"get_with_chunked_body",
         get + "Transfer-Encoding: chunked\r\n\r\n" + chunk(kSmuggled) + "0\r\n\r\n", {{200, "GET /a 35:"}}, false},

        // Framing refused: 400 and closed, the rest never read as a request.
        {"chunk_size_zz", "POST /p HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n" + kSmuggled,
         {{400, ""}}, true},
        {"chunk_size_negative", "POST /p HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n-2\r\n" + kSmuggled,
         {{400, ""}}, true},
        {"chunk_size_0x", "POST /p HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n0x2\r\nab\r\n0\r\n\r\n" + kSmuggled,
         {{400, ""}}, true},
        {"chunk_size_overflow",
         "POST /p HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n1ffffffffffffffff\r\n" + kSmuggled,
         {{400, ""}}, true},
        {"length_and_chunked", "POST /p HTTP/1.1\r\nHost: t\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n"
                               "0\r\n\r\n" + kSmuggled,
         {{400, ""}}, true},
        {"chunked_and_length", "POST /p HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n"
                               "0\r\n\r\n" + kSmuggled,
         {{400, ""}}, true},
        {"two_different_lengths", "POST /p HTTP/1.1\r\nHost: t\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nabc",
         {{400, ""}}, true},
        {"length_list_differs", "POST /p HTTP/1.1\r\nHost: t\r\nContent-Length: 2, 3\r\n\r\nabc", {{400, ""}}, true},
        {"length_with_plus", "POST /p HTTP/1.1\r\nHost: t\r\nContent-Length: +2\r\n\r\nab", {{400, ""}}, true},
        {"length_negative", "POST /p HTTP/1.1\r\nHost: t\r\nContent-Length: -1\r\n\r\nab", {{400, ""}}, true},
        {"two_hosts", "GET /a HTTP/1.1\r\nHost: t\r\nHost: u\r\n\r\n", {{400, ""}}, true},
        {"no_host", "GET /a HTTP/1.1\r\n\r\n", {{400, ""}}, true},
        {"space_before_colon", "GET /a HTTP/1.1\r\nHost : t\r\n\r\n", {{400, ""}}, true},
        {"host_with_path", "GET /a HTTP/1.1\r\nHost: t/x\r\n\r\n", {{400, ""}}, true},
        {"empty_host", "GET /a HTTP/1.1\r\nHost:\r\n\r\n", {{400, ""}}, true},
        {"version_1_2", "GET /a HTTP/1.2\r\nHost: t\r\n\r\n", {{505, ""}}, true},
        {"version_2_0", "GET /a HTTP/2.0\r\nHost: t\r\n\r\n", {{505, ""}}, true},
        {"coding_gzip", "POST /p HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: gzip\r\n\r\n" + kSmuggled, {{400, ""}}, true},
        {"coding_gzip_then_chunked",
         "POST /p HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n" + kSmuggled, {{501, ""}},
         true},
        {"chunked_twice", "POST /p HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked, chunked\r\n\r\n0\r\n\r\n" + kSmuggled,
         {{400, ""}}, true},
        {"coding_field_twice",
         "POST /p HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" +
             kSmuggled,
         {{400, ""}}, true},
        {"coding_in_http_1_0", "POST /p HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", {{400, ""}}, true},
        {"bad_request_line", "GET/a HTTP/1.1\r\nHost: t\r\n\r\n", {{400, ""}}, true},
        {"bad_percent_encoding", "GET /a%zz HTTP/1.1\r\nHost: t\r\n\r\n", {{400, ""}}, true},
        {"header_too_large", "GET /a HTTP/1.1\r\nHost: t\r\nX-Big: " + std::string(5000, 'x') + "\r\n\r\n",
         {{431, ""}}, true},
        {"body_too_large", "POST /p HTTP/1.1\r\nHost: t\r\nContent-Length: 5000\r\n\r\n" + std::string(5000, 'x'),
         {{413, ""}}, true},
        {"chunked_body_too_large", "POST /p HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n" +
                                       chunk(std::string(800, 'x')) + chunk(std::string(800, 'y')) + "0\r\n\r\n",
         {{413, ""}}, true},
    };
}

// The cases share one door, so a case must leave nothing behind that changes the next one, and
// counters may only be compared as differences.
class FramingTest : public ::testing::TestWithParam<FramingCase> {
protected:
    static void SetUpTestSuite() { sDoor = new TestDoor(); }
    static void TearDownTestSuite() {
        delete sDoor;
        sDoor = nullptr;
    }
    // Owned by the suite: created before its first case, deleted after its last, and valid only in
    // between.
    static TestDoor* sDoor;
};
TestDoor* FramingTest::sDoor = nullptr;

TEST_P(FramingTest, AnswersEachRequestOnceAndClosesOnRefusedFraming) {
    const FramingCase& c = GetParam();
    // Read before anything is sent, since earlier cases have already raised the counter of the
    // shared door.
    const std::size_t refusedBefore = sDoor->door().counters().badRequests;
    RawClient client(sDoor->port());
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.send(c.request));
    if (!c.closed) {
        // Sent straight behind the case's bytes without waiting for an answer. If the door took a
        // body as too long it would swallow the marker, and if too short it would answer the rest
        // of the body first. Where a close is expected the marker is left out, as sending could
        // fail.
        ASSERT_TRUE(client.send("GET /marker HTTP/1.1\r\nHost: t\r\n\r\n"));
    }

    for (std::size_t i = 0; i < c.answers.size(); ++i) {
        const auto answer = client.readAnswer();
        ASSERT_TRUE(answer) << "answer " << i << " missing";
        EXPECT_EQ(answer->status, c.answers[i].status) << answer->statusLine;
        // The status line says HTTP/1.1 even to an HTTP/1.0 client. The space after the number
        // makes sure that the status ends there.
        EXPECT_EQ(answer->statusLine.rfind("HTTP/1.1 " + std::to_string(c.answers[i].status) + " ", 0), 0u)
            << answer->statusLine;
        EXPECT_TRUE(answer->has("content-length"));
        EXPECT_NE(answer->body.rfind("GET /smuggled", 0), 0u) << "a body answered as a request";
        if (!c.answers[i].bodyStart.empty()) {
            EXPECT_EQ(answer->body.rfind(c.answers[i].bodyStart, 0), 0u) << answer->body;
        }
        // The handler's own 403 has a bodyStart and so is not held to the door's JSON form.
        if (c.answers[i].bodyStart.empty() && c.answers[i].status >= 400) {
            EXPECT_EQ(answer->body.rfind("{\"ok\":false,\"error\":", 0), 0u) << answer->body;
        }
        const bool last = i + 1 == c.answers.size();
        // "close" must stand on the last answer of a closing case and on no other. has() is asked
        // first, so at() is not reached for a field the answer lacks.
        EXPECT_EQ(answer->has("connection") && answer->headers.at("connection") == "close", c.closed && last);
        // An HTTP/1.0 client learns that its connection stays.
        EXPECT_EQ(answer->has("connection") && answer->headers.at("connection") == "keep-alive",
                  c.request.find("HTTP/1.0\r\nConnection: keep-alive") != std::string::npos);
    }
    // Framing refusals are counted; a handler's own refusal is not one.
    const bool framingRefused = c.closed && c.answers.back().bodyStart.empty() && c.answers.back().status >= 400;
    // The counter covers 413, 431, 501 and 505 as well as 400. Cases that close after a 200, such
    // as connection_close, must leave it unchanged.
    EXPECT_EQ(sDoor->door().counters().badRequests - refusedBefore, framingRefused ? 1u : 0u);
    if (c.closed) {
        EXPECT_TRUE(client.closedWithin(std::chrono::milliseconds(5000)));
        // In many closing cases kSmuggled follows the refused framing, and a second answer would
        // mean that the door had read on.
        EXPECT_FALSE(client.readAnswer(std::chrono::milliseconds(100))) << "an answer after the refusal";
    } else {
        const auto marker = client.readAnswer();
        ASSERT_TRUE(marker) << "the connection did not stay open";
        // The marker's answer must be the very next one, so neither kSmuggled nor leftover body
        // bytes produced an answer in between.
        EXPECT_EQ(marker->body.rfind("GET /marker", 0), 0u) << "an extra answer came first: " << marker->body;
    }
}

INSTANTIATE_TEST_SUITE_P(Requests, FramingTest, ::testing::ValuesIn(framingCases()),
                         [](const ::testing::TestParamInfo<FramingCase>& info) { return std::string(info.param.name); });

// Common fields are given to the door once and must reach the answers it writes itself as well as
// those of a handler. A field that the handler has set keeps the handler's value.
TEST(FrontDoorAnswers, TheDoorsOwnAnswersCarryTheCommonHeadersAndAHandlersOwnValuesWin) {
    HttpHeaders common;
    common.add("X-Frame-Options", "DENY");
    common.add("Strict-Transport-Security", "max-age=31536000");
    FrontDoor::Limits limits = TestDoor::shortLimits();
    TestDoor door(limits, nullptr, common);
    // The door's own answers: a framing refusal, a time-out.
    const std::pair<std::string, int> own[] = {
        {"GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nHost: a\r\n", 408},
    };
    for (const auto& [request, status] : own) {
        RawClient client(door.port());
        ASSERT_TRUE(client.send(request));
        const auto answer = client.readAnswer(std::chrono::milliseconds(5000));
        ASSERT_TRUE(answer) << request;
        EXPECT_EQ(answer->status, status) << request;
        EXPECT_EQ(answer->headers.at("x-frame-options"), "DENY") << request;
        EXPECT_EQ(answer->headers.at("strict-transport-security"), "max-age=31536000") << request;
    }
    // A handler's answer: what it lacks is added, what it set stays.
    RawClient client(door.port());
    ASSERT_TRUE(client.send("GET /own-policy HTTP/1.1\r\nHost: a\r\n\r\n"));
    const auto answer = client.readAnswer();
    ASSERT_TRUE(answer);
    // The handler's SAMEORIGIN wins over the common DENY, while Strict-Transport-Security, which
    // it did not set, is filled in from the common fields.
    EXPECT_EQ(answer->headers.at("x-frame-options"), "SAMEORIGIN");
    EXPECT_EQ(answer->headers.at("strict-transport-security"), "max-age=31536000");
}

TEST(FrontDoorAnswers, HeadGivesTheLengthWithoutTheBody) {
    TestDoor door;
    RawClient client(door.port());
    // Both requests go out together, so body bytes wrongly sent after the HEAD answer would stand
    // where the GET answer should begin.
    ASSERT_TRUE(client.send("HEAD /a HTTP/1.1\r\nHost: t\r\n\r\nGET /b HTTP/1.1\r\nHost: t\r\n\r\n"));
    // The last argument tells the reader that no body follows; otherwise it would take the
    // announced length from the next answer.
    const auto head = client.readAnswer(std::chrono::milliseconds(5000), true);
    ASSERT_TRUE(head);
    // The length is the one a body would have had: "HEAD /a 0:" makes 10.
    EXPECT_EQ(head->headers.at("content-length"), std::to_string(std::string("HEAD /a 0:").size()));
    const auto next = client.readAnswer();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->body, "GET /b 0:");
}

TEST(FrontDoorAnswers, ABodyInPiecesIsReadWholeBeforeTheHandlerRuns) {
    TestDoor door;
    RawClient client(door.port());
    // The first cut falls inside the name of the length field, the second after 5 of the 10 body
    // bytes, so both header and body have to be put together from several reads.
    ASSERT_TRUE(client.send("POST /p HTTP/1.1\r\nHost: t\r\nContent-Len"));
    // Without the pause the pieces could arrive joined as one. The pauses must stay shorter than
    // the door's deadlines, or a 408 would come instead.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(client.send("gth: 10\r\n\r\n01234"));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(client.readAnswer(std::chrono::milliseconds(100))) << "answered before the body was whole";
    ASSERT_TRUE(client.send("56789"));
    const auto answer = client.readAnswer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "POST /p 10:0123456789");
}

TEST(FrontDoorAnswers, ExpectContinueIsAnsweredBeforeTheBody) {
    TestDoor door;
    RawClient client(door.port());
    // The body is held back until the 100 arrives. A door that waited for the two bytes first
    // would leave both sides waiting until a deadline passed.
    ASSERT_TRUE(client.send("POST /p HTTP/1.1\r\nHost: t\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n"));
    const auto interim = client.readAnswer();
    ASSERT_TRUE(interim);
    EXPECT_EQ(interim->status, 100);
    ASSERT_TRUE(client.send("ok"));
    // The interim 100 does not count as the answer; the real one follows on the same connection
    // after the body.
    const auto answer = client.readAnswer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "POST /p 2:ok");
}

TEST(FrontDoorAnswers, HandlerFieldsWithLineBreaksAreDropped) {
    // The handler's own fields cannot split the answer, whatever they hold.
    FrontDoor door("127.0.0.1", 0, nullptr, TestDoor::shortLimits(),
                   [](const HttpRequest&, HttpResponse& response) {
                       // Written out as it stands, this value would end its line and start a
                       // Set-Cookie field of its own. The whole field is dropped, not just the
                       // part after the line break.
                       response.headers.add("X-Bad", "a\r\nSet-Cookie: evil=1");
                       response.headers.add("X-Good", "fine");
                       // The door counts the length itself: the client must see 3 for "abc". With
                       // 999 it would wait for bytes that never come.
                       response.headers.add("Content-Length", "999");
                       response.body = "abc";
                   },
                   [](const HttpRequest&) { return std::size_t(0); });
    // Port 0 lets the system pick a free port, which port() then gives. A FrontDoor built directly
    // must be started by hand before a client can be served.
    door.start();
    RawClient client(door.port());
    ASSERT_TRUE(client.send("GET / HTTP/1.1\r\nHost: t\r\n\r\n"));
    const auto answer = client.readAnswer();
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->has("set-cookie"));
    EXPECT_FALSE(answer->has("x-bad"));
    EXPECT_EQ(answer->headers.at("x-good"), "fine");
    EXPECT_EQ(answer->headers.at("content-length"), "3");
    EXPECT_EQ(answer->body, "abc");
    door.stop();
}

TEST(FrontDoorAnswers, AHandlerThatThrowsGets500AndTheConnectionGoesOn) {
    FrontDoor door("127.0.0.1", 0, nullptr, TestDoor::shortLimits(),
                   [](const HttpRequest& request, HttpResponse& response) {
                       if (request.path == "/throw") throw std::runtime_error("handler fault");
                       response.body = "fine";
                   },
                   [](const HttpRequest&) { return std::size_t(0); });
    door.start();
    RawClient client(door.port());
    // The second request is already sent when the first one fails, so its answer shows that the
    // exception cost neither the connection nor the bytes waiting on it.
    ASSERT_TRUE(client.send("GET /throw HTTP/1.1\r\nHost: t\r\n\r\nGET /next HTTP/1.1\r\nHost: t\r\n\r\n"));
    const auto failed = client.readAnswer();
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->status, 500);
    // The text is fixed: the exception's own message, "handler fault", must not reach the client.
    EXPECT_EQ(failed->body, "{\"ok\":false,\"error\":\"internal error\"}");
    const auto next = client.readAnswer();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->body, "fine");
    door.stop();
}

}  // namespace
}  // namespace vxdemo::test
