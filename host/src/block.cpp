/*
 * Keeps a block's parameters as text keyed by descriptor id, and gives each live block a numeric
 * handle that can be turned back into a pointer. Setting by name finds the descriptor in the
 * block's parameter list, hands it the value and, once it is accepted, calls handleParamChange.
 * The handle table is shared by the whole process and guarded by its own mutex, whereas the
 * parameter map is used here without a lock. Constructors register the block and the destructor
 * removes it, so a handle resolves only while its block exists.
 */
#include "host/block.hpp"

#include "host/prm_desc.hpp"
#include "host/prm_desc_list.hpp"

#include <cstdlib>
#include <mutex>
#include <new>
#include <stdexcept>
#include <unordered_map>

// ---- VXRootBlock ------------------------------------------------------------

void* VXRootBlock::operator new(std::size_t size) {
    // Zero-filled: block code may rely on members it never initialises.
    void* p = std::calloc(1, size == 0 ? 1 : size);
    // calloc reports failure with null, but a throwing operator new must not return null. A zero
    // size was raised to one byte, so null here can only mean failure.
    if (!p) throw std::bad_alloc();
    return p;
}

// Must stay paired with the calloc in operator new; the global delete must not receive this
// memory.
void VXRootBlock::operator delete(void* p) { std::free(p); }

void* VXRootBlock::operator new[](std::size_t size) { return VXRootBlock::operator new(size); }

void VXRootBlock::operator delete[](void* p) { std::free(p); }

VXRootBlock::VXRootBlock() = default;

// Takes over the whole map, so the set and changed-by-user flags come along with the texts. A null
// source gives a block without values.
VXRootBlock::VXRootBlock(const VXRootBlock* source) {
    if (source) fParams = source->fParams;
}

VXRootBlock::~VXRootBlock() = default;

// Ids below 1 are ignored, which covers the -1 that prmId gives for an unknown name. The
// changed-by-user flag is left as it was.
void VXRootBlock::setGrParamValue(int id, const ustring& value) {
    if (id < 1) return;
    Stored& s = fParams[id];
    s.text = value;
    s.isSet = true;
}

void VXRootBlock::setGrParamValue(int id, const std::string& utf8Value) {
    setGrParamValue(id, fl::i18n::to_utf16(utf8Value));
}

void VXRootBlock::setGrBooleanParamValue(int id, bool value) { setGrParamValue(id, ustring(value ? u"on" : u"off")); }

// Stores the index as decimal text, so index 2 reads back as "2", not as the name of the choice.
void VXRootBlock::setGrEnumParamValue(int id, int index) { setGrParamValue(id, fl::i18n::to_utf16(std::to_string(index))); }

// Gives empty text for an absent entry as well as for a stored empty value; hasGrParamValue tells
// the two apart.
ustring VXRootBlock::getGrParamUValue(int id, bool /*evaluate*/) const {
    const auto it = fParams.find(id);
    return it == fParams.end() ? ustring() : it->second.text;
}

std::string VXRootBlock::getGrParamValue(int id) const { return fl::i18n::to_utf8(getGrParamUValue(id)); }

// Checks isSet because setGrPrmChangedByUser can create an entry that has no value yet. A later
// setGrParamValue for the same id assigns into the same text, so a held pointer shows the new
// value.
const ustring* VXRootBlock::getGrPrmValue(const VXPrmDesc* desc) const {
    if (!desc) return nullptr;
    const auto it = fParams.find(desc->getID());
    // Map nodes are stable: the pointer stays valid until the block dies.
    return it != fParams.end() && it->second.isSet ? &it->second.text : nullptr;
}

bool VXRootBlock::getGrPrmChangedByUser(int id) const {
    const auto it = fParams.find(id);
    return it != fParams.end() && it->second.changedByUser;
}

void VXRootBlock::setGrPrmChangedByUser(int id, bool changed) {
    if (id < 1) return;
    fParams[id].changedByUser = changed;
}

bool VXRootBlock::hasGrParamValue(int id) const {
    const auto it = fParams.find(id);
    return it != fParams.end() && it->second.isSet;
}

// ---- handle registry ---------------------------------------------------------

namespace {

// Handles are whole numbers held in doubles, exact up to 2^53. Counting starts at 1, so 0 is never
// issued.
struct HandleRegistry {
    std::mutex mutex;
    std::unordered_map<double, VXBlock*> blocks;
    double next = 1;
};

HandleRegistry& registry() {
    // Immortal: prototypes are destroyed at library unload, possibly after
    // this translation unit's statics.
    static HandleRegistry* r = new HandleRegistry;
    return *r;
}

// Reading and advancing the counter under one lock keeps two threads that construct blocks from
// getting the same handle.
double registerBlock(VXBlock* block) {
    HandleRegistry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const double handle = r.next;
    r.next += 1;  // never reused, so a stale handle cannot find a new block
    r.blocks.emplace(handle, block);
    return handle;
}

void unregisterBlock(double handle) {
    HandleRegistry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.blocks.erase(handle);
}

vxsvDiagnostic unknownParameter(const std::string& name) {
    return vxsvCreateDiagnosticFromMessageID("VxHost:params", "UnknownParameter", {fl::i18n::to_utf16(name)});
}

}  // namespace

