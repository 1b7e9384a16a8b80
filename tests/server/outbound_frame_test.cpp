// One frame's messages: publications coalesce per publisher, everything else
// keeps its order; merging frames keeps both rules.
#include "BrowserFanout.hpp"
#include "OutboundEvents.hpp"
#include "OutboundFrame.hpp"

#include <gtest/gtest.h>

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <string>
#include <vector>

namespace {

using vxdemo::OutboundFrame;

// Wraps a message as shared constant text, so frames can hold the same string without copying it.
OutboundFrame::Text text(const std::string& s) { return std::make_shared<const std::string>(s); }

/// The frame's messages as their compact texts, in order.
std::vector<std::string> messagesOf(const OutboundFrame& frame) {
    // Goes through the encoded form and parses it again, so the tests judge what is sent and not
    // the frame's inner storage.
    Poco::JSON::Parser parser;
    auto o = parser.parse(frame.encode()).extract<Poco::JSON::Object::Ptr>();
    EXPECT_EQ(o->getValue<std::string>("type"), "batch");
    // Exactly "type" and "messages", so an extra member in the envelope is noticed.
    EXPECT_EQ(o->size(), 2u);
    std::vector<std::string> out;
    auto list = o->getArray("messages");
    for (std::size_t i = 0; i < list->size(); ++i) out.push_back(list->getObject(static_cast<unsigned>(i))->getValue<std::string>("m"));
    return out;
}

// The smallest object messagesOf can read back. The text is inserted without escaping, so it must
// hold no quotes or backslashes.
std::string msg(const std::string& m) { return "{\"m\":\"" + m + "\"}"; }

// A newer publication removes the older one with the same key and goes to the end. In the second
// row p1, a1, p2, a2, p3 becomes p1, p2, a2, p3: a1 disappears and a2 stays behind p2, where it
// was added.
TEST(OutboundFrame, PublicationsCoalescePerKeyAndOrderedMessagesKeepTheirPlace) {
    struct Step {
        bool ordered;
        // Read only for publications. Key 0 means no key, and such publications never replace one
        // another.
        OutboundFrame::Key key;
        const char* m;
    };
    struct Case {
        const char* label;
        std::vector<Step> steps;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"newest publication of a block wins, at the newest place",
         {{false, 1, "a1"}, {false, 2, "b1"}, {false, 1, "a2"}},
         {"b1", "a2"}},
        {"params keep their order between publications",
         {{true, 0, "p1"}, {false, 1, "a1"}, {true, 0, "p2"}, {false, 1, "a2"}, {true, 0, "p3"}},
         {"p1", "p2", "a2", "p3"}},
        {"equal params are never merged",
         {{true, 0, "p"}, {true, 0, "p"}, {true, 0, "p"}},
         {"p", "p", "p"}},
        {"publications without a key are all kept",
         {{false, 0, "x1"}, {false, 0, "x2"}, {false, 300, "k1"}},
         {"x1", "x2", "k1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        OutboundFrame f;
        for (const Step& s : c.steps) {
            if (s.ordered) f.addOrdered(text(msg(s.m)));
            else f.addPublication(s.key, text(msg(s.m)));
        }
        EXPECT_EQ(messagesOf(f), c.expected);
        // Counts the messages that remain, not the calls: the first row adds three and keeps two.
        EXPECT_EQ(f.size(), c.expected.size());
    }
}

// The merged frame must stay bounded in publications however many frames go in. Of 500 * 20
// publications the last 20 remain, while all 500 ordered messages do, which makes 520.
TEST(OutboundFrame, MergingManyFramesKeepsOneValuePerBlockAndEveryParamInOrder) {
    // A browser that is behind merges frame after frame into one.
    OutboundFrame merged;
    const int frames = 500, blocks = 20;
    for (int f = 0; f < frames; ++f) {
        OutboundFrame next;
        // Keys start at 1 because 0 would switch coalescing off. The text carries block and frame,
        // such as "v3.499", so a stale value can be recognised.
        for (int b = 0; b < blocks; ++b) next.addPublication(static_cast<OutboundFrame::Key>(b + 1), text(msg("v" + std::to_string(b) + "." + std::to_string(f))));
        next.addOrdered(text(msg("p" + std::to_string(f))));
        merged.append(next);
    }
    const std::vector<std::string> got = messagesOf(merged);
    ASSERT_EQ(got.size(), static_cast<std::size_t>(frames + blocks));
    // Counts up with each ordered message found, which catches a lost, repeated or swapped one in
    // a single pass.
    int nextParam = 0;
    std::vector<std::string> values;
    for (const std::string& m : got) {
        if (m[0] == 'p') EXPECT_EQ(m, "p" + std::to_string(nextParam++));
        else values.push_back(m);
    }
    EXPECT_EQ(nextParam, frames);
    ASSERT_EQ(values.size(), static_cast<std::size_t>(blocks));
    // The last frame added its blocks in the order 0 to 19, and merging has to keep that order:
    // "v0.499" first, "v19.499" last.
    for (int b = 0; b < blocks; ++b) EXPECT_EQ(values[static_cast<std::size_t>(b)], "v" + std::to_string(b) + "." + std::to_string(frames - 1));
    EXPECT_EQ(merged.orderedCount(), static_cast<std::size_t>(frames));
}

// The limit is 3 and the three lookups below use it up. A known pair still gets its number
// afterwards, but a new one gets 0, so its publications are all kept instead of being merged with
// another's.
TEST(OutboundFrame, PublishersGetStableDistinctNumbersWithinTheLimit) {
    vxdemo::PublisherKeys keys(3);
    const auto a = keys.keyOf("/c", "\"a\""), b = keys.keyOf("/c", "\"b\""), other = keys.keyOf("/d", "\"a\"");
    EXPECT_NE(a, 0u);
    EXPECT_NE(a, b);
    // The same id on another channel is another publisher.
    EXPECT_NE(a, other);
    EXPECT_EQ(keys.keyOf("/c", "\"a\""), a);
    EXPECT_EQ(keys.keyOf("/c", ""), 0u);          // no key: never coalesced
    EXPECT_EQ(keys.keyOf("/c", "\"late\""), 0u);  // past the limit
    EXPECT_EQ(keys.keyOf("/d", "\"a\""), other);
}

// The key is the id exactly as written in the JSON, with quotes and escapes, so the text "42" and
// the number 42 stay apart. A missing or unterminated id gives an empty key, which PublisherKeys
// turns into 0.
TEST(OutboundFrame, PublicationKeyIsThePublishersId) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"action":"update","params":{"Model":"m","id":"inst-1","value":3}})", R"("inst-1")"},
        {R"({"params":{"id":"a\"b","value":1}})", R"("a\"b")"},
        {R"({"params":{"id":42,"value":1}})", "42"},
        {R"({"params":{"value":1}})", ""},
        {R"({"params":{"id":"unterminated)", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(vxdemo::publicationKey(c.first), c.second) << c.first;
}

