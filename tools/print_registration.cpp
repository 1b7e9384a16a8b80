// Loads the plug-in with dlopen, as a host does, and prints the registration
// table that RegisterBlocks hands back.
#include "host/block.hpp"
#include "host/dashboard_block.hpp"
#include "host/ustring.hpp"

#include <dlfcn.h>

#include <cstdio>
#include <exception>

// Resolves one exported function from the shared library, calls it with a fresh context, then
// walks the returned array and prints two parameters read from each entry's prototype. Load,
// lookup and exception failures go to stderr and return 1.
int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : VX_PLUGIN_PATH;
    // RTLD_NOW binds undefined symbols here, so a missing function fails the load with a dlerror
    // text instead of stopping a later call.
    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        std::fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
        return 1;
    }
    using RegisterFn = VxBlockRegistration* (*)(VxBlockContext*);
    auto registerBlocks = reinterpret_cast<RegisterFn>(dlsym(module, "RegisterBlocks"));
    if (!registerBlocks) {
        std::fprintf(stderr, "RegisterBlocks not found in %s\n", path);
        return 1;
    }
    try {
        VxBlockContext context;
        const VxBlockRegistration* table = registerBlocks(&context);
        std::printf("Registration table of %s\n", path);
        std::printf("%-6s %-28s %-22s %s\n", "kind", "name", "BindingVariant", "CustomBackgroundColor");
        // The array carries no length: an entry whose name, kind and prototype are all zero ends
        // it, so an entry with just one of them set is still printed.
        for (const VxBlockRegistration* r = table; r->name || r->kind || r->prototype; ++r) {
            VXBlock* block = r->prototype;
            std::string variant = block ? fl::i18n::to_utf8(block->getGrParamUValue(block->prmId("BindingVariant"))) : "";
            std::string background =
                block ? fl::i18n::to_utf8(block->getGrParamUValue(block->prmId("CustomBackgroundColor"))) : "";
            std::printf("%-6d %-28s %-22s %s\n", r->kind, r->name, variant.c_str(), background.c_str());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "RegisterBlocks failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
