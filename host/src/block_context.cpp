/*
 * Holds named parameters and variables as doubles in two separate maps behind one mutex, and
 * reports each write to a listener. Reads return copies, so callers keep no reference into the
 * maps.
 */
#include "host/block_context.hpp"

#include <limits>
#include <utility>

namespace host {

namespace {
// An absent name reads as NaN, and so does a stored NaN; hasParameter and hasVariable tell them
// apart. Callers must hold fMutex.
double lookUp(const std::map<std::string, double>& values, const std::string& name) {
    const auto it = values.find(name);
    return it == values.end() ? std::numeric_limits<double>::quiet_NaN() : it->second;
}
}  // namespace

void Workspace::setParameter(const std::string& name, double value) {
    std::function<void(bool, const std::string&, double)> listener;
    {
        std::lock_guard<std::mutex> lock(fMutex);
        fParameters[name] = value;
        // Copied under the lock because setChangeListener may replace fListener as soon as the
        // lock is released.
        listener = fListener;
    }
    // Outside the lock: the listener may read the workspace.
    if (listener) listener(false, name, value);
}

void Workspace::setVariable(const std::string& name, double value) {
    std::function<void(bool, const std::string&, double)> listener;
    {
        std::lock_guard<std::mutex> lock(fMutex);
        fVariables[name] = value;
        listener = fListener;
    }
    // The first argument is true for a variable and false for a parameter, since both maps may use
    // the same name.
    if (listener) listener(true, name, value);
}

bool Workspace::hasParameter(const std::string& name) const {
    std::lock_guard<std::mutex> lock(fMutex);
    return fParameters.count(name) != 0;
}

bool Workspace::hasVariable(const std::string& name) const {
    std::lock_guard<std::mutex> lock(fMutex);
    return fVariables.count(name) != 0;
}

double Workspace::parameter(const std::string& name) const {
    std::lock_guard<std::mutex> lock(fMutex);
    return lookUp(fParameters, name);
}

double Workspace::variable(const std::string& name) const {
    std::lock_guard<std::mutex> lock(fMutex);
    return lookUp(fVariables, name);
}

std::map<std::string, double> Workspace::parameters() const {
    std::lock_guard<std::mutex> lock(fMutex);
    return fParameters;
}

std::map<std::string, double> Workspace::variables() const {
    std::lock_guard<std::mutex> lock(fMutex);
    return fVariables;
}

// An empty function turns notices off. A setter that has already copied the old listener may still
// call it after this returns.
void Workspace::setChangeListener(std::function<void(bool, const std::string&, double)> listener) {
    std::lock_guard<std::mutex> lock(fMutex);
    fListener = std::move(listener);
}

}  // namespace host
