// Shared fixture of the robustness tests: fresh blocks of every kind in a
// context of their own, a Recorder that sees what reaches the front end, and
// readers of stored texts. Blocks come from the fuzz environment, so the
// tests and the fuzz targets start from the same prototypes.
#pragma once

#include "FuzzEnvironment.hpp"
#include "support/json_validity.hpp"

#include "main/CustomWebBlock.hpp"

#include "host/json_helper.hpp"
#include "host/test_support.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace robustness {

namespace cwb = vorlic_webblocks_customwebblocks;
using vxfuzz::BlockKind;

inline std::string utf8(const ustring& text) { return fl::i18n::to_utf8(text); }
inline ustring utf16(const std::string& text) { return fl::i18n::to_utf16(text); }

/// A rotary switch whose states come from the enumerated type "OnOff".
inline const std::string& rotarySwitchConfiguration() {
    static const std::string text = vxfuzz::sampleConfigurations()[3];
    return text;
}

class RobustnessFixture : public ::testing::Test {
protected:
    RobustnessFixture() {
        vxfuzz::initialise();
        context.workspace = &workspace;
    }

    std::unique_ptr<vx_hmi::DashboardBlock> make(BlockKind kind) { return vxfuzz::makeBlock(kind, context); }
    /// A custom web block of `kind` holding `configuration`.
    std::unique_ptr<cwb::CustomWebBlock> custom(BlockKind kind, const std::string& configuration) {
        std::unique_ptr<vx_hmi::DashboardBlock> block = make(kind);
        auto* c = dynamic_cast<cwb::CustomWebBlock*>(block.get());
        if (!c) return nullptr;
        block.release();
        c->setParamText("Configuration", utf16(configuration));
        return std::unique_ptr<cwb::CustomWebBlock>(c);
    }

    static ustring stored(const VXBlock& block, const std::string& name) { return vxfuzz::storedText(block, name); }
    /// "legacySettings"."<key>" of the block's Configuration (UTF-8), "<none>" when absent.
    static std::string legacySetting(const VXBlock& block, const std::string& key) {
        const Poco::JSON::Object::Ptr document = WebBlockPocoHelper::getJsonObj(stored(block, "Configuration"));
        if (document.isNull()) return "<no document>";
        const Poco::JSON::Object::Ptr legacy = document->getObject("legacySettings");
        if (legacy.isNull() || !legacy->has(key)) return "<none>";
        return legacy->getValue<std::string>(key);
    }

    /// Texts sent under `name` since the fixture started, as the front end receives them.
    std::vector<std::string> sent(const std::string& name) const {
        std::vector<std::string> out;
        for (const auto& m : recorder.frontEndNamed(name)) out.push_back(m.text());
        return out;
    }

    host::Workspace workspace;
    VxBlockContext context;
    host::testing::Recorder recorder;
};

}  // namespace robustness
