// The plug-in module, loaded with dlopen, and the block kinds it offers.
//
// The module stays loaded for the life of the process: its prototypes and
// parameter tables belong to it until it is unloaded. registerAll() and
// everything after it run on the block thread.
#pragma once

#include "host/block.hpp"
#include "host/dashboard_block.hpp"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vxdemo {

class PluginError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PluginModule {
public:
    /// Loads the module. Throws PluginError (with dlerror's text) when it
    /// cannot be loaded or has no RegisterBlocks.
    explicit PluginModule(const std::string& path);
    /// Deletes the gauge prototype (made for us, so ours); the module itself
    /// stays loaded.
    ~PluginModule();
    PluginModule(const PluginModule&) = delete;
    PluginModule& operator=(const PluginModule&) = delete;

    /// Calls RegisterBlocks(context), registerZCOS() and the gauge prototype
    /// creator. The last two may be missing from a module still being built:
    /// each absence is added to `notes`. Block thread.
    void registerAll(VxBlockContext* context, std::vector<std::string>& notes);

    /// The prototype of a kind (one of blockKinds(), see BlockKinds), or
    /// null when the module does not offer it.
    vx_hmi::DashboardBlock* prototype(const std::string& kind) const;
    /// The kinds offered, in registration order.
    std::vector<std::string> kinds() const;
    bool hasScriptingPackage() const { return fScriptingRegistered; }
    const std::string& path() const { return fPath; }

private:
    struct Kind {
        std::string name;
        vx_hmi::DashboardBlock* prototype;
    };
    std::string fPath;
    void* fHandle = nullptr;
    std::vector<Kind> fKinds;
    std::unique_ptr<vx_hmi::DashboardBlock> fGaugePrototype;
    bool fScriptingRegistered = false;
};

}  // namespace vxdemo
