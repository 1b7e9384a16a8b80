// The compact wire's publications: the text around a block's number goes
// once, each frame carries only the numbers that changed, and the page's
// text put back together is the block's text.
#include "CompactPublications.hpp"

#include <gtest/gtest.h>

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using vxdemo::wire::CompactPublications;
using Poco::JSON::Array;
using Poco::JSON::Object;

std::string pub(const std::string& id, const std::string& value) {
    return R"({"action":"update","params":{"Model":"0x1","id":")" + id + R"(","value":)" + value + "}}";
}

TEST(CompactPublications, SplitsATextAroundItsLastNumber) {
    struct Case {
        std::string text;
        bool splits;
        std::string number;
    } cases[] = {
        {pub("a", "42.5"), true, "42.5"},
        {pub("a", "-1.5e-3"), true, "-1.5e-3"},
        {pub("a", "0"), true, "0"},
        {R"({"v":[1,2, 3 ] } )", true, "3"},
        {pub("a", "\"42\""), false, ""},      // a string, not a number
        {R"({"v":"x 42"})", false, ""},       // digits inside a string
        {pub("a", "01"), false, ""},          // not a JSON number
        {pub("a", "1."), false, ""},
        {pub("a", "true"), false, ""},
        {"42", false, ""},                    // nothing before it
        {"", false, ""},
    };
    for (const Case& c : cases) {
        std::size_t begin = 0, end = 0;
        EXPECT_EQ(CompactPublications::split(c.text, begin, end), c.splits) << c.text;
        if (c.splits) {
            EXPECT_EQ(c.text.substr(begin, end - begin), c.number) << c.text;
        }
    }
}

TEST(CompactPublications, OnlyChangedNumbersGoAndNewKeysFirst) {
    CompactPublications p;
    EXPECT_TRUE(p.take().empty());
    ASSERT_TRUE(p.add("/vx_hmi", pub("a", "1")));
    ASSERT_TRUE(p.add("/vx_hmi", pub("b", "2")));
    ASSERT_TRUE(p.add("/vx_hmi", pub("a", "1.5")));  // the newest number of a frame
    std::vector<std::string> out = p.take();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], R"({"type":"keys","from":0,"keys":[["/vx_hmi","{\"action\":\"update\",\"params\":{\"Model\":\"0x1\",\"id\":\"a\",\"value\":","}}"],["/vx_hmi","{\"action\":\"update\",\"params\":{\"Model\":\"0x1\",\"id\":\"b\",\"value\":","}}"]]})");
    EXPECT_EQ(out[1], R"({"type":"values","k":[1,1,0,1],"v":[2,1.5]})");
    // The same numbers again: nothing to send.
    ASSERT_TRUE(p.add("/vx_hmi", pub("a", "1.5")));
    ASSERT_TRUE(p.add("/vx_hmi", pub("b", "2")));
    EXPECT_FALSE(p.pending());
    EXPECT_TRUE(p.take().empty());
    // One changed, one new: only the new key and the two numbers.
    ASSERT_TRUE(p.add("/vx_hmi", pub("b", "3")));
    ASSERT_TRUE(p.add("/other", pub("c", "4")));
    out = p.take();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], R"({"type":"keys","from":2,"keys":[["/other","{\"action\":\"update\",\"params\":{\"Model\":\"0x1\",\"id\":\"c\",\"value\":","}}"]]})");
    EXPECT_EQ(out[1], R"({"type":"values","k":[1,2],"v":[3,4]})");
    // A browser that joins: every key and every newest number.
    const std::vector<std::string> key = p.keyframe();
    ASSERT_EQ(key.size(), 2u);
    EXPECT_NE(key[0].find(R"("from":0)"), std::string::npos);
    EXPECT_EQ(key[1], R"({"type":"values","k":[0,3],"v":[1.5,3,4]})");
    // Numbers forgotten: the table stays, the next number goes whatever it is.
    p.forgetNumbers();
    EXPECT_EQ(p.keyframe().size(), 1u);
    ASSERT_TRUE(p.add("/vx_hmi", pub("a", "1.5")));
    out = p.take();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], R"({"type":"values","k":[0,1],"v":[1.5]})");
}

