/*
 * Answers questions about block kinds from a few fixed tables and rules. Kinds and bindings travel
 * as text, and the constants defined first are the single spelling that the lists, the comparisons
 * and the document names build on. bindingAllowed holds the rule of which kind takes which
 * binding, and offeredBindings derives its choices from it. Two converters translate between
 * binding names and the library's enum.
 */
#include "BlockKinds.hpp"

#include "EmbeddedFiles.hpp"
#include "JsonText.hpp"

#include "host/dashboard_block.hpp"

#include <algorithm>
#include <map>

namespace vxdemo {

namespace kinds {
const char* const kDisplay = "CustomWebBlock";
const char* const kTuning = "CustomTuningWebBlock";
const char* const kStandalone = "CustomStandaloneWebBlock";
const char* const kGauge = "CustomGaugeWebBlock";
}  // namespace kinds

namespace bindings {
const char* const kNone = "none";
const char* const kSignal = "signal";
const char* const kParameter = "parameter";
const char* const kVariable = "variable";
}  // namespace bindings

namespace {

const std::vector<std::string>& bindingKinds() {
    // Built on the first call and shared afterwards. The order shows in bindingKindList and in
    // offeredBindings, which puts parameter before variable.
    static const std::vector<std::string> list = {bindings::kNone, bindings::kSignal, bindings::kParameter,
                                                  bindings::kVariable};
    return list;
}

}  // namespace

const std::vector<std::string>& blockKinds() {
    static const std::vector<std::string> list = {kinds::kDisplay, kinds::kTuning, kinds::kStandalone, kinds::kGauge};
    return list;
}

bool isKnownBlockKind(const std::string& kind) {
    const auto& list = blockKinds();
    return std::find(list.begin(), list.end(), kind) != list.end();
}

std::string blockKindList() {
    std::string text;
    for (const std::string& k : blockKinds()) text += (text.empty() ? "" : ", ") + k;
    return text;
}

bool isBindingKind(const std::string& k) {
    const auto& list = bindingKinds();
    return std::find(list.begin(), list.end(), k) != list.end();
}

std::string bindingKindList() {
    std::string text;
    for (const std::string& k : bindingKinds()) text += (text.empty() ? "" : ", ") + k;
    return text;
}

// Nothing is checked about the kind when the binding is "none"; for any other binding an unknown
// kind is refused.
bool bindingAllowed(const std::string& kind, const std::string& bindingKind) {
    if (bindingKind == bindings::kNone) return true;
    if (kind == kinds::kDisplay || kind == kinds::kGauge) return bindingKind == bindings::kSignal;
    if (kind == kinds::kTuning) return bindingKind == bindings::kParameter || bindingKind == bindings::kVariable;
    return false;
}

std::vector<std::string> offeredBindings(const std::string& kind) {
    std::vector<std::string> out;
    if (kind != kinds::kStandalone) {
        for (const std::string& b : bindingKinds()) {
            if (b != bindings::kNone && bindingAllowed(kind, b)) out.push_back(b);
        }
    }
    // Reached empty by the standalone kind, skipped above, and by an unknown kind, for which no
    // binding passes; the result therefore has at least one entry.
    if (out.empty()) out.push_back(bindings::kNone);
    return out;
}

// Unknown text becomes None just as "none" does, so a caller that must tell them apart has to ask
// isBindingKind first.
vx_hmi::BindingKind bindingKindOf(const std::string& k) {
    if (k == bindings::kSignal) return vx_hmi::BindingKind::Signal;
    if (k == bindings::kParameter) return vx_hmi::BindingKind::Parameter;
    if (k == bindings::kVariable) return vx_hmi::BindingKind::Variable;
    return vx_hmi::BindingKind::None;
}

std::string bindingKindName(vx_hmi::BindingKind kind) {
    switch (kind) {
        case vx_hmi::BindingKind::Signal:
            return bindings::kSignal;
        case vx_hmi::BindingKind::Parameter:
            return bindings::kParameter;
        case vx_hmi::BindingKind::Variable:
            return bindings::kVariable;
        case vx_hmi::BindingKind::None:
            break;
    }
    return bindings::kNone;
}

// True for unknown kinds as well, since only the gauge kind is excluded.
bool hasDocument(const std::string& kind) { return kind != kinds::kGauge; }

const std::vector<std::string>& customTypes(const std::string& kind) {
    static const std::map<std::string, std::vector<std::string>> types = {
        {kinds::kDisplay, {"CircularGauge", "LinearGauge", "Lamp"}},
        {kinds::kTuning, {"CircularGauge", "LinearGauge", "Switch", "RotarySwitch", "Button"}},
        {kinds::kStandalone, {"Button"}},
    };
    // Static because the function returns a reference; a local empty vector would be gone by the
    // time the caller reads it.
    static const std::vector<std::string> none;
    auto it = types.find(kind);
    return it == types.end() ? none : it->second;
}

std::string startingDocument(const std::string& kind, const std::string& customType) {
    // The lookup name joins both parts, for example "CustomWebBlock.Lamp.json", so renaming a kind
    // or type also means renaming its document.
    const EmbeddedFile* file = findEmbeddedFile(startingDocumentFiles(), kind + "." + customType + ".json");
    if (!file) return {};
    // Compact, as a block stores it.
    return toJson(parseJson(std::string(file->data, file->size), 256, true));
}

}  // namespace vxdemo