// ---- VXBlock -----------------------------------------------------------------

VXBlock::VXBlock(const char* typeName, VxBlockContext* context)
    : fTypeName(typeName ? typeName : ""), fContext(context) {
    fHandle = registerBlock(this);
}

// The copy shares the source's context pointer but registers under a handle of its own, so both
// blocks can be looked up separately. A null source yields empty defaults.
VXBlock::VXBlock(const VXBlock* source)
    : VXRootBlock(source),
      fTypeName(source ? source->fTypeName : std::string()),
      fLabel(source ? source->fLabel : ustring()),
      fDialogInfo(source ? source->fDialogInfo : vxDialogInfo()),
      fContext(source ? source->fContext : nullptr),
      fInitFlag(source ? source->fInitFlag : false) {
    fHandle = registerBlock(this);
}

VXBlock::~VXBlock() { unregisterBlock(fHandle); }

VXBlock* VXBlock::cloneBlock() const { return nullptr; }

const char* VXBlock::getDialogCreatorName() const { return ""; }

ustring VXBlock::getBlockIconKey() const { return fl::i18n::to_utf16(fTypeName); }

void VXBlock::handleParamChange(const VXPrmDesc* /*desc*/) {}

// The lock covers only the look-up, so the caller has to keep the block alive while using the
// pointer. An unknown handle throws or gives null, as errorIfInvalid asks.
VXBlock* VXBlock::Handle2Block(double handle, bool errorIfInvalid) {
    {
        HandleRegistry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        const auto it = r.blocks.find(handle);
        if (it != r.blocks.end()) return it->second;
    }
    if (errorIfInvalid) throw std::invalid_argument("Invalid block handle.");
    return nullptr;
}

VXPrmDesc* VXBlock::findPrmDesc(const std::string& name) const {
    const VXPrmDescList* list = getParameterList();
    return list ? list->findByName(name) : nullptr;
}

// The -1 for an unknown name is harmless to the id-based accessors: setters ignore it and getters
// find no entry.
int VXBlock::prmId(const std::string& name) const {
    const VXPrmDesc* desc = findPrmDesc(name);
    return desc ? desc->getID() : -1;
}

// Common path of the text and array setters. A null result means success; a diagnostic means the
// value was refused. For example, if the flag was false and apply returns a diagnostic, the flag
// goes true, then back to false, and handleParamChange is not called.
template <class Apply>
vxsvDiagnostic VXBlock::setThroughDescriptor(const std::string& name, Apply apply) {
    const VXPrmDesc* desc = findPrmDesc(name);
    if (!desc) return unknownParameter(name);
    const int id = desc->getID();
    // Remembered because the parameter may already carry a user change, which a failed attempt
    // must not erase.
    const bool wasChanged = getGrPrmChangedByUser(id);
    // Set before the setter runs: accessors that read the parameter back see
    // the user's value, not a cached one.
    setGrPrmChangedByUser(id, true);
    vxsvDiagnostic result;
    try {
        result = apply(*desc);
    } catch (...) {
        // An exception has to undo the flag just as a returned diagnostic does, before it travels
        // on to the caller.
        setGrPrmChangedByUser(id, wasChanged);
        throw;
    }
    if (result) {
        // A rejected value changes nothing, the flag included.
        setGrPrmChangedByUser(id, wasChanged);
        return result;
    }
    // Runs last, so an override sees the accepted value with the flag already set.
    handleParamChange(desc);
    return nullptr;
}

vxsvDiagnostic VXBlock::setParamByName(const std::string& name, const ustring& value) {
    return setThroughDescriptor(name, [&](const VXPrmDesc& d) { return d.setText(this, value); });
}

vxsvDiagnostic VXBlock::setParamByName(const std::string& name, const kxArray* value) {
    return setThroughDescriptor(name, [&](const VXPrmDesc& d) { return d.setArray(this, value); });
}

vxsvDiagnostic VXBlock::setParamArrayByName(const std::string& name, const kxArray* value) {
    return setParamByName(name, value);
}

// Unlike the setters, which return a diagnostic for an unknown name, the getters by name throw.
ustring VXBlock::getParamByName(const std::string& name) {
    const VXPrmDesc* desc = findPrmDesc(name);
    if (!desc) throw std::invalid_argument("The block has no parameter named '" + name + "'.");
    return desc->getText(this);
}

kxArray* VXBlock::getParamArrayByName(const std::string& name) {
    const VXPrmDesc* desc = findPrmDesc(name);
    if (!desc) throw std::invalid_argument("The block has no parameter named '" + name + "'.");
    return desc->getArray(this);
}

// Also changes the default icon key, which getBlockIconKey derives from the type name at each
// call.
void VXBlock::setBlockTypeInfo(const std::string& typeName, const ustring& label) {
    fTypeName = typeName;
    fLabel = label;
}
