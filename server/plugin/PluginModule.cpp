/*
 * Loads a plug-in and collects the block prototypes it offers under their kind names. The
 * constructor checks the required entry point at once; registerAll() looks the entry points up by
 * name, calls them and fills fKinds, which prototype() and kinds() read. Before that call both
 * report nothing.
 */
#include "PluginModule.hpp"

#include "BlockKinds.hpp"

#include <dlfcn.h>

namespace vxdemo {

namespace {
using RegisterBlocksFn = VxBlockRegistration* (*)(VxBlockContext*);
using RegisterZcosFn = void (*)();
using CreateGaugeFn = VXBlock* (*)(VxBlockContext*);
}  // namespace

PluginModule::PluginModule(const std::string& path) : fPath(path) {
    // RTLD_LOCAL: the module binds to its own (hidden) code, never to ours.
    fHandle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!fHandle) {
        // dlerror() clears its text when read, so it is called once and the result kept.
        const char* err = ::dlerror();
        throw PluginError("cannot load the plug-in " + path + ": " + (err ? err : "unknown error"));
    }
    if (!::dlsym(fHandle, "RegisterBlocks")) {
        throw PluginError("the plug-in " + path + " has no RegisterBlocks entry point");
    }
}

// The handle is not passed to dlclose(), so the gauge's destructor code is still mapped when
// fGaugePrototype deletes it.
PluginModule::~PluginModule() = default;

void PluginModule::registerAll(VxBlockContext* context, std::vector<std::string>& notes) {
    auto registerBlocks = reinterpret_cast<RegisterBlocksFn>(::dlsym(fHandle, "RegisterBlocks"));
    const VxBlockRegistration* table = registerBlocks(context);
    // A record with all three fields empty ends the table. One that is only partly filled is noted
    // and skipped, and the records after it still count. A null table offers nothing.
    for (const VxBlockRegistration* r = table; r && (r->kind || r->name || r->prototype); ++r) {
        // The cast gives null both for a missing prototype and for a block of another type, so one
        // test covers both.
        auto* proto = dynamic_cast<vx_hmi::DashboardBlock*>(r->prototype);
        if (!r->name || !proto) {
            notes.push_back(std::string("registration record '") + (r->name ? r->name : "(no name)") +
                            "' has no dashboard prototype; skipped");
            continue;
        }
        fKinds.push_back({r->name, proto});
    }

    if (auto registerZcos = reinterpret_cast<RegisterZcosFn>(::dlsym(fHandle, "registerZCOS"))) {
        registerZcos();
        fScriptingRegistered = true;
    } else {
        notes.push_back("the plug-in has no registerZCOS: the Kestrin.CustomWebBlocks methods are not available");
    }

    if (auto createGauge = reinterpret_cast<CreateGaugeFn>(::dlsym(fHandle, "CreateCustomGaugeWebBlockPrototype"))) {
        VXBlock* made = createGauge(context);
        auto* proto = dynamic_cast<vx_hmi::DashboardBlock*>(made);
        if (proto) {
            // fKinds holds a plain pointer to the same object, valid as long as this PluginModule
            // lives.
            fGaugePrototype.reset(proto);
            fKinds.push_back({kinds::kGauge, proto});
        } else {
            // Deleting null does nothing, so this serves a creator that returned null as well.
            delete made;
            notes.push_back("the gauge prototype creator returned no dashboard block");
        }
    } else {
        notes.push_back(std::string("the plug-in has no CreateCustomGaugeWebBlockPrototype: ") + kinds::kGauge +
                        " is not available");
    }
}

vx_hmi::DashboardBlock* PluginModule::prototype(const std::string& kind) const {
    // The first match wins: a kind listed in the module's table is found before one the gauge
    // creator added under the same name.
    for (const Kind& k : fKinds) {
        if (k.name == kind) return k.prototype;
    }
    return nullptr;
}

std::vector<std::string> PluginModule::kinds() const {
    std::vector<std::string> out;
    for (const Kind& k : fKinds) out.push_back(k.name);
    return out;
}

}  // namespace vxdemo
