// The history's command-line options: read in both spellings, and every
// value that cannot work refused with the option named.
#include "CommandLine.hpp"

#include <gtest/gtest.h>

namespace {

using vxdemo::Options;
using vxdemo::parseCommandLine;
using vxdemo::UsageError;

// Hands argument lists straight to parseCommandLine and checks either the history fields of the
// Options it returns or the text of the UsageError it throws. Each parse starts from its own list,
// so nothing carries over from one call to the next.
TEST(HistoryOptions, DefaultsAndBothSpellingsAreRead) {
    Options o = parseCommandLine({}, "p.so");
    EXPECT_EQ(o.historyRecentSeconds, 60);
    EXPECT_EQ(o.historyLongSeconds, 3600);
    EXPECT_EQ(o.historyBucketSeconds, 5);
    EXPECT_EQ(o.historyRawKeepSeconds, 86400);
    EXPECT_EQ(o.historySecondKeepSeconds, 7 * 86400);
    EXPECT_EQ(o.historyMinuteKeepSeconds, 365 * 86400);
    // 3650 * 86400 is 315360000, which a 32-bit int still holds, so the expected product does not
    // overflow.
    EXPECT_EQ(o.historyHourKeepSeconds, 3650 * 86400);
    // One call mixes the two-argument form with the --name=value form. 120.5 and 0.25 are exact in
    // binary floating point, so plain equality is enough.
    o = parseCommandLine({"--history-recent", "120.5", "--history-long=7200", "--history-bucket", "0.25"}, "p.so");
    EXPECT_EQ(o.historyRecentSeconds, 120.5);
    EXPECT_EQ(o.historyLongSeconds, 7200);
    EXPECT_EQ(o.historyBucketSeconds, 0.25);
}

TEST(HistoryOptions, ValuesThatCannotWorkAreRefusedNamingTheOption) {
    const struct {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"--history-recent", "0"}, "--history-recent: expected seconds from 1 to 3600, got '0'"},
        {{"--history-recent", "3601"}, "--history-recent: expected seconds from 1 to 3600"},
        {{"--history-recent", "ten"}, "--history-recent: expected seconds"},
        {{"--history-recent", "nan"}, "--history-recent: expected seconds"},
        {{"--history-recent"}, "--history-recent: missing value"},
        {{"--history-long", "-5"}, "--history-long: expected seconds from 1 to 2678400"},
        {{"--history-long", "1e9"}, "--history-long: expected seconds"},
        {{"--history-bucket", "0"}, "--history-bucket: expected seconds from 0.01 to 86400"},
        {{"--history-bucket", "inf"}, "--history-bucket: expected seconds"},
        {{"--history-recent", "900", "--history-long", "600"},
         "--history-long (600 s) must be at least --history-recent (900 s)"},
        {{"--history-long", "60", "--history-recent", "60", "--history-bucket", "120"},
         "--history-bucket (120 s) must not be longer than --history-long (60 s)"},
        {{"--history-long", "2678400", "--history-bucket", "1"},
         "--history-long / --history-bucket gives 2678400 buckets per series; at most 1000000"},
    };
    // The last three rows hold values that pass alone and fail together: 2678400 s in buckets of 1
    // s would need 2678400 buckets, above the limit of 1000000.
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown);
        try {
            parseCommandLine(c.args, "p.so");
            // Reached only when nothing was thrown. ADD_FAILURE does not leave the test, so the
            // remaining rows still run.
            ADD_FAILURE() << "accepted";
        } catch (const UsageError& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
    }
    EXPECT_NE(vxdemo::usageText().find("--history-recent"), std::string::npos);
}

}  // namespace
