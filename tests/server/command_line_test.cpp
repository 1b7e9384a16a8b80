// Command-line options of the demo host.
#include "CommandLine.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using vxdemo::Options;
using vxdemo::parseCommandLine;
using vxdemo::UsageError;

// The second argument is the plug-in path to fall back on when --plugin is not given.
TEST(CommandLine, DefaultsServeLoopbackOnPort8080WithTheBuiltPlugin) {
    Options o = parseCommandLine({}, "/build/libcustomwebblocks.so");
    EXPECT_EQ(o.pluginPath, "/build/libcustomwebblocks.so");
    EXPECT_EQ(o.bindAddress, "127.0.0.1");
    EXPECT_EQ(o.port, 8080);
    // Zero stands for a rate not given: --rate itself accepts only 1 to 1000, so it cannot be
    // confused with a value from the command line.
    EXPECT_EQ(o.rate, 0);
    EXPECT_TRUE(o.modelFile.empty());
    EXPECT_FALSE(o.help);
    EXPECT_TRUE(o.wsDeflate);
    EXPECT_EQ(o.feedsPerAddress, 64);
}

// The arguments mix "--option value" and "--option=value" in one call, so the parser has to take
// one or two arguments per option without losing its place.
TEST(CommandLine, ReadsEveryOptionInBothSpellings) {
    Options o = parseCommandLine({"--model", "m.json", "--save-to=out.json", "--port", "0", "--bind=0.0.0.0",
                                  "--rate", "20", "--allow-host", "dash.lan", "--allow-host=x:1", "--plugin", "p.so", "--state-dir", "/var/lib/x",
                                  "--feeds-per-address=200"},
                                 "default.so");
    EXPECT_EQ(o.modelFile, "m.json");
    EXPECT_EQ(o.saveTo, "out.json");
    // Port 0 is within the accepted range of 0 to 65535 and must survive as given, not turn back
    // into the default 8080.
    EXPECT_EQ(o.port, 0);
    EXPECT_EQ(o.bindAddress, "0.0.0.0");
    EXPECT_EQ(o.rate, 20);
    // --allow-host may be repeated, once in each spelling here. The values collect in the order
    // given, and "x:1" keeps its port.
    EXPECT_EQ(o.extraHosts, (std::vector<std::string>{"dash.lan", "x:1"}));
    EXPECT_EQ(o.pluginPath, "p.so");
    EXPECT_EQ(o.stateDir, "/var/lib/x");
    EXPECT_FALSE(parseCommandLine({"--ws-deflate", "off"}, "p.so").wsDeflate);
    EXPECT_TRUE(parseCommandLine({"--ws-deflate=on"}, "p.so").wsDeflate);
    EXPECT_EQ(o.feedsPerAddress, 200);
    // A database address that names a user but no password is accepted; the refusal cases below
    // cover the same option with a password in it.
    const Options shared = parseCommandLine({"--history-db", "postgresql://hist@db:5432/plant", "--server-name",
                                             "line-2", "--history-db-password-file=/etc/vx/pg"},
                                            "p.so");
    EXPECT_EQ(shared.historyDb, "postgresql://hist@db:5432/plant");
    // A server address comes through historyDatabasePath() unchanged.
    EXPECT_EQ(historyDatabasePath(shared), "postgresql://hist@db:5432/plant");
    EXPECT_EQ(shared.serverName, "line-2");
    EXPECT_EQ(shared.historyDbPasswordFile, "/etc/vx/pg");
}

