// Finding the plug-in module relative to the program.
#include "PluginSearch.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using vxdemo::executableDirectory;
using vxdemo::findPluginModule;

class PluginSearch : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vx_plugin_search_XXXXXX";
        root = ::mkdtemp(tmpl);
        for (const char* d : {"/bin", "/lib", "/lib/p"}) ::mkdir((root + d).c_str(), 0755);
    }
    void TearDown() override {
        ::unlink((root + "/lib/p/m.so").c_str());
        ::unlink((root + "/m.so").c_str());
        for (const char* d : {"/lib/p", "/lib", "/bin", ""}) ::rmdir((root + d).c_str());
    }
    void touch(const std::string& rel) { ::close(::open((root + rel).c_str(), O_CREAT | O_WRONLY, 0644)); }
    std::string root;
};

TEST_F(PluginSearch, TakesTheFirstCandidateThatExistsRelativeToTheProgram) {
    const std::string bin = root + "/bin";
    const std::vector<std::string> candidates = {"../lib/p/m.so", "../m.so"};
    // Neither there: the first, so that the load error names the installed place.
    EXPECT_EQ(findPluginModule(bin, candidates), bin + "/../lib/p/m.so");
    touch("/m.so");  // a build tree
    EXPECT_EQ(findPluginModule(bin, candidates), bin + "/../m.so");
    touch("/lib/p/m.so");  // an installed tree wins
    EXPECT_EQ(findPluginModule(bin, candidates), bin + "/../lib/p/m.so");
    // A directory of that name is no module.
    EXPECT_EQ(findPluginModule(bin, {"../lib", "../m.so"}), bin + "/../m.so");
    EXPECT_EQ(findPluginModule(bin, {"/abs/m.so"}), "/abs/m.so");
    EXPECT_EQ(findPluginModule(bin, {}), "");
}

TEST(PluginSearchProgram, TheProgramDirectoryIsTheOneOfThisTestBinary) {
    const std::string dir = executableDirectory();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir[0], '/');
    struct stat st;
    EXPECT_EQ(::stat((dir + "/server_tests").c_str(), &st), 0) << dir;
}

}  // namespace
