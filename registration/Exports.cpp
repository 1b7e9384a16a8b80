// The plug-in's exported entry points. Only these symbols are visible to a
// host that loads the module with dlopen; everything else is hidden.
//
// Each C-linkage shim forwards to the namespaced entry function so that a
// host can find it with dlsym by its plain name.
#include "registration/RegisterBlocks.hpp"
#include "registration/ZCOSRegistration.hpp"
#include "gauge/CustomGaugeWebBlock.hpp"

#define VX_EXPORT extern "C" __attribute__((visibility("default")))

VX_EXPORT VxBlockRegistration* RegisterBlocks(VxBlockContext* context) {
    return vorlic_webblocks_customwebblocks_regfcn::RegisterBlocks(context);
}

VX_EXPORT void registerZCOS() { vorlic_webblocks_customwebblocks_regfcn::registerZCOS(); }

/// The custom gauge block is not in RegisterBlocks' table: a host that offers
/// it calls this to get its prototype (type "CustomGaugeWebBlock"), owns the
/// result and clones it for every gauge block it places.
VX_EXPORT VXBlock* CreateCustomGaugeWebBlockPrototype(VxBlockContext* context) {
    return vorlic_webblocks_customwebblocks::CustomGaugeWebBlock::createPrototype(context);
}