TEST(CommandLine, ReadsTheAccessControlOptions) {
    Options o = parseCommandLine({"--users", "u.json", "--tls-cert=c.pem", "--tls-key", "k.pem", "--api-token-file",
                                  "t", "--audit-db", "a.sqlite", "--audit-retention-days", "30",
                                  "--session-idle-minutes", "5", "--session-max-age-hours=12", "--journal-queue-mib", "2"},
                                 "p.so");
    EXPECT_EQ(o.usersFile, "u.json");
    EXPECT_EQ(o.tlsCert, "c.pem");
    EXPECT_EQ(o.tlsKey, "k.pem");
    EXPECT_EQ(o.apiTokenFile, "t");
    EXPECT_EQ(o.auditFile, "a.sqlite");
    EXPECT_EQ(o.auditRetentionDays, 30);
    EXPECT_EQ(o.sessionIdleMinutes, 5);
    EXPECT_EQ(o.sessionMaxAgeHours, 12);
    EXPECT_EQ(o.journalQueueMiB, 2);
    EXPECT_FALSE(o.hashPassword);
    EXPECT_TRUE(parseCommandLine({"--hash-password"}, "p.so").hashPassword);
    // Parsed again without arguments, because every number above was overridden. These are the
    // defaults: 15 idle minutes, 8 hours of session age, 90 days of audit records and 16 MiB of
    // journal queue.
    const Options d = parseCommandLine({}, "p.so");
    EXPECT_TRUE(d.usersFile.empty());
    EXPECT_EQ(d.sessionIdleMinutes, 15);
    EXPECT_EQ(d.sessionMaxAgeHours, 8);
    EXPECT_EQ(d.auditRetentionDays, 90);
    EXPECT_EQ(d.journalQueueMiB, 16);
}

