/*
 * Describes block parameters and moves their values between a block and its callers, as text or as
 * engine arrays. Each descriptor gets its own id, which is the key for values kept in the block's
 * parameter store. Setters check the value first and return a diagnostic if they refuse it; a null
 * diagnostic means success. Text parameters handle arrays by way of their text, while engine-array
 * parameters do the reverse and parse text into an array. Labels and defaults can be literal text
 * or message ids.
 */
#include "host/prm_desc.hpp"

#include "host/block.hpp"
#include "host/message_catalog.hpp"
#include "param_text.hpp"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

using host::detail::invalidParameterValue;
using host::detail::readOnlyParameter;

VXPrmAttributes makePrmAttributes(std::initializer_list<int> bits) {
    VXPrmAttributes attributes;
    for (int bit : bits) {
        // Tested before the cast, which would turn -1 into a huge unsigned index.
        if (bit < 0) throw std::out_of_range("negative attribute bit");
        attributes.set(static_cast<std::size_t>(bit));  // throws std::out_of_range past bit 66
    }
    return attributes;
}

// ---- vxsvStringOrID / PrmDescOpts ------------------------------------------------

vxsvStringOrID::vxsvStringOrID(const char* literalText) : fText(fl::i18n::to_utf16(literalText ? literalText : "")) {}

vxsvStringOrID::vxsvStringOrID(const ustring& literalText) : fText(literalText) {}

// Keeps only the id; the message is looked up when text() is called.
vxsvStringOrID vxsvStringOrID::fromMessageID(const MessageID& id) {
    vxsvStringOrID s;
    s.fId = id;
    s.fIsId = true;
    return s;
}

// Passes no arguments, so a placeholder such as {0} in the message comes out empty.
ustring vxsvStringOrID::text() const { return fIsId ? host::messageText(fId.catalog, fId.id) : fText; }

PrmDescOpts::PrmDescOpts(Option option, const vxsvStringOrID& value) { set(option, value); }

// Setting the same option again replaces the earlier value. Returning the object lets calls be
// chained.
PrmDescOpts& PrmDescOpts::set(Option option, const vxsvStringOrID& value) {
    if (option == Prompt) {
        fPrompt = value;
        fHasPrompt = true;
    } else {
        fDefault = value;
        fHasDefault = true;
    }
    return *this;
}

// ---- views -----------------------------------------------------------------------

const VXPrmView* VXPrmViewMgr::getDefaultView(int viewType) {
    // Immortal: descriptors of tables destroyed at unload may still point here.
    static std::mutex* mutex = new std::mutex;
    static auto* views = new std::map<int, std::unique_ptr<VXPrmView>>;
    std::lock_guard<std::mutex> lock(*mutex);
    // Creates an empty entry on first use, which is filled below while the lock is still held.
    // Each view is a separate heap object, so pointers already handed out stay valid as the map
    // grows.
    std::unique_ptr<VXPrmView>& view = (*views)[viewType];
    if (!view) view = std::make_unique<VXPrmView>(viewType);
    return view.get();
}

// ---- VXPrmDesc -------------------------------------------------------------------

namespace {
// Ids start at 1 and follow construction order, so they can differ between runs and should not be
// saved. The atomic counter keeps them distinct when descriptors are built on several threads.
int nextDescriptorId() {
    static std::atomic<int> next{1};
    return next.fetch_add(1);
}
}  // namespace

VXPrmDesc::VXPrmDesc(const char* name, int category, const VXPrmAttributes& attributes, const PrmDescOpts& options,
                     const VXPrmView* view)
    : fId(nextDescriptorId()),
      fName(name ? name : ""),
      fCategory(category),
      fAttributes(attributes),
      fOptions(options),
      fView(view) {}

VXPrmDesc::~VXPrmDesc() = default;

vxsvDiagnostic VXPrmDesc::setArray(VXBlock* block, const kxArray* value) const {
    // Text parameters take character arrays.
    if (!value || !kxIsChar(value)) return invalidParameterValue(getName());
    // Goes through setText, so the checks made there apply to array input as well.
    return setText(block, kxGetUString(value));
}

