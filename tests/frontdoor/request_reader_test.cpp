// RequestReader fed as a socket may deliver: all at once or one byte at a
// time must read the same request, use exactly its bytes and leave the next
// request's bytes alone.
#include "RequestReader.hpp"

#include <gtest/gtest.h>

namespace vxdemo {
namespace {

struct Fed {
    RequestReader::State state;
    HttpRequest request;
    std::string left;  ///< bytes not used
    int status = 0;
};

/// Feeds `bytes` in pieces of `piece`, keeping what was not used as a
/// connection does, with a body limit of 64.
Fed feedInPieces(const std::string& bytes, std::size_t piece) {
    RequestReader reader(1024);
    std::string buffer;
    std::size_t offered = 0;
    while (true) {
        if (reader.state() == RequestReader::State::HeadDone) {
            reader.setBodyLimit(64);
            buffer.erase(0, reader.feed(buffer.data(), buffer.size()));
        }
        const auto state = reader.state();
        if (state == RequestReader::State::Done || state == RequestReader::State::Refused) break;
        if (offered == bytes.size()) break;
        const std::size_t n = std::min(piece, bytes.size() - offered);
        buffer.append(bytes, offered, n);
        offered += n;
        buffer.erase(0, reader.feed(buffer.data(), buffer.size()));
    }
    Fed fed{reader.state(), {}, buffer + bytes.substr(offered), reader.refusalStatus()};
    if (fed.state == RequestReader::State::Done) fed.request = reader.take();
    return fed;
}

TEST(RequestReader, ReadsTheSameRequestWhateverThePieces) {
    const std::string next = "GET /next HTTP/1.1\r\nHost: t\r\n\r\n";
    const std::vector<std::string> requests = {
        "GET /a?b=c HTTP/1.1\r\nHost: t\r\nX-One: 1\r\n\r\n",
        "POST /p HTTP/1.1\r\nHost: t\r\nContent-Length: 5\r\n\r\nhello",
        "POST /p HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2;e=1\r\nde\r\n0\r\n\r\n",
    };
    for (const auto& request : requests) {
        const Fed whole = feedInPieces(request + next, request.size() + next.size());
        ASSERT_EQ(whole.state, RequestReader::State::Done) << request;
        EXPECT_EQ(whole.left, next) << request;
        for (const std::size_t piece : {std::size_t(1), std::size_t(2), std::size_t(7)}) {
            const Fed pieces = feedInPieces(request + next, piece);
            ASSERT_EQ(pieces.state, RequestReader::State::Done) << request << " in pieces of " << piece;
            EXPECT_EQ(pieces.request.method, whole.request.method);
            EXPECT_EQ(pieces.request.target, whole.request.target);
            EXPECT_EQ(pieces.request.body, whole.request.body);
            EXPECT_EQ(pieces.request.headers.items(), whole.request.headers.items());
            EXPECT_EQ(pieces.left, next);
        }
    }
}

TEST(RequestReader, SplitsTheTargetAndKeepsTheFieldsInOrder) {
    const Fed fed = feedInPieces("GET /api/hi%2Fst?from=1&to=%20 HTTP/1.1\r\nHost: t\r\nB: 2\r\nA: 1\r\n\r\n", 3);
    ASSERT_EQ(fed.state, RequestReader::State::Done);
    EXPECT_EQ(fed.request.path, "/api/hi/st");
    EXPECT_EQ(fed.request.query, "from=1&to=%20");
    EXPECT_EQ(fed.request.version, 11);
    const std::vector<std::pair<std::string, std::string>> fields = {{"Host", "t"}, {"B", "2"}, {"A", "1"}};
    EXPECT_EQ(fed.request.headers.items(), fields);
}

TEST(RequestReader, RefusesADeclaredBodyOverTheLimitBeforeReadingIt) {
    const Fed fed = feedInPieces("POST /p HTTP/1.1\r\nHost: t\r\nContent-Length: 65\r\n\r\n", 1);
    EXPECT_EQ(fed.state, RequestReader::State::Refused);
    EXPECT_EQ(fed.status, 413);
    const Fed atLimit = feedInPieces("POST /p HTTP/1.1\r\nHost: t\r\nContent-Length: 64\r\n\r\n" + std::string(64, 'x'), 5);
    EXPECT_EQ(atLimit.state, RequestReader::State::Done);
    EXPECT_EQ(atLimit.request.body.size(), 64u);
}

}  // namespace
}  // namespace vxdemo