// Each case must throw UsageError with exactly the text given, so rewording a message in the
// parser means changing it here too.
TEST(CommandLine, RefusesWhatItCannotUse) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // Numbers are probed just outside their range, such as 65536 for a port or 501 where 500 is
    // the most, and "80a" shows that trailing letters are not dropped to leave 80. A database
    // password is refused both before the host and as a query parameter, with a message that does
    // not repeat it. The two TLS options are each tried without the other.
    const Case cases[] = {
        {{"--port", "65536"}, "--port: expected a whole number from 0 to 65535, got '65536'"},
        {{"--journal-queue-mib", "0"}, "--journal-queue-mib: expected a whole number from 1 to 1024, got '0'"},
        {{"--port", "80a"}, "--port: expected a whole number from 0 to 65535, got '80a'"},
        {{"--rate", "0"}, "--rate: expected steps per second from 1 to 1000, got '0'"},
        {{"--model"}, "--model: missing value"},
        {{"--verbose"}, "unknown option '--verbose' (see --help)"},
        {{"--bind="}, "--bind: missing address"},
        {{"--state-dir="}, "--state-dir: missing directory"},
        {{"--tls-cert", "c.pem"}, "--tls-cert and --tls-key go together"},
        {{"--tls-key", "k.pem"}, "--tls-cert and --tls-key go together"},
        {{"--session-idle-minutes", "0"}, "--session-idle-minutes: expected a whole number from 1 to 1440, got '0'"},
        {{"--feeds-per-address", "0"}, "--feeds-per-address: expected a whole number from 1 to 500, got '0'"},
        {{"--feeds-per-address", "501"}, "--feeds-per-address: expected a whole number from 1 to 500, got '501'"},
        {{"--hash-password=x"}, "--hash-password: takes no value"},
        {{"--ws-deflate", "no"}, "--ws-deflate: expected on or off, not 'no'"},
        {{"--ws-deflate"}, "--ws-deflate: missing value"},
        {{"--history-db", "postgresql://hist:pw@db/plant"},
         "--history-db: a password never goes on the command line (everyone on the machine can read it); use "
         "--history-db-password-file FILE or PGPASSFILE"},
        {{"--history-db", "postgres://db/plant?password=pw"},
         "--history-db: a password never goes on the command line (everyone on the machine can read it); use "
         "--history-db-password-file FILE or PGPASSFILE"},
        {{"--server-name", "a::b"}, "--server-name: 1 to 64 characters without control characters or \"::\""},
        {{"--server-name", "a\nb"}, "--server-name: 1 to 64 characters without control characters or \"::\""},
        {{"--server-name", std::string(65, 'x')}, "--server-name: 1 to 64 characters without control characters or \"::\""},
        {{"--server-name"}, "--server-name: missing value"},
        // Secrets never on the command line, where every user of the machine can read them.
        {{"--password", "x"}, "--password: secrets are not taken as arguments; use --hash-password (reads standard "
                              "input) or --api-token-file FILE"},
        {{"--api-token", "x"}, "--api-token: secrets are not taken as arguments; use --hash-password (reads standard "
                               "input) or --api-token-file FILE"},
    };
    for (const Case& c : cases) {
        try {
            parseCommandLine(c.args, "p.so");
            // Records the failure and goes on, so one accepted case does not hide the results of
            // the rest.
            ADD_FAILURE() << c.args[0] << " accepted";
        } catch (const UsageError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

}  // namespace

namespace {

// Each of the five options is tried with each of the nine modes on one file, whose mode is changed
// before every check.
TEST(SecretFiles, EachSecretFileOpenToGroupOrOthersIsRefusedNamingFileAndOption) {
    // mkdtemp() writes the generated name over the X characters, so this has to be a writable
    // array and not a pointer to a literal.
    char tmpl[] = "/tmp/vx_secret_files_XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    const std::string file = dir + "/secret";
    // The temporary stream is closed at the end of the statement, so the text is on file before
    // the first chmod.
    std::ofstream(file) << "x\n";
    const struct {
        const char* option;
        // A pointer to member lets one loop fill in a different field of Options for each entry.
        std::string vxdemo::Options::*member;
    } options[] = {
        {"--users", &vxdemo::Options::usersFile},
        {"--api-token-file", &vxdemo::Options::apiTokenFile},
        {"--tls-key", &vxdemo::Options::tlsKey},
        {"--mqtt-password-file", &vxdemo::Options::mqttPasswordFile},
        {"--history-db-password-file", &vxdemo::Options::historyDbPasswordFile},
    };
    // Only the group and other digits decide. In 0640 the group digit is 4 and the others' is 0,
    // so the group alone is named; 0620 shows that write access counts as well as read. The
    // owner's digit is free, so 0700 passes.
    const struct {
        mode_t mode;
        const char* says;  // null: accepted
    } modes[] = {
        {0600, nullptr},
        {0400, nullptr},
        {0700, nullptr},
        {0640, "open to its group (mode 0640)"},
        {0620, "open to its group (mode 0620)"},
        {0604, "open to others (mode 0604)"},
        {0602, "open to others (mode 0602)"},
        {0644, "open to its group and others (mode 0644)"},
        {0666, "open to its group and others (mode 0666)"},
    };
    for (const auto& o : options) {
        for (const auto& m : modes) {
            // The mode appears in decimal in the trace: 0640 shows as 416.
            SCOPED_TRACE(std::string(o.option) + " " + std::to_string(m.mode));
            ASSERT_EQ(::chmod(file.c_str(), m.mode), 0);
            // Fresh options for each round leave only one file set, so a refusal can come from no
            // other option.
            vxdemo::Options opts;
            opts.*(o.member) = file;
            const std::string why = vxdemo::secretFileRefusal(opts);
            if (!m.says) {
                EXPECT_EQ(why, "");
            } else {
                // rfind() with position 0 matches only at the start, so the message must open with
                // the path and the option that named it.
                EXPECT_EQ(why.rfind(file + " (" + o.option + ") is ", 0), 0u) << why;
                EXPECT_NE(why.find(m.says), std::string::npos) << why;
                // The message also has to give the command that puts it right, complete with the
                // path.
                EXPECT_NE(why.find("chmod 600 " + file), std::string::npos) << why;
            }
        }
    }
    // The other options' files are not secrets; a missing file is left to its reader.
    ::chmod(file.c_str(), 0644);
    vxdemo::Options opts;
    opts.modelFile = file;
    opts.tlsCert = file;
    // The users file is a secret, but this one does not exist, and the check stays silent about
    // it.
    opts.usersFile = dir + "/missing";
    EXPECT_EQ(vxdemo::secretFileRefusal(opts), "");
    // The file goes first because rmdir() removes only an empty directory.
    std::remove(file.c_str());
    ::rmdir(dir.c_str());
}

}  // namespace
