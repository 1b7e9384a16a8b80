// The plug-in's exported entry points. Only these symbols are visible to a
// host that loads the module with dlopen; everything else is hidden.
//
// Each C-linkage shim forwards to the namespaced entry function so that a
// host can find it with dlsym by its plain name.
#include "registration/RegisterBlocks.hpp"

#define VX_EXPORT extern "C" __attribute__((visibility("default")))

VX_EXPORT VxBlockRegistration* RegisterBlocks(VxBlockContext* context) {
    return vorlic_webblocks_customwebblocks_regfcn::RegisterBlocks(context);
}
