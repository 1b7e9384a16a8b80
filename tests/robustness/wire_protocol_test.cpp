// The demo host's replies to what a browser sends must be JSON that a
// standard reader accepts, whatever bytes the browser sent: a reply with
// invalid UTF-8 is a WebSocket text frame that the browser must refuse
// (it closes the connection), so the user never sees why.
#include "support/json_validity.hpp"

#include "WireProtocol.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace wire = vxdemo::wire;

struct RefusedMessage {
    const char* label;
    std::string text;
};

void PrintTo(const RefusedMessage& m, std::ostream* os) { *os << m.label; }

class WireReplies : public ::testing::TestWithParam<RefusedMessage> {};

TEST_P(WireReplies, TheErrorReplyIsValidJson) {
    const wire::Decoded decoded = wire::decodeClientMessage(GetParam().text);
    ASSERT_FALSE(decoded.message.has_value());
    ASSERT_FALSE(decoded.error.empty());
    testsupport::expectParsesEverywhere(wire::encodeError(decoded.error, decoded.id));
}

std::string repeated(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Messages, WireReplies,
    ::testing::Values(
        // The refusal quotes the first 64 bytes of a name: a cut through a
        // multi-byte character leaves invalid UTF-8 in the reply.
        RefusedMessage{"LongEventName",
                       "{\"type\":\"tuning\",\"handle\":1,\"event\":\"" + repeated("\xE2\x82\xAC", 30) + "\",\"value\":1}"},
        RefusedMessage{"LongTypeName", "{\"type\":\"x" + repeated("\xC3\xA9", 40) + "\"}"},
        // The parser's message quotes the first byte of an unexpected
        // multi-byte character as it is.
        RefusedMessage{"ByteOrderMark", "\xEF\xBB\xBF{}"},
        RefusedMessage{"UnexpectedCharacter", "{\"type\":\xC3\xA9}"},
        RefusedMessage{"StrayByte", "{\"type\":\xFF}"},
        RefusedMessage{"Latin1Text", "{\"type\":\"param\",\"name\":\"caf\xE9\"}"},
        // Plain refusals stay fine.
        RefusedMessage{"NotAnObject", "[1,2]"}, RefusedMessage{"MissingType", "{}"}),
    [](const ::testing::TestParamInfo<RefusedMessage>& info) { return info.param.label; });

TEST(WireRoundTrip, ANamedValueSentBackDecodesToTheSameText) {
    const std::string value = "{\"a\":\"\xF0\x9F\x98\x80\\u0000\"}";
    const std::string echo = wire::encodeParamText(4, "Configuration", value);
    testsupport::expectParsesEverywhere(echo);
    const wire::Decoded back = wire::decodeClientMessage(echo);
    ASSERT_TRUE(back.message.has_value()) << back.error;
    const auto* param = std::get_if<wire::ParamMessage>(&*back.message);
    ASSERT_NE(param, nullptr);
    EXPECT_EQ(param->value, value);
    EXPECT_EQ(param->name, "Configuration");
}

}  // namespace
