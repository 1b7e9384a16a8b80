/*
 * Keeps parameter descriptors in the order they were added and answers look-ups by name or
 * position with a linear walk over that order. The list itself stores plain pointers;
 * DashboardBlockPrmDescs owns its descriptors in fBaseDescs and registers each of them through
 * addPrmDesc once all are built. Its text descriptors carry a setter that can check a text before
 * the default store runs, and a refused text comes back as a diagnostic, not as an exception.
 * WebBlockPrmDescs adds a setter that stores a value and then passes it on to the block's front
 * end.
 */
#include "host/prm_desc_list.hpp"

#include "host/color.hpp"
#include "host/web_block.hpp"
#include "number_text.hpp"
#include "param_text.hpp"

#include <cmath>
#include <stdexcept>

// ---- VXPrmDescList -------------------------------------------------------------

VXPrmDescList::~VXPrmDescList() = default;

int VXPrmDescList::getLength() const { return static_cast<int>(fDescs.size()); }

// Points into the vector's own storage, so a later addPrmDesc may invalidate it. getLength() gives
// the number of valid entries.
VXPrmDesc* const* VXPrmDescList::getPrmDescs() { return fDescs.data(); }

const VXPrmDesc* const* VXPrmDescList::getPrmDescs() const { return fDescs.data(); }

std::vector<const VXPrmDesc*> VXPrmDescList::getRelatedParameters_impl(const VXPrmDesc* /*desc*/) const {
    return {};
}

// Names are not compared with those already present. A second descriptor of the same name is
// stored and counted, but findByName and positionOf go on answering with the first.
void VXPrmDescList::addPrmDesc(VXPrmDesc* desc) {
    if (!desc) throw std::invalid_argument("VXPrmDescList::addPrmDesc: null descriptor");
    fDescs.push_back(desc);
}

VXPrmDesc* VXPrmDescList::findByName(const std::string& name) const {
    for (VXPrmDesc* d : fDescs)
        if (d->getName() == name) return d;
    return nullptr;
}

VXPrmDesc* VXPrmDescList::at(int position) const {
    if (position < 0 || position >= getLength()) return nullptr;
    return fDescs[static_cast<std::size_t>(position)];
}

// The index counts from zero and suits at(). An unknown name gives -1, which at() in turn answers
// with nullptr.
int VXPrmDescList::positionOf(const std::string& name) const {
    for (std::size_t i = 0; i < fDescs.size(); ++i)
        if (fDescs[i]->getName() == name) return static_cast<int>(i);
    return -1;
}

// ---- WebBlockPrmDescs ---------------------------------------------------------------

WebBlockPrmDescs::WebBlockPrmDescs() = default;

WebBlockPrmDescs::~WebBlockPrmDescs() = default;

// The block holds the new value before its front end hears of it. A null return means success; a
// null block is reported as an invalid value for `name`.
vxsvDiagnostic WebBlockPrmDescs::notifyingStringSetter(const std::string& name, VXBlock* block, const ustring& value,
                                                       int id) {
    if (!block) return host::detail::invalidParameterValue(name);
    block->setGrParamValue(id, value);
    // Only web blocks have a front end to tell.
    if (auto* web = dynamic_cast<WebBlock*>(block)) web->notifyWebContentOfParamUpdate(name, value, false);
    return nullptr;
}

// ---- vx_hmi::DashboardBlockPrmDescs ------------------------------------------------------

namespace vx_hmi {

namespace {

constexpr int kBaseCategory = 1;
constexpr int kBaseViewType = 1;

const VXPrmAttributes& baseAttributes() {
    static const VXPrmAttributes a = makePrmAttributes({0, 4, 15, 30, 31});
    return a;
}

PrmDescOpts prompt(const char* text) { return PrmDescOpts(PrmDescOpts::Prompt, vxsvStringOrID(text)); }

using Check = bool (*)(const ustring&);

// The parsed colour serves only as a probe and is released at once; the setter stores the text
// itself.
bool isColorText(const ustring& text) {
    vxColor* color = vxuStringToColor(text, false);
    if (!color) return false;
    vxuReleaseColor(color);
    return true;
}

// The whole condition must hold: zero, negative sizes, infinities and NaN are refused even when
// they parse as numbers.
bool isFontSizeText(const ustring& text) {
    double size = 0;
    return host::detail::parseClassicDouble(fl::i18n::to_utf8(text), size) && std::isfinite(size) && size > 0;
}

/// A text descriptor that stores what passes `check` (all texts when null).
std::unique_ptr<VXPrmDesc> textDesc(const char* name, const char* promptText, Check check) {
    // The lambda keeps its own copy of the name, so a later diagnostic does not depend on the
    // caller's pointer.
    prmdesc::VXStringPrmBridge<VXBlock>::Setter setter =
        [check, n = std::string(name)](VXBlock* block, const ustring& value, int id) -> vxsvDiagnostic {
        if (check && !check(value)) return host::detail::invalidParameterValue(n);
        return BlockPrmDescBridge::defaultUStringSetValue(block, value, id);
    };
    return std::make_unique<VXStringPrmDesc>(name, kBaseCategory, baseAttributes(), prompt(promptText),
                                             prmdesc::VXStringPrmBridge<VXBlock>(setter, {}),
                                             VXPrmViewMgr::getDefaultView(kBaseViewType));
}

}  // namespace

DashboardBlockPrmDescs::DashboardBlockPrmDescs() {
    const VXPrmView* view = VXPrmViewMgr::getDefaultView(kBaseViewType);
    fBaseDescs.push_back(textDesc("BindingVariant", "Binding variant:", nullptr));
    fBaseDescs.push_back(textDesc("ForegroundColor", "Foreground color:", &isColorText));
    fBaseDescs.push_back(textDesc("BackgroundColor", "Background color:", &isColorText));
    fBaseDescs.push_back(textDesc("BindingLabel", "Binding label:", nullptr));
    fBaseDescs.push_back(std::make_unique<VXEnumPrmDesc>("Orientation", kBaseCategory, baseAttributes(),
                                                         prompt("Orientation:"),
                                                         std::vector<std::string>{"auto", "horizontal", "vertical"},
                                                         view));
    fBaseDescs.push_back(textDesc("Value", "Value:", nullptr));
    fBaseDescs.push_back(textDesc("FontName", "Font name:", nullptr));
    fBaseDescs.push_back(textDesc("FontSize", "Font size:", &isFontSizeText));
    fBaseDescs.push_back(textDesc("LabelText", "Label:", nullptr));
    fBaseDescs.push_back(
        std::make_unique<VXBooleanPrmDesc>("ShowLabel", kBaseCategory, baseAttributes(), prompt("Show label"), view));
    // Registration follows the order of the pushes above, which therefore fixes the relative
    // positions that positionOf reports.
    for (const auto& d : fBaseDescs) addPrmDesc(d.get());
}

DashboardBlockPrmDescs::~DashboardBlockPrmDescs() = default;

}  // namespace vx_hmi
