// The export's file name: the model's name made safe for file systems and
// the Content-Disposition header.
#include "ExportFileName.hpp"

#include <gtest/gtest.h>

namespace {

TEST(ExportFileName, TheModelsNameMadeSafe) {
    const struct {
        std::string model;
        std::string file;
    } cases[] = {
        {"demo", "demo.json"},
        {"Plant: line 1/2", "Plant_ line 1_2.json"},
        {"a\\b*c?d\"e<f>g|h", "a_b_c_d_e_f_g_h.json"},
        {"tabs\tand\nlines", "tabs_and_lines.json"},
        {"  ..hidden.  ", "hidden.json"},
        {"", "model.json"},
        {"...", "model.json"},
        {"//::", "_.json"},
        {"Pumpe Süd", "Pumpe Süd.json"},
        {std::string(120, 'x'), std::string(100, 'x') + ".json"},
        // 99 bytes, then a two-byte character across the cut: it is dropped whole.
        {std::string(99, 'x') + "\xc3\xa9" + "tail", std::string(99, 'x') + ".json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        EXPECT_EQ(vxdemo::exportFileName(c.model), c.file);
    }
}

TEST(ExportFileName, TheHeaderCarriesAnAsciiNameAndTheExactOne) {
    EXPECT_EQ(vxdemo::attachmentDisposition("demo.json"), "attachment; filename=\"demo.json\"; filename*=UTF-8''demo.json");
    EXPECT_EQ(vxdemo::attachmentDisposition("Pumpe Süd.json"),
              "attachment; filename=\"Pumpe S__d.json\"; filename*=UTF-8''Pumpe%20S%C3%BCd.json");
}

}  // namespace
