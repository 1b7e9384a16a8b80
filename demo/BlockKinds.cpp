#include "BlockKinds.hpp"

#include "EmbeddedFiles.hpp"
#include "JsonText.hpp"

#include <algorithm>
#include <map>

namespace vxdemo {

namespace kinds {
// These texts also form part of the embedded file names that startingDocument looks up, so a
// changed text needs its files renamed too.
const char* const kDisplay = "CustomWebBlock";
const char* const kTuning = "CustomTuningWebBlock";
const char* const kStandalone = "CustomStandaloneWebBlock";
const char* const kGauge = "CustomGaugeWebBlock";
}  // namespace kinds

const std::vector<std::string>& blockKinds() {
    // Built once on the first call, which C++ makes thread-safe, and never changed afterwards, so
    // the returned reference stays valid.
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
    return k == "none" || k == "signal" || k == "parameter" || k == "variable";
}

bool bindingAllowed(const std::string& kind, const std::string& bindingKind) {
    if (bindingKind == "none") return true;
    if (kind == kinds::kDisplay || kind == kinds::kGauge) return bindingKind == "signal";
    if (kind == kinds::kTuning) return bindingKind == "parameter" || bindingKind == "variable";
    return false;
}

// True for any text other than the gauge kind, including unknown kinds; it does not validate the
// kind.
bool hasDocument(const std::string& kind) { return kind != kinds::kGauge; }

const std::vector<std::string>& customTypes(const std::string& kind) {
    // Order matters within each list, as the first entry is the default type.
    static const std::map<std::string, std::vector<std::string>> types = {
        {kinds::kDisplay, {"CircularGauge", "LinearGauge", "Lamp"}},
        {kinds::kTuning, {"CircularGauge", "LinearGauge", "Switch", "RotarySwitch", "Button"}},
        {kinds::kStandalone, {"Button"}},
    };
    static const std::vector<std::string> none;
    auto it = types.find(kind);
    // The gauge kind and unknown kinds share one static empty list, so the reference returned is
    // valid in every case.
    return it == types.end() ? none : it->second;
}

std::string startingDocument(const std::string& kind, const std::string& customType) {
    // A display block of type "Lamp" looks up "CustomWebBlock.Lamp.json".
    const EmbeddedFile* file = findEmbeddedFile(startingDocumentFiles(), kind + "." + customType + ".json");
    if (!file) return {};
    // Compact, as a block stores it.
    return toJson(parseJson(std::string(file->data, file->size), 256, true));
}

}  // namespace vxdemo
