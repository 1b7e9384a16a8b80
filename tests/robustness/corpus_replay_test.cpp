// Every fuzz target replays its committed corpus (fuzz/corpus/<target>/) in
// the ordinary test builds, so that the invariants and the inputs that once
// broke them are checked on every run, with or without a fuzzing compiler.
#include "FuzzEnvironment.hpp"
#include "FuzzTargets.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct CorpusCase {
    std::string target;
    vxfuzz::Target run;
};

// The target's name serves three purposes: corpus folder, printed parameter and test name.
std::vector<CorpusCase> corpusCases() {
    std::vector<CorpusCase> out;
    std::size_t count = 0;
    const vxfuzz::NamedTarget* targets = vxfuzz::allTargets(count);
    for (std::size_t i = 0; i < count; ++i) out.push_back({targets[i].name, targets[i].target});
    return out;
}

void PrintTo(const CorpusCase& c, std::ostream* os) { *os << c.target; }

class CorpusReplay : public ::testing::TestWithParam<CorpusCase> {
protected:
    // Makes a broken invariant arrive as the InvariantViolation that the test catches; TearDown()
    // switches this off again.
    void SetUp() override { vxfuzz::throwOnFailure(true); }
    void TearDown() override { vxfuzz::throwOnFailure(false); }
};

TEST_P(CorpusReplay, EveryInputKeepsTheInvariants) {
    const fs::path folder = fs::path(VX_FUZZ_CORPUS_DIR) / GetParam().target;
    ASSERT_TRUE(fs::is_directory(folder)) << folder;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file()) files.push_back(entry.path());
    // A folder without files would otherwise pass without having run the target at all.
    ASSERT_FALSE(files.empty()) << "no seed inputs in " << folder;
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        // The extra parentheses keep this from being read as a function declaration. Binary mode
        // hands the bytes over unchanged.
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        try {
            GetParam().run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        } catch (const vxfuzz::InvariantViolation& v) {
            // Does not end the test, so the remaining files still run and each broken input is
            // reported under its file name.
            ADD_FAILURE() << file.filename().string() << ": " << v.message;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fuzz, CorpusReplay, ::testing::ValuesIn(corpusCases()),
                         [](const ::testing::TestParamInfo<CorpusCase>& info) { return info.param.target; });

}  // namespace
