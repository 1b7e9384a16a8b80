// Saving against the real host: what killed saves left is swept at start,
// and a save taken while the model is being changed is a whole model that
// loads back as it was.
#include "EmbeddedFiles.hpp"
#include "ModelFile.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

using vxdemo_test::kWait;
using vxdemo_test::Message;
using vxdemo_test::ofType;
using vxdemo_test::readFile;
using vxdemo_test::TempDir;
using vxdemo_test::writeFile;
using vxdemo_test::WsClient;

namespace {

class SaveHostTest : public vxdemo_test::HostTest {};

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

TEST_F(SaveHostTest, LeftoversOfKilledSavesAreGoneAfterAStartAndLookAlikesStay) {
    TempDir models, state;
    const std::string file = models.path + "/model.json";
    writeFile(file, vxdemo::embeddedDemoModelText());
    // What saves killed half-way left: in the state directory, where saves
    // write their temporary files.
    const std::vector<std::string> leftovers = {state.path + "/.model.json.tmp-Ab12Cd",
                                                state.path + "/.model.json.tmp-000000"};
    for (const std::string& f : leftovers) writeFile(f, std::string(100000, '{'));
    const std::vector<std::string> foreign = {state.path + "/.model.json.tmp-Ab12",
                                              state.path + "/.other.json.tmp-Ab12Cd",
                                              state.path + "/notes.txt", models.path + "/.model.json.tmp-Xy98Zw"};
    for (const std::string& f : foreign) writeFile(f, "keep me");

    start({"--model", file, "--state-dir", state.path});
    for (const std::string& f : leftovers) EXPECT_FALSE(exists(f)) << f;
    for (const std::string& f : foreign) EXPECT_EQ(readFile(f), "keep me") << f;
    EXPECT_NE(host->standardError().find("removed 2 temporary file(s)"), std::string::npos) << host->standardError();

    // The next save has room and leaves nothing behind.
    WsClient client(port);
    ASSERT_TRUE(client.waitFor(ofType("hello"), kWait));
    client.send("{\"type\":\"save\",\"id\":1}");
    ASSERT_TRUE(client.waitFor(ofType("saved"), kWait)) << host->standardError();
    std::vector<std::string> kept = state.files();
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string>{".model.json.tmp-Ab12", ".other.json.tmp-Ab12Cd", "notes.txt"}));
    EXPECT_NO_THROW(vxdemo::parseModelFile(readFile(file)));
}

}  // namespace