TEST(CompactPublications, ABlockWhoseTextChangedEndsOnItsNewestNumber) {
    CompactPublications p;
    ASSERT_TRUE(p.add("/vx_hmi", R"({"id":"a","unit":"%","value":1})"));
    ASSERT_TRUE(p.add("/vx_hmi", R"({"id":"a","unit":"bar","value":2})"));
    ASSERT_TRUE(p.add("/vx_hmi", R"({"id":"a","unit":"%","value":3})"));
    const std::vector<std::string> out = p.take();
    ASSERT_EQ(out.size(), 2u);
    // Key 1 ("bar") before key 0 ("%", changed last).
    EXPECT_EQ(out[1], R"({"type":"values","k":[1,1,0,1],"v":[2,3]})");
}

TEST(CompactPublications, TextsThatDoNotFitAreLeftToTheCaller) {
    CompactPublications p;
    EXPECT_FALSE(p.add("/vx_hmi", R"({"id":"a","value":"text"})"));
    EXPECT_FALSE(p.add("/vx_hmi", pub(std::string(CompactPublications::kMaxFrameBytes, 'x'), "1")));
    // Bounded table: a text past the last key is sent whole, those in it still go.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < CompactPublications::kMaxKeys + 10; ++i) kept += p.add("/vx_hmi", pub(std::to_string(i), "1"));
    EXPECT_EQ(kept, CompactPublications::kMaxKeys);
    EXPECT_FALSE(p.add("/vx_hmi", pub("new", "1")));
    EXPECT_TRUE(p.add("/vx_hmi", pub("0", "2")));
    // ... and so is one past the table's bytes.
    CompactPublications big;
    const std::string pad(4000, 'x');
    std::size_t entries = 0;
    for (std::size_t i = 0; i < 3000; ++i) entries += big.add("/vx_hmi", pub(pad + std::to_string(i), "1"));
    EXPECT_GT(entries, 1000u);
    EXPECT_LE(entries * 2 * 4000, CompactPublications::kMaxTableBytes);
}

/// Frames of a run of publications, and the texts the page must put back,
/// for the page decoder's test (web/tests/unit/fixtures).
TEST(CompactPublications, WritesThePageDecodersFixture) {
    CompactPublications p;
    std::ostringstream fixture;
    fixture << "{\"frames\":[";
    const char* numbers[] = {"1", "1", "-2.25", "1e-7", "1e+21", "3", "3"};
    for (int frame = 0; frame < 7; ++frame) {
        std::vector<std::string> texts;
        for (int block = 0; block < 3; ++block) {
            if (block == 2 && frame % 2) continue;  // this one publishes every other frame
            const std::string text = pub("b" + std::to_string(block), numbers[(frame + block) % 7]);
            ASSERT_TRUE(p.add("/vx_hmi", text));
            texts.push_back(text);
        }
        const std::vector<std::string> out = p.take();
        fixture << (frame ? "," : "") << "{\"messages\":[";
        for (std::size_t i = 0; i < out.size(); ++i) fixture << (i ? "," : "") << out[i];
        fixture << "],\"published\":[";
        for (std::size_t i = 0; i < texts.size(); ++i) {
            Poco::JSON::Array a;
            a.add(texts[i]);
            std::ostringstream t;
            a.stringify(t);
            fixture << (i ? "," : "") << t.str().substr(1, t.str().size() - 2);
        }
        fixture << "]}";
    }
    fixture << "]}\n";
    const std::string path = std::string(VX_TEST_SOURCE_DIR) + "/../web/tests/unit/fixtures/compact-publications.json";
    if (std::getenv("VX_WRITE_FIXTURES")) {
        std::ofstream(path) << fixture.str();
        return;
    }
    std::ifstream kept(path);
    std::stringstream text;
    text << kept.rdbuf();
    EXPECT_EQ(text.str(), fixture.str()) << "the encoder's output changed: check it, then VX_WRITE_FIXTURES=1 rewrites " << path;
}

}  // namespace
