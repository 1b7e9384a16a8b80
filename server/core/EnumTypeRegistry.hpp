// The model's enumerated data types, as the engine function
// "vorlic.hmi.getEnumDefintionForValidType" reports them.
//
// The engine function runs on the command distributor's engine thread while
// the block thread waits, so the table is guarded by a mutex.
#pragma once

#include "ModelDescription.hpp"
#include "ThreadAnnotations.hpp"

#include <string>
#include <utility>
#include <vector>

namespace vxdemo {

class EnumTypeRegistry {
public:
    /// Replaces the known types (a model was loaded).
    void setTypes(const std::vector<std::pair<std::string, EnumTypeDefinition>>& types);
    /// The type of this name, if known.
    bool find(const std::string& name, EnumTypeDefinition& out) const;

    /// Registers the engine function over this registry: one input (the type
    /// name as a char array); results: a logical scalar (valid), a 1-by-n
    /// double array of values and a 1-by-n cell array of char labels (empty
    /// ones for an unknown name). The registry must outlive the registration
    /// (see unregisterEngineFunction).
    void registerEngineFunction();
    void unregisterEngineFunction();

private:
    mutable Mutex fMutex;
    std::vector<std::pair<std::string, EnumTypeDefinition>> fTypes GUARDED_BY(fMutex);
};

}  // namespace vxdemo