kxArray* VXPrmDesc::getArray(VXBlock* block) const {
    const ustring text = getText(block);
    // Passes the length explicitly, so the text is not cut at an embedded null character.
    return matrix::create(text.data(), text.size());
}

// ---- text parameters -----------------------------------------------------------------

ustring BlockPrmDescBridge::defaultUStringGetValue(VXBlock* block, int id) {
    return block ? block->getGrParamUValue(id) : ustring();
}

// With a null block the value is dropped and success is still reported.
vxsvDiagnostic BlockPrmDescBridge::defaultUStringSetValue(VXBlock* block, const ustring& value, int id) {
    if (block) block->setGrParamValue(id, value);
    return nullptr;
}

VXStringPrmDesc::VXStringPrmDesc(const char* name, int category, const VXPrmAttributes& attributes,
                                 const PrmDescOpts& options, const prmdesc::VXStringPrmBridge<VXBlock>& bridge,
                                 const VXPrmView* view)
    : VXPrmDesc(name, category, attributes, options, view), fBridge(bridge) {}

// A missing setter is reported before any validation. The validator runs ahead of the setter, so a
// refused value never reaches it.
vxsvDiagnostic VXStringPrmDesc::setText(VXBlock* block, const ustring& value) const {
    if (!fBridge.setter) return readOnlyParameter(getName());
    if (fBridge.validator) {
        if (vxsvDiagnostic d = fBridge.validator(block, value, getID())) return d;
    }
    return fBridge.setter(block, value, getID());
}

// Falls back to the block's store if the bridge has no getter, so a parameter without a setter can
// still be read.
ustring VXStringPrmDesc::getText(VXBlock* block) const {
    if (fBridge.getter) return fBridge.getter(block, getID());
    return BlockPrmDescBridge::defaultUStringGetValue(block, getID());
}

// ---- boolean parameters --------------------------------------------------------------

VXBooleanPrmDesc::VXBooleanPrmDesc(const char* name, int category, const VXPrmAttributes& attributes,
                                   const PrmDescOpts& options, const VXPrmView* view)
    : VXPrmDesc(name, category, attributes, options, view) {}

// The text is parsed before the block is looked at, so a call with a null block only checks the
// value.
vxsvDiagnostic VXBooleanPrmDesc::setText(VXBlock* block, const ustring& value) const {
    bool b = false;
    if (!host::detail::parseBooleanText(value, b)) return invalidParameterValue(getName());
    if (block) block->setGrBooleanParamValue(getID(), b);
    return nullptr;
}

// A null block, an unset value or a text that is not a boolean all read as "off".
ustring VXBooleanPrmDesc::getText(VXBlock* block) const {
    bool b = false;
    if (block && host::detail::parseBooleanText(block->getGrParamUValue(getID()), b) && b) return u"on";
    return u"off";
}

// Replaces the character-only rule of the base class: a real scalar such as 2 is accepted and
// stored as true.
vxsvDiagnostic VXBooleanPrmDesc::setArray(VXBlock* block, const kxArray* value) const {
    bool b = false;
    if (!host::detail::arrayToBoolean(value, b)) return invalidParameterValue(getName());
    if (block) block->setGrBooleanParamValue(getID(), b);
    return nullptr;
}

// getText returns exactly "on" or "off", so this comparison covers every case.
kxArray* VXBooleanPrmDesc::getArray(VXBlock* block) const { return kxCreateLogicalScalar(getText(block) == u"on"); }

// ---- enumeration parameters ------------------------------------------------------------

VXEnumPrmDesc::VXEnumPrmDesc(const char* name, int category, const VXPrmAttributes& attributes,
                             const PrmDescOpts& options, std::vector<std::string> choices, const VXPrmView* view)
    : VXPrmDesc(name, category, attributes, options, view), fChoices(std::move(choices)) {}

