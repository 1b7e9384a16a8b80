// Shared fixture of the custom web block tests: clones of the registered
// prototypes in a context whose workspace receives tuning values, and a
// Recorder that sees every front-end message, publication and engine call
// ("set_param" is registered).
#pragma once

#include "main/ConfigurationInterface.hpp"
#include "main/CustomWebBlock.hpp"
#include "main/CustomWebBlockRegistration.hpp"
#include "main/EnumDataTypeState.hpp"
#include "main/Utils.hpp"

#include "host/block_context.hpp"
#include "host/engine.hpp"
#include "host/json_helper.hpp"
#include "host/prm_desc.hpp"
#include "host/test_support.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace cwb = vorlic_webblocks_customwebblocks;

namespace blockfixture {

/// Blocks use the host's allocation operators; delete them normally.
using BlockPtr = std::unique_ptr<cwb::CustomWebBlock>;

enum class Variant { SingleSignal, Tuning, Standalone };

/// The registration name of a variant ("CustomWebBlock", ...).
inline const char* registrationName(Variant variant) {
    switch (variant) {
    case Variant::SingleSignal: return "CustomWebBlock";
    case Variant::Tuning: return "CustomTuningWebBlock";
    case Variant::Standalone: return "CustomStandaloneWebBlock";
    }
    return "";
}

/// The context the prototypes are made with; lives as long as the process.
inline VxBlockContext& registrationContext() {
    static VxBlockContext context;
    return context;
}

/// The table that RegisterBlocks hands the host.
inline VxBlockRegistration* registrationTable() {
    return cwb::customWebBlockRegistrationTable(&registrationContext());
}

/// The registered prototype of a variant (shared: do not change it).
inline cwb::CustomWebBlock* prototype(Variant variant) {
    for (VxBlockRegistration* r = registrationTable(); r->name; ++r) {
        if (std::string(r->name) == registrationName(variant)) return static_cast<cwb::CustomWebBlock*>(r->prototype);
    }
    throw std::logic_error("no prototype");
}

inline std::string utf8(const ustring& text) { return cwb::utf16ToUtf8(text); }
inline ustring utf16(const std::string& text) { return cwb::utf8ToUtf16(text); }

class BlockTest : public ::testing::Test {
protected:
    BlockTest() {
        host::registerStandardEngineFunctions();
        context.workspace = &workspace;
    }

    /// A new clone of the variant's prototype in this test's context.
    BlockPtr clone(Variant variant) {
        BlockPtr made(static_cast<cwb::CustomWebBlock*>(prototype(variant)->cloneBlock()));
        made->setContext(&context);
        return made;
    }
    /// Makes the test's main block, `block`.
    cwb::CustomWebBlock& makeBlock(Variant variant) {
        block = clone(variant);
        return *block;
    }
    /// The configuration interface of `block`.
    cwb::ConfigurationInterface& configuration() {
        if (!block || !block->getConfigurationInterface()) throw std::logic_error("no block");
        return *block->getConfigurationInterface();
    }

    /// The enumerated-data-type state of `block`.
    cwb::EnumDataTypeState& enumState() {
        if (!block) throw std::logic_error("no block");
        return *block->getEnumTypeState();
    }
    /// Raw store of `block`'s Configuration text (no setter runs, nothing is sent).
    void setConfiguration(const std::string& text) { store(*block, "Configuration", text); }
    /// `block`'s stored Configuration text.
    std::string configurationText() const { return stored(*block, "Configuration"); }
    /// `block`'s Configuration parsed (empty pointer when it is no JSON object).
    Poco::JSON::Object::Ptr configurationObject() const {
        return WebBlockPocoHelper::getJsonObj(block->getParamText("Configuration"));
    }

    /// Binds a block to a workspace parameter or variable that starts at `initial`.
    void bindParameter(cwb::CustomWebBlock& b, const std::string& name, double initial = 0) {
        workspace.setParameter(name, initial);
        b.setBinding({vx_hmi::BindingKind::Parameter, name});
    }
    void bindVariable(cwb::CustomWebBlock& b, const std::string& name, double initial = 0) {
        workspace.setVariable(name, initial);
        b.setBinding({vx_hmi::BindingKind::Variable, name});
    }

    /// Raw stored text of a parameter (no getter runs).
    static std::string stored(const cwb::CustomWebBlock& b, const std::string& name) {
        return utf8(b.getParamText(name));
    }
    /// Raw store (no setter runs, nothing is sent).
    static void store(cwb::CustomWebBlock& b, const std::string& name, const std::string& text) {
        b.setParamText(name, utf16(text));
    }
    /// Set through the descriptor, as a dialog or "set_param" does.
    static vxsvDiagnostic set(cwb::CustomWebBlock& b, const std::string& name, const std::string& text) {
        return b.setParamByName(name, utf16(text));
    }
    /// Read through the descriptor's getter.
    static std::string get(cwb::CustomWebBlock& b, const std::string& name) { return utf8(b.getParamByName(name)); }

    /// Every front-end message recorded so far.
    std::vector<host::testing::FrontEndMessage> sent() const { return recorder.frontEnd(); }
    /// Names of every front-end message recorded so far, in order.
    std::vector<std::string> sentNames() const {
        std::vector<std::string> out;
        for (const auto& m : recorder.frontEnd()) out.push_back(m.name);
        return out;
    }
    /// Texts of the front-end messages named `name`, in order.
    std::vector<std::string> sentTexts(const std::string& name) const {
        std::vector<std::string> out;
        for (const auto& m : recorder.frontEndNamed(name)) out.push_back(m.text());
        return out;
    }

    host::testing::Recorder recorder;
    host::Workspace workspace;
    VxBlockContext context;
    BlockPtr block;  ///< made by makeBlock; destroyed before the recorder
};

}  // namespace blockfixture
