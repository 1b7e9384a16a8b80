// What a Host field may hold (host[:port]) and how a request-target splits.
#include "HostField.hpp"
#include "RequestTarget.hpp"

#include <gtest/gtest.h>

namespace vxdemo {
namespace {

// Checks two parsing functions directly, without a running door. isValidHostField() goes through a
// table of accepted and refused values, while splitRequestTarget() returns whether a target is
// well formed and writes path and query into a structure that is reused from call to call.
TEST(HostField, TakesAHostWithAnOptionalPortAndNothingElse) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"localhost", true},          {"plant.example:8443", true}, {"127.0.0.1:80", true},
        {"[::1]", true},              {"[::1]:8080", true},         {"a-b_c~d", true},
        {"", false},                  {":80", false},               {"host:", false},
        {"host:65536", false},        {"host:8o", false},           {"host:123456", false},
        {"user@host", false},         {"host/path", false},         {"host name", false},
        {"[::1", false},              {"[zz::1]", false},           {"[::1]x", false},
        {"host:80:81", false},        {"ho\tst", false},
    };
    // Ports end at 65535, so 65536 is refused. The value is printed on failure, as the loop alone
    // would not tell which row failed.
    for (const auto& [value, valid] : cases) EXPECT_EQ(isValidHostField(value), valid) << '"' << value << '"';
}

TEST(RequestTarget, SplitsPathAndQueryAndDecodesOnlyThePath) {
    RequestTargetParts parts;
    // The path's %2F becomes a slash like any other, while %41 in the query stays as sent.
    ASSERT_TRUE(splitRequestTarget("/a%2Fb/c?x=%41&y", parts));
    EXPECT_EQ(parts.path, "/a/b/c");
    EXPECT_EQ(parts.query, "x=%41&y");
    ASSERT_TRUE(splitRequestTarget("http://h:1/p?q", parts));
    EXPECT_EQ(parts.path, "/p");
    EXPECT_EQ(parts.query, "q");
    ASSERT_TRUE(splitRequestTarget("http://h?q", parts));
    EXPECT_EQ(parts.path, "/");
    EXPECT_EQ(parts.query, "q");
    ASSERT_TRUE(splitRequestTarget("*", parts));
    EXPECT_EQ(parts.path, "*");
    // An escape needs two hexadecimal digits: the first target ends after one, the second has a
    // "g".
    EXPECT_FALSE(splitRequestTarget("/a%2", parts));
    EXPECT_FALSE(splitRequestTarget("/a%g1", parts));
}

}  // namespace
}  // namespace vxdemo
