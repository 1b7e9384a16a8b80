// The host application's context for the blocks of one model.
//
// Owned by the host application; blocks keep a borrowed pointer and must not
// outlive it. The context's fields are read on the block thread; the
// workspace may be used from any thread.
#pragma once

#include "host/ustring.hpp"

#include <functional>
#include <map>
#include <mutex>
#include <string>

class VXBlock;

namespace host {

/// Named model parameters and variables: what setTuningValue writes.
/// Thread-safe (the simulation thread reads while the block thread writes).
class Workspace {
public:
    void setParameter(const std::string& name, double value);
    void setVariable(const std::string& name, double value);
    bool hasParameter(const std::string& name) const;
    bool hasVariable(const std::string& name) const;
    /// NaN when absent.
    double parameter(const std::string& name) const;
    double variable(const std::string& name) const;
    std::map<std::string, double> parameters() const;
    std::map<std::string, double> variables() const;
    /// Called after every write, on the writing thread (outside the lock).
    void setChangeListener(std::function<void(bool isVariable, const std::string& name, double value)> listener);

private:
    mutable std::mutex fMutex;
    std::map<std::string, double> fParameters, fVariables;
    std::function<void(bool, const std::string&, double)> fListener;
};

}  // namespace host

/// Context handed to RegisterBlocks and to block constructors.
struct VxBlockContext {
    std::string modelName = "untitled";
    double modelHandle = 0;
    host::Workspace* workspace = nullptr;  ///< not owned; may be null
    bool modelLoading = false;             ///< true while the model is being loaded
    /// Called by VXBlock::updateBlockAffordance (host application hook).
    std::function<void(VXBlock*)> affordanceListener;
};
