// A tiny dashboard block and parameter table for the host-layer tests, and a
// capture of what reaches the front end.
#pragma once

#include "host/dashboard_block.hpp"
#include "host/dashboard_params.hpp"
#include "host/kx_array.hpp"
#include "host/prm_desc_list.hpp"
#include "host/ustring.hpp"
#include "host/web_block.hpp"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace probe {

// Lets tests write plain UTF-8 literals where the host expects UTF-16; u8 converts in the other
// direction for comparisons and messages.
inline ustring u(const std::string& utf8) { return fl::i18n::to_utf16(utf8); }
inline std::string u8(const ustring& text) { return fl::i18n::to_utf8(text); }

/// Records every handleParamChange and lets a test choose the error state.
class ProbeBlock : public vx_hmi::DashboardBlock {
public:
    ProbeBlock(const char* typeName, VxBlockContext* context) : DashboardBlock(typeName, context) {}
    // Passes only the source to the base. The recording members below start from their defaults,
    // so a clone begins with no changes, no fonts and no error.
    explicit ProbeBlock(const ProbeBlock* source) : DashboardBlock(source) {}

    // The caller owns the returned block. Its dynamic type is ProbeBlock, which the static_cast in
    // ProbeSetup::clone relies on.
    VXBlock* cloneBlock() const override { return new ProbeBlock(this); }
    // Records the name first and then forwards, so the base behaviour still happens and a call
    // stays recorded even if the base throws. A null descriptor is noted as "<null>" instead of
    // being dereferenced.
    void handleParamChange(const VXPrmDesc* desc) override {
        changes.push_back(desc ? desc->getName() : std::string("<null>"));
        DashboardBlock::handleParamChange(desc);
    }
    // Answers from the test's own member without asking the base, so a test can switch the error
    // state at will.
    bool isBlockInErrorStateInternal() const override { return inError; }
    ustring getRebindingErrorMessage() const override { return errorMessage; }
    void updateFontProperties(const vx_hmi::FontProperties& props) override {
        receivedFonts.push_back(props);
        DashboardBlock::updateFontProperties(props);
    }

    std::vector<std::string> changes;
    bool inError = false;
    ustring errorMessage;
    std::vector<vx_hmi::FontProperties> receivedFonts;
};

/// The host's dashboard parameters followed by one parameter of each kind
/// the tests need.
class ProbeTable : public vx_hmi::DashboardBlockPrmDescs {
public:
    // The base constructor has already added its parameters, so the order of the add calls fixes
    // the positions that follow. Tests rely on "Plain" being first and "TypeName" last. Several
    // functions capture this, so the table must stay at its address for as long as a block uses
    // it.
    ProbeTable() {
        using Bridge = prmdesc::VXStringPrmBridge<VXBlock>;
        const VXPrmAttributes attrs = makePrmAttributes({0, 4, 12, 15, 25, 30, 31, 32});
        const VXPrmView* view = VXPrmViewMgr::getDefaultView(2);
        auto opts = [](const char* prompt) { return PrmDescOpts(PrmDescOpts::Prompt, vxsvStringOrID(prompt)); };

        // Counts its calls, then stores.
        add(std::make_unique<VXStringPrmDesc>(
            "Plain", 14, attrs, opts("Plain:"),
            Bridge(
                [this](VXBlock* b, const ustring& v, int id) {
                    // Counts calls, not successes: the increment comes before the store.
                    ++plainSetterCalls;
                    return BlockPrmDescBridge::defaultUStringSetValue(b, v, id);
                },
                &BlockPrmDescBridge::defaultUStringGetValue),
            view));
        // Rejects "bad".
        add(std::make_unique<VXStringPrmDesc>(
            "Checked", 14, attrs, opts("Checked:"),
            Bridge(
                [](VXBlock* b, const ustring& v, int id) -> vxsvDiagnostic {
                    // Returns before storing, so the earlier value stays. With no getter in the
                    // bridge, reads give the stored text.
                    if (v == u"bad") return vxsvCreateDiagnosticFromMessageID("VxHost:params", "InvalidValue", {u"Checked"});
                    return BlockPrmDescBridge::defaultUStringSetValue(b, v, id);
                },
                {}),
            view));
        // Leaves the setter by an exception instead of a diagnostic, which is the other way a
        // write can fail.
        add(std::make_unique<VXStringPrmDesc>(
            "Throwing", 14, attrs, opts("Throwing:"),
            Bridge([](VXBlock*, const ustring&, int) -> vxsvDiagnostic { throw std::runtime_error("setter failed"); },
                   {}),
            view));
        // Front-end key differs from the parameter name, as a gauge binds it.
        add(std::make_unique<VXStringPrmDesc>(
            "Notified", 14, attrs, opts("Notified:"),
            Bridge(
                [](VXBlock* b, const ustring& v, int id) {
                    // Stores under the descriptor's id but sends the text under "notifiedKey", so
                    // a test can tell which name reached the front end.
                    return WebBlockPrmDescs::notifyingStringSetter("notifiedKey", b, v, id);
                },
                &BlockPrmDescBridge::defaultUStringGetValue),
            view));
        // The empty setter makes the parameter read-only, and its getter returns a constant
        // whatever the block has stored.
        add(std::make_unique<VXStringPrmDesc>("ReadOnly", 14, attrs, opts("ReadOnly:"),
                                              Bridge({}, [](VXBlock*, int) { return ustring(u"fixed"); }), view));
        // Engine-array parameter keeping the last array it was given.
        auto arraySetter = [this](VXBlock*, const kxArray* a, const VXPrmDesc*) -> vxsvDiagnostic {
            // Up to four elements are accepted, so a 2x2 matrix passes and a 1x5 row fails. The
            // check precedes the copy, so a refusal leaves lastArray as it was.
            if (kxGetNumberOfElements(a) > 4)
                return vxsvCreateDiagnosticFromMessageID("VorlicHMI:dialogs", "InvalidLimitsParam");
            // The incoming array belongs to the caller, so a duplicate is kept; reset also frees
            // the one held before.
            lastArray.reset(kxDuplicateArray(a));
            return nullptr;
        };
        auto arrayGetter = [this](VXBlock*, const VXPrmDesc*) -> kxArray* {
            // Hands out a fresh duplicate because the caller frees what it receives. The result is
            // null until a first array has been accepted.
            return lastArray ? kxDuplicateArray(lastArray.get()) : nullptr;
        };
        // The same setter is given directly and through the bridge; both copies of it write to
        // this table's lastArray.
        add(std::make_unique<VXKxArrayPrmDesc<VXBlock>>("Limits", 14, attrs, PrmDescOpts(), arraySetter, arrayGetter,
                                                        prmdesc::VXBlockKxArrayPrmBridge(arraySetter), nullptr));
        // The value is kept in the table and not on a block, so blocks sharing this table share
        // one flag.
        add(std::make_unique<vx_hmi::DashboardBlockBooleanParameter>(
            "UseFlag", vxsvStringOrID("UseFlag"), true, true, true,
            [this](VXBlock*, bool v) -> vxsvDiagnostic {
                flag = v;
                return nullptr;
            },
            [this](VXBlock*) { return flag; }));
        add(std::make_unique<vx_hmi::DashboardBlockStringParameter>(
            "TypeName", vxsvStringOrID("TypeName"), true, true, true,
            [this](VXBlock*, const ustring& v) -> vxsvDiagnostic {
                typeName = v;
                return nullptr;
            },
            [this](VXBlock*) { return typeName; }, false));
    }

