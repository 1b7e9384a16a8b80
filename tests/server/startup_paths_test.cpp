// The paths the command line names, checked at start: each way a path can
// be wrong, for each option, is refused naming the option and the path;
// a path that can be used passes. The tests run as root, for whom file
// modes do not forbid a write, so "cannot be written" is made the ways that
// hold for root too: a regular file where a folder should be (the folder
// itself, or a part of the path), a folder where a file should be, a
// folder that does not exist.
#include "StartupPaths.hpp"
#include "host_process.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace vxdemo;
using vxdemo_test::TempDir;

namespace {

struct Option {
    const char* name;       ///< as the refusal names it
    bool written;
    std::function<void(Options&, const std::string&)> set;
};

struct Fault {
    const char* name;
    const char* says;
    bool forWritten;  ///< only for files the host writes
    bool forRead;     ///< only for files it reads
    /// The path to give, made in DIR.
    std::function<std::string(const TempDir&)> make;
};

const std::vector<Option>& options() {
    static const std::vector<Option> all{
        {"--model", false, [](Options& o, const std::string& p) { o.modelFile = p; }},
        {"--save-to", true, [](Options& o, const std::string& p) { o.saveTo = p; }},
        {"--users", false, [](Options& o, const std::string& p) { o.usersFile = p; }},
        {"--api-token-file", false, [](Options& o, const std::string& p) { o.apiTokenFile = p; }},
        {"--tls-cert", false, [](Options& o, const std::string& p) { o.tlsCert = p; }},
        {"--tls-key", false, [](Options& o, const std::string& p) { o.tlsKey = p; }},
        {"--mqtt-ca", false, [](Options& o, const std::string& p) { o.mqttCaFile = p; }},
        {"--mqtt-password-file", false, [](Options& o, const std::string& p) { o.mqttPasswordFile = p; }},
        {"--audit-db", true, [](Options& o, const std::string& p) { o.auditFile = p; }},
        {"--alarm-db", true, [](Options& o, const std::string& p) { o.alarmFile = p; }},
        {"--history-db", true, [](Options& o, const std::string& p) { o.historyDb = p; }},
        {"--history-db-password-file", false, [](Options& o, const std::string& p) { o.historyDbPasswordFile = p; }},
    };
    return all;
}

const std::vector<Fault>& faults() {
    static const std::vector<Fault> all{
        {"missing folder", "the folder", true, false, [](const TempDir& d) { return d.path + "/gone/file"; }},
        {"folder is a file", "is a file, not a folder", false, false,
         [](const TempDir& d) {
             vxdemo_test::writeFile(d.file("plain"), "x");
             return d.path + "/plain/file";
         }},
        {"deeper under a file", "is a file, not a folder", false, false,
         [](const TempDir& d) {
             vxdemo_test::writeFile(d.file("plain"), "x");
             return d.path + "/plain/sub/file";
         }},
        {"a folder, not a file", "is a folder, not a file", false, false,
         [](const TempDir& d) {
             ::mkdir(d.file("sub").c_str(), 0700);
             return d.file("sub");
         }},
        {"missing file", "does not exist", false, true, [](const TempDir& d) { return d.file("none"); }},
    };
    return all;
}

TEST(StartupPaths, EachWrongPathOfEachOptionIsRefusedNamingTheOptionAndThePath) {
    int checked = 0;
    for (const Option& option : options()) {
        for (const Fault& fault : faults()) {
            if ((fault.forWritten && !option.written) || (fault.forRead && option.written)) continue;
            TempDir dir("vx_paths");
            const std::string path = fault.make(dir);
            Options o;
            option.set(o, path);
            const std::string refusal = startupPathRefusal(o);
            SCOPED_TRACE(std::string(option.name) + ", " + fault.name + ": " + refusal);
            EXPECT_EQ(refusal.rfind(std::string(option.name) + " " + path + ": ", 0), 0u);
            EXPECT_NE(refusal.find(fault.says), std::string::npos);
            ::rmdir(dir.file("sub").c_str());
            ++checked;
        }
    }
    EXPECT_EQ(checked, 12 * 3 + 4 + 8);
}

TEST(StartupPaths, UsablePathsPassAndAFileToWriteMayBeNewOrThere) {
    TempDir dir("vx_paths_ok");
    for (const char* f : {"model.json", "users.json", "token", "cert.pem", "key.pem", "ca.pem", "password"}) {
        vxdemo_test::writeFile(dir.file(f), "x");
    }
    vxdemo_test::writeFile(dir.file("old-save.json"), "{}");
    Options o;
    o.modelFile = dir.file("model.json");
    o.saveTo = dir.file("old-save.json");  // there: replaced
    o.usersFile = dir.file("users.json");
    o.apiTokenFile = dir.file("token");
    o.tlsCert = dir.file("cert.pem");
    o.tlsKey = dir.file("key.pem");
    o.mqttCaFile = dir.file("ca.pem");
    o.mqttPasswordFile = dir.file("password");
    o.alarmFile = dir.file("new-alarms.sqlite");  // not yet: made
    o.stateDir = dir.path;
    EXPECT_EQ(startupPathRefusal(o), "");
    // The journals' defaults are checked where they go.
    o.usersFile = dir.path + "/gone/users.json";
    EXPECT_EQ(startupPathRefusal(o).rfind("--users " + o.usersFile + ": does not exist", 0), 0u) << startupPathRefusal(o);
    o = Options();
    o.saveTo = dir.path + "/plain/model.json";
    vxdemo_test::writeFile(dir.file("plain"), "x");
    EXPECT_EQ(startupPathRefusal(o).rfind("--save-to ", 0), 0u) << "the save target first, then its default alarm journal";
    // A PostgreSQL database is no file to check.
    o = Options();
    o.historyDb = "postgresql://hist@" + dir.path + "/gone:5432/plant";
    EXPECT_EQ(startupPathRefusal(o), "");
}

TEST(StartupPaths, AStateDirectoryThatIsNoFolderIsRefused) {
    TempDir dir("vx_paths_state");
    vxdemo_test::writeFile(dir.file("plain"), "x");
    for (const auto& [path, says] : std::vector<std::pair<std::string, std::string>>{
             {dir.path + "/gone", "does not exist"},
             {dir.file("plain"), "is not a folder"},
             {dir.file("plain") + "/under", "a part of the path is a file, not a folder"}}) {
        Options o;
        o.stateDir = path;
        const std::string refusal = startupPathRefusal(o);
        EXPECT_EQ(refusal.rfind("--state-dir " + path + ": " + says, 0), 0u) << refusal;
    }
}

TEST(StartupPaths, TheHostRefusesASaveIntoAMissingFolderAtStartNamingTheOption) {
    TempDir dir("vx_paths_host");
    for (const std::string& target : {dir.path + "/gone/model.json", dir.file("plain") + "/model.json"}) {
        vxdemo_test::writeFile(dir.file("plain"), "x");
        vxdemo_test::HostProcess host({"--port", "0", "--save-to", target});
        EXPECT_EQ(host.waitForExit(vxdemo_test::kWait), 2) << host.standardError();
        const std::string err = host.standardError();
        EXPECT_NE(err.find("refusing to start: --save-to " + target + ": "), std::string::npos) << err;
        EXPECT_EQ(host.standardOutput().find("Serving"), std::string::npos);
    }
}

}  // namespace