TEST(BrowserFanout, EventsBecomeTodaysMessages) {
    vxdemo::OutboundEvent param;
    param.kind = vxdemo::OutboundEvent::Kind::Param;
    param.handle = 7;
    param.name = "Value";
    param.text = "12.5";
    // Copied from param, so it still has the text "12.5". The encoded value must nevertheless be
    // the logical true, which shows that isFlag decides which of the two is sent.
    vxdemo::OutboundEvent flag = param;
    flag.isFlag = true;
    flag.flag = true;
    vxdemo::OutboundEvent pub;
    pub.kind = vxdemo::OutboundEvent::Kind::Publication;
    pub.channel = "/vx_hmi";
    pub.text = R"({"params":{"id":"x"}})";
    Poco::JSON::Parser parser;
    auto p = parser.parse(vxdemo::BrowserFanout::encode(param)).extract<Poco::JSON::Object::Ptr>();
    EXPECT_EQ(p->getValue<std::string>("type"), "param");
    EXPECT_EQ(p->getValue<double>("handle"), 7);
    EXPECT_EQ(p->getValue<std::string>("value"), "12.5");
    auto f = parser.parse(vxdemo::BrowserFanout::encode(flag)).extract<Poco::JSON::Object::Ptr>();
    EXPECT_EQ(f->getValue<bool>("value"), true);
    auto q = parser.parse(vxdemo::BrowserFanout::encode(pub)).extract<Poco::JSON::Object::Ptr>();
    EXPECT_EQ(q->getValue<std::string>("type"), "publish");
    // The publication's own JSON has to come back character for character.
    EXPECT_EQ(q->getValue<std::string>("text"), pub.text);
}

}  // namespace