// Choice names are compared exactly, including case, and come before indexes. With the choices "1"
// and "2", the text "1" matches the first name and stores index 0, not 1.
vxsvDiagnostic VXEnumPrmDesc::setText(VXBlock* block, const ustring& value) const {
    const std::string text = fl::i18n::to_utf8(value);
    for (std::size_t i = 0; i < fChoices.size(); ++i) {
        if (fChoices[i] == text) {
            if (block) block->setGrEnumParamValue(getID(), static_cast<int>(i));
            return nullptr;
        }
    }
    // A decimal index is accepted too ("1"), as the raw store writes it.
    if (!text.empty() && text.size() < 10 && text.find_first_not_of("0123456789") == std::string::npos) {
        // At most nine digits get here, so the value fits an int and stoi cannot throw.
        const int index = std::stoi(text);
        if (index < static_cast<int>(fChoices.size())) {
            if (block) block->setGrEnumParamValue(getID(), index);
            return nullptr;
        }
    }
    return invalidParameterValue(getName());
}

ustring VXEnumPrmDesc::getText(VXBlock* block) const {
    // Needed because the last line indexes the list even when no usable value is stored.
    if (fChoices.empty()) return ustring();
    std::size_t index = 0;
    const std::string stored = block ? block->getGrParamValue(getID()) : std::string();
    // Applies the same digit and length test as setText. With three choices, a stored "2" gives
    // the third one, while "7", an empty value or other text gives the first.
    if (!stored.empty() && stored.size() < 10 && stored.find_first_not_of("0123456789") == std::string::npos) {
        const auto i = static_cast<std::size_t>(std::stoi(stored));
        if (i < fChoices.size()) index = i;
    }
    return fl::i18n::to_utf16(fChoices[index]);
}

// ---- engine-array parameters -------------------------------------------------------------

VXKxArrayPrmDesc<VXBlock>::VXKxArrayPrmDesc(const char* name, int category, const VXPrmAttributes& attributes,
                                            const PrmDescOpts& options, VXKxArraySetter setter,
                                            VXKxArrayGetter getter, const prmdesc::VXBlockKxArrayPrmBridge& bridge,
                                            const VXPrmView* view)
    : VXPrmDesc(name, category, attributes, options, view),
      fSetter(std::move(setter)),
      fGetter(std::move(getter)),
      fBridge(bridge) {}

vxsvDiagnostic VXKxArrayPrmDesc<VXBlock>::setText(VXBlock* block, const ustring& value) const {
    // Checked before parsing, so a read-only parameter is reported as such even when the text is
    // malformed.
    if (!fSetter && !fBridge.setter) return readOnlyParameter(getName());
    // The host evaluates the text; numeric literals are what this host's engine knows.
    KxArrayPtr array(vxParseNumericLiteral(value));
    if (!array) return invalidParameterValue(getName());
    // The parsed array is held only for the length of this call, so a setter that keeps the value
    // must copy it.
    return setArray(block, array.get());
}

// Without a getter the array is null and the text comes out empty.
ustring VXKxArrayPrmDesc<VXBlock>::getText(VXBlock* block) const {
    KxArrayPtr array(getArray(block));
    return fl::i18n::to_utf16(host::detail::formatArrayText(array.get()));
}

vxsvDiagnostic VXKxArrayPrmDesc<VXBlock>::setArray(VXBlock* block, const kxArray* value) const {
    // A setter given directly takes precedence over the one in the bridge.
    const VXKxArraySetter& setter = fSetter ? fSetter : fBridge.setter;
    if (!setter) return readOnlyParameter(getName());
    if (!value) return invalidParameterValue(getName());
    // Passing the descriptor lets one setter function serve several parameters.
    return setter(block, value, this);
}

// getText takes ownership of the result, so a getter must return an array its caller may free.
kxArray* VXKxArrayPrmDesc<VXBlock>::getArray(VXBlock* block) const {
    return fGetter ? fGetter(block, this) : nullptr;
}