    int plainSetterCalls = 0;
    KxArrayPtr lastArray;
    bool flag = false;
    ustring typeName;

private:
    // The list receives a raw pointer while fOwn keeps the object alive. The pointer must be taken
    // before the move, which leaves desc null; if addPrmDesc throws, desc still owns the object
    // and frees it.
    void add(std::unique_ptr<VXPrmDesc> desc) {
        addPrmDesc(desc.get());
        fOwn.push_back(std::move(desc));
    }
    std::vector<std::unique_ptr<VXPrmDesc>> fOwn;
};

/// Records what reaches the front end while it lives; restores the previous sink.
class SinkCapture {
public:
    struct Message {
        WebBlock* block;
        std::string name;
        host::FrontEndValue value;
        std::string text() const {
            // Index 0 of the variant is the text; the other alternative is a bool, spelled out as
            // a word so both kinds compare as strings.
            return value.index() == 0 ? u8(std::get<ustring>(value)) : (std::get<bool>(value) ? "true" : "false");
        }
    };

    // The old sink is saved before the new one is installed. Nested captures must therefore end in
    // reverse order, or the wrong sink is put back.
    SinkCapture() : fPrevious(host::getFrontEndSink()) {
        host::setFrontEndSink([this](WebBlock* b, const std::string& n, const host::FrontEndValue& v) {
            messages.push_back({b, n, v});
        });
    }
    ~SinkCapture() { host::setFrontEndSink(fPrevious); }
    // The installed sink holds this object's address, and a copy would also restore the old sink a
    // second time.
    SinkCapture(const SinkCapture&) = delete;
    SinkCapture& operator=(const SinkCapture&) = delete;

    std::vector<Message> messages;

private:
    host::FrontEndSink fPrevious;
};

/// A prototype set up as a plug-in's creator does, with its own context.
struct ProbeSetup {
    // Declaration order matters: members are destroyed in reverse, so the prototype goes first,
    // while the table, context and workspace it was set up with still exist.
    host::Workspace workspace;
    VxBlockContext context;
    ProbeTable table;
    std::unique_ptr<ProbeBlock> prototype;

    ProbeSetup() {
        context.workspace = &workspace;
        context.modelHandle = 12.5;
        prototype.reset(new ProbeBlock("ProbeBlock", &context));
        WebBlock::initCoreDefaultBaseWebBlock(prototype.get(), "ProbeBlock", u"Probe", nullptr, false);
        prototype->getDialogInfo()->setParameterList(&table);
        WebBlock::initBaseWebBlockPrmDescs(prototype.get());
    }
    // Ids differ from one table to the next, so a test has to ask its own setup and cannot reuse
    // an id from another.
    int id(const std::string& name) const { return prototype->prmId(name); }
    std::unique_ptr<ProbeBlock> clone() const {
        return std::unique_ptr<ProbeBlock>(static_cast<ProbeBlock*>(prototype->cloneBlock()));
    }
};

}  // namespace probe
