// Which Host and Origin headers may drive the host.
#include "RequestGuard.hpp"

#include <gtest/gtest.h>

namespace {

using vxdemo::RequestGuard;

// Null and "" are different cases: a null header is passed to check() as a null pointer, an empty
// one as an empty string.
struct Headers {
    const char* label;
    const char* host;    // null: absent
    const char* origin;  // null: absent
    bool accepted;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Headers. Without it a failing case would be printed as raw bytes.
void PrintTo(const Headers& h, std::ostream* os) { *os << h.label; }

class GuardOnLoopback : public ::testing::TestWithParam<Headers> {};

TEST_P(GuardOnLoopback, AcceptsOnlyTheServedAddressAndItsOrigin) {
    RequestGuard guard("127.0.0.1", 8080, {});
    const Headers& h = GetParam();
    // A std::string must not be built from a null pointer, so "" stands in here; the call below
    // still passes null for an absent header.
    std::string host = h.host ? h.host : "", origin = h.origin ? h.origin : "";
    std::string reason = guard.check(h.host ? &host : nullptr, h.origin ? &origin : nullptr);
    // check() returns the reason for a refusal, and an empty string means accepted.
    EXPECT_EQ(reason.empty(), h.accepted) << reason;
}

INSTANTIATE_TEST_SUITE_P(
    RequestGuard, GuardOnLoopback,
    ::testing::Values(Headers{"page", "127.0.0.1:8080", "http://127.0.0.1:8080", true},
                      Headers{"script without origin", "127.0.0.1:8080", nullptr, true},
                      Headers{"localhost", "localhost:8080", "http://localhost:8080", true},
                      Headers{"host in capitals", "LOCALHOST:8080", "http://localhost:8080", true},
                      Headers{"ipv6 loopback", "[::1]:8080", "http://[::1]:8080", true},
                      Headers{"no host", nullptr, nullptr, false},
                      Headers{"empty host", "", nullptr, false},
                      Headers{"rebound name", "attacker.example:8080", nullptr, false},
                      Headers{"other port", "127.0.0.1:8081", nullptr, false},
                      Headers{"port left out", "127.0.0.1", nullptr, false},
                      Headers{"other site", "127.0.0.1:8080", "http://attacker.example", false},
                      Headers{"other loopback name as origin", "127.0.0.1:8080", "http://localhost:8080", false},
                      Headers{"https origin", "127.0.0.1:8080", "https://127.0.0.1:8080", false},
                      Headers{"null origin", "127.0.0.1:8080", "null", false},
                      Headers{"origin with path", "127.0.0.1:8080", "http://127.0.0.1:8080/", false}),
    [](const ::testing::TestParamInfo<Headers>& info) {
        std::string n;
        // GoogleTest allows only letters, digits and underscores in these names, so "other port"
        // becomes "other_port". Labels must still differ after this, as names have to be unique.
        for (char c : std::string(info.param.label)) n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return n;
    });

TEST(RequestGuard, NamesTheRefusedHeader) {
    RequestGuard guard("127.0.0.1", 8080, {});
    std::string host = "evil.example:8080", origin = "http://evil.example";
    EXPECT_EQ(guard.check(&host, nullptr), "Host 'evil.example:8080' is not the address this host serves");
    std::string own = "127.0.0.1:8080";
    // The Host is a good one here, so that the refusal can only come from the Origin.
    EXPECT_EQ(guard.check(&own, &origin), "Origin 'http://evil.example' is not this page's origin");
    EXPECT_EQ(guard.check(nullptr, nullptr), "missing Host header");
}

TEST(RequestGuard, ABoundAddressAndExtraNamesAreAccepted) {
    // An extra name without a port is accepted with the served one, as dash.lan:9000, while
    // other.lan:1234 brings its own. Loopback stays accepted although the guard is bound to
    // another address.
    RequestGuard guard("192.168.1.5", 9000, {"dash.lan", "other.lan:1234"});
    for (const char* ok : {"192.168.1.5:9000", "dash.lan:9000", "other.lan:1234", "127.0.0.1:9000"}) {
        std::string h = ok;
        EXPECT_EQ(guard.check(&h, nullptr), "") << ok;
    }
    std::string wildcard = "0.0.0.0:9000";
    EXPECT_NE(guard.check(&wildcard, nullptr), "");
    RequestGuard any("0.0.0.0", 9000, {});
    EXPECT_NE(any.check(&wildcard, nullptr), "");  // a wildcard is no name a browser uses
}

TEST(RequestGuard, PortEightyMayBeLeftOut) {
    RequestGuard guard("127.0.0.1", 80, {});
    // Port 80 is the default for http, so browsers leave it out of both headers. On port 8080 the
    // same omission is refused, as the "port left out" case shows.
    std::string bare = "localhost", origin = "http://localhost";
    EXPECT_EQ(guard.check(&bare, &origin), "");
}

}  // namespace
