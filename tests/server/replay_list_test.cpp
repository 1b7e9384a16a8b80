// What a newly connected browser is sent after a block's document: the
// named values since the last document that replaced it.
#include "Model.hpp"
#include "ModelFile.hpp"

#include "host/ustring.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vxdemo::LiveBlock;
using vxdemo::Model;

// A model without blocks: the tests pass their own LiveBlock to noteFrontEndMessage(), so the
// factory returns null and the warnings are dropped.
std::unique_ptr<Model> emptyModel() {
    std::vector<std::string> warnings;
    return Model::build(vxdemo::parseModelFile(R"({"format": "vx-demo-model/2", "name": "empty", "pages": ["Main"], "blocks": []})"),
                        [](const std::string&) { return nullptr; }, warnings);
}

// The names in the order in which the replay list holds them; the expected lists below depend on
// that order.
std::vector<std::string> namesOf(const LiveBlock& lb) {
    std::vector<std::string> out;
    for (const auto& r : lb.replay) out.push_back(r.first);
    return out;
}

}  // namespace

TEST(ReplayList, OnlyADocumentReplacesWhatWasSentAboutTheOldOne) {
    // `kept` lists the names that must still be in the replay once `configuration` has arrived.
    struct Case {
        const char* configuration;
        std::vector<std::string> kept;
    };
    // In alphabetical order, although "Value" is sent first: the replay is expected by name, not
    // by time of sending.
    const std::vector<std::string> all = {"Limits", "ScaleColors", "States", "Value"};
    const Case cases[] = {
        {R"({"type":"Lamp"})", {"Value"}},
        {R"({"type":"Switch","settings":{"useEnumDataType":true}})", {"States", "Value"}},
        {"", {"Value"}},  // the default document
        {"{not json", all},
        {"[1,2]", all},
        {"42", all},
        {"\"text\"", all},
    };
    std::unique_ptr<Model> model = emptyModel();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.configuration);
        // A fresh block for each case, so that nothing kept from the one before can show up.
        LiveBlock lb;
        model->noteFrontEndMessage(lb, "Value", fl::i18n::to_utf16("1"));
        model->noteFrontEndMessage(lb, "Limits", fl::i18n::to_utf16(R"({"Min":0,"Max":9,"Ticks":1})"));
        model->noteFrontEndMessage(lb, "ScaleColors", fl::i18n::to_utf16("[]"));
        model->noteFrontEndMessage(lb, "States", fl::i18n::to_utf16("[]"));
        // Sent last, so that there are four values for it to drop or keep. "Configuration" itself
        // is not expected in any list.
        model->noteFrontEndMessage(lb, "Configuration", fl::i18n::to_utf16(c.configuration));
        EXPECT_EQ(namesOf(lb), c.kept);
    }
}

TEST(ReplayList, AFlagNamedConfigurationIsNoDocument) {
    std::unique_ptr<Model> model = emptyModel();
    LiveBlock lb;
    model->noteFrontEndMessage(lb, "Limits", fl::i18n::to_utf16("{}"));
    // The value is a bool here, not text, so it must not clear "Limits", nor be listed itself.
    model->noteFrontEndMessage(lb, "Configuration", true);
    EXPECT_EQ(namesOf(lb), std::vector<std::string>{"Limits"});
}
