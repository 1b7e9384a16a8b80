/*
 * Builds the six common parameters of the custom web block, each a text descriptor with its label,
 * attributes, getter and, except for CustomType, a setter. The constructor makes them in order and
 * passes each through addOwned, which enters it in the host's list. The members own the
 * descriptors, and deleteOwned frees them both from the destructor and from a constructor that
 * fails halfway.
 */
#include "main/CustomWebBlockParamDescs.hpp"

#include "main/CustomWebBlock.hpp"
#include "main/LibraryOwner.hpp"
#include "main/ParamAccessors.hpp"
#include "main/ParamDescFactory.hpp"

#include <functional>
#include <iterator>
#include <memory>

namespace vorlic_webblocks_customwebblocks {

namespace {

using StringBridge = prmdesc::VXStringPrmBridge<VXBlock>;
using namespace std::placeholders;

// Gives the getter the signature the bridge calls; the id is dropped because the type is worked
// out from the block alone.
ustring customTypeGetter(VXBlock* block, int /*id*/) { return CustomWebBlock::getCustomType(block); }

}  // namespace

CustomWebBlockParamDescs::CustomWebBlockParamDescs() {
    try {
        // The bind fixes the parameter's name as the setter's first argument; block, value and id
        // follow from the caller as _1, _2 and _3.
        Configuration = addOwned(makeStringParamDesc(
            "Configuration", "Configuration:", makePrmAttributes({0, 4, 12, 15, 25, 30, 31, 32}),
            StringBridge(std::bind(&ConfigurationSetter, std::string("Configuration"), _1, _2, _3),
                         &BlockPrmDescBridge::defaultUStringGetValue, {})));
        updateConfig = addOwned(makeStringParamDesc(
            "updateConfig", "updateConfiguration:", attributeSetA(),
            StringBridge(std::bind(&WebBlockPrmDescs::notifyingStringSetter, std::string("updateConfig"), _1, _2, _3),
                         &BlockPrmDescBridge::defaultUStringGetValue, {})));
        dlgMetadata = addOwned(makeStringParamDesc(
            "dlgMetadata", "dialogMetadata:", attributeSetA7(),
            StringBridge(std::bind(&WebBlockPrmDescs::notifyingStringSetter, std::string("dlgMetadata"), _1, _2, _3),
                         &BlockPrmDescBridge::defaultUStringGetValue, {})));
        // The getter differs from the neighbouring ones: CachedValueGetter returns the parameter's
        // own text once the user has changed it, and until then the value cached by the
        // configuration.
        fixedAspectRatio = addOwned(makeStringParamDesc(
            "fixedAspectRatio", "fixedAspectRatio", makePrmAttributes({0, 4, 6, 15, 25, 30, 31, 32}),
            StringBridge(
                std::bind(&WebBlockPrmDescs::notifyingStringSetter, std::string("fixedAspectRatio"), _1, _2, _3),
                std::bind(&CachedValueGetter, _1, _2, std::string("fixedAspectRatio")), {})));
        // No setter: the custom type is always derived from the configuration.
        CustomType = addOwned(makeStringParamDesc("CustomType", "CustomType:",
                                                  makePrmAttributes({1, 4, 6, 12, 15, 25, 30, 31}),
                                                  StringBridge({}, &customTypeGetter, {})));
        CustomBackgroundColor = addOwned(makeStringParamDesc(
            "CustomBackgroundColor", "CustomBackgroundColor:", makePrmAttributes({0, 4, 12, 15, 25, 30, 31, 32}),
            StringBridge(std::bind(&BackgroundColorSetter, std::string("CustomBackgroundColor"), _1, _2, _3),
                         &BlockPrmDescBridge::defaultUStringGetValue, {})));
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the descriptors
        // made so far are freed here. Members not yet reached are still null, and deleting null
        // does nothing.
        deleteOwned();
        throw;
    }
}

CustomWebBlockParamDescs::~CustomWebBlockParamDescs() { deleteOwned(); }

std::string CustomWebBlockParamDescs::getBindingType() const { return std::string(); }

VXPrmDesc* CustomWebBlockParamDescs::addOwned(VXPrmDesc* desc) {
    // Holds the descriptor while addPrmDesc runs, so that an exception there deletes it; ownership
    // passes to the caller only after the list has taken it.
    std::unique_ptr<VXPrmDesc> owned(desc);
    addPrmDesc(owned.get());
    return owned.release();
}

// Keeps LibraryOwner out of the header, whose sharedInstance template calls this function.
void CustomWebBlockParamDescs::adoptByLibrary(std::unique_ptr<VXPrmDescList> table) {
    LibraryOwner::instance().adoptTable(std::move(table));
}

void CustomWebBlockParamDescs::deleteOwned() {
    // Listed in the order of creation, so the reverse walk deletes CustomBackgroundColor first and
    // Configuration last. A parameter added to the constructor needs its entry here too, or it is
    // never freed.
    VXPrmDesc** const owned[] = {&Configuration, &updateConfig,  &dlgMetadata,
                                 &fixedAspectRatio, &CustomType, &CustomBackgroundColor};
    for (auto it = std::rbegin(owned); it != std::rend(owned); ++it) {
        delete **it;
        **it = nullptr;
    }
}

}  // namespace vorlic_webblocks_customwebblocks
