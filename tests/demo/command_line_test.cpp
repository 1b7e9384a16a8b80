// Command-line options of the demo host.
#include "CommandLine.hpp"

#include <gtest/gtest.h>

namespace {

using vxdemo::Options;
using vxdemo::parseCommandLine;
using vxdemo::UsageError;

// The second argument is the plug-in used when no --plugin is given. A rate of 0 can only mean
// that none was given, since "--rate 0" is refused further down.
TEST(CommandLine, DefaultsServeLoopbackOnPort8080WithTheBuiltPlugin) {
    Options o = parseCommandLine({}, "/build/libcustomwebblocks.so");
    EXPECT_EQ(o.pluginPath, "/build/libcustomwebblocks.so");
    EXPECT_EQ(o.bindAddress, "127.0.0.1");
    EXPECT_EQ(o.port, 8080);
    EXPECT_EQ(o.rate, 0);
    EXPECT_TRUE(o.modelFile.empty());
    EXPECT_FALSE(o.help);
}

// A value may follow as the next argument or after "=". --allow-host is given once each way, and
// its values add up in order instead of the last one winning. Port 0 is a valid choice, and
// --plugin must win over "default.so".
TEST(CommandLine, ReadsEveryOptionInBothSpellings) {
    Options o = parseCommandLine({"--model", "m.json", "--save-to=out.json", "--port", "0", "--bind=0.0.0.0",
                                  "--rate", "20", "--allow-host", "dash.lan", "--allow-host=x:1", "--plugin", "p.so", "--state-dir", "/var/lib/x"},
                                 "default.so");
    EXPECT_EQ(o.modelFile, "m.json");
    EXPECT_EQ(o.saveTo, "out.json");
    EXPECT_EQ(o.port, 0);
    EXPECT_EQ(o.bindAddress, "0.0.0.0");
    EXPECT_EQ(o.rate, 20);
    EXPECT_EQ(o.extraHosts, (std::vector<std::string>{"dash.lan", "x:1"}));
    EXPECT_EQ(o.pluginPath, "p.so");
    EXPECT_EQ(o.stateDir, "/var/lib/x");
}

TEST(CommandLine, RefusesWhatItCannotUse) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // 65536 is one past the largest port, and "80a" must not be read as 80 with the rest dropped.
    // A value left out ("--model" at the end) and an empty one ("--bind=") are different errors
    // with different texts.
    const Case cases[] = {
        {{"--port", "65536"}, "--port: expected a whole number from 0 to 65535, got '65536'"},
        {{"--port", "80a"}, "--port: expected a whole number from 0 to 65535, got '80a'"},
        {{"--rate", "0"}, "--rate: expected steps per second from 1 to 1000, got '0'"},
        {{"--model"}, "--model: missing value"},
        {{"--verbose"}, "unknown option '--verbose' (see --help)"},
        {{"--bind="}, "--bind: missing address"},
        {{"--state-dir="}, "--state-dir: missing directory"},
    };
    for (const Case& c : cases) {
        // The failure line is reached only when parsing returns. An exception of another type is
        // not caught here, and GoogleTest reports it as a failure.
        try {
            parseCommandLine(c.args, "p.so");
            ADD_FAILURE() << c.args[0] << " accepted";
        } catch (const UsageError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

}  // namespace
