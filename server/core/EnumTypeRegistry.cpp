/*
 * Keeps a mutex-guarded table of enumerated types and answers the engine's lookups from it.
 * setTypes replaces the whole table; the registered callback goes through find, which copies the
 * match out, so fMutex is not held while the result arrays are built.
 */
#include "EnumTypeRegistry.hpp"

#include "host/engine.hpp"
#include "host/kx_array.hpp"

namespace vxdemo {

namespace {
const char* const kFunctionName = "vorlic.hmi.getEnumDefintionForValidType";
}

void EnumTypeRegistry::setTypes(const std::vector<std::pair<std::string, EnumTypeDefinition>>& types) {
    MutexLock lock(fMutex);
    fTypes = types;
}

bool EnumTypeRegistry::find(const std::string& name, EnumTypeDefinition& out) const {
    MutexLock lock(fMutex);
    for (const auto& t : fTypes) {
        if (t.first == name) {
            out = t.second;
            return true;
        }
    }
    return false;
}

void EnumTypeRegistry::registerEngineFunction() {
    host::registerEngineFunction(kFunctionName, [this](int nlhs, kxArray* outputs[], int nrhs,
                                                       const kxArray* const inputs[], const host::EngineOutput&) {
        EnumTypeDefinition type;
        // Evaluated left to right: a missing, null or non-char input stops before find and is
        // answered as not valid.
        bool valid = nrhs >= 1 && inputs[0] && kxIsChar(inputs[0]) && find(kxGetUtf8String(inputs[0]), type);
        // The label count sizes both arrays, so a definition needs at least as many values as
        // labels.
        const std::size_t n = valid ? type.labels.size() : 0;
        if (nlhs >= 1) outputs[0] = kxCreateLogicalScalar(valid);
        if (nlhs >= 2) {
            // Three labels give a 1-by-3 array, none a 0-by-0 one.
            kxArray* values = kxCreateDoubleMatrix(n ? 1 : 0, n, kxREAL);
            for (std::size_t i = 0; i < n; ++i) kxGetPr(values)[i] = type.values[i];
            outputs[1] = values;
        }
        if (nlhs >= 3) {
            kxArray* labels = kxCreateCellMatrix(n ? 1 : 0, n);
            for (std::size_t i = 0; i < n; ++i) kxSetCell(labels, i, kxCreateString(type.labels[i].c_str()));
            outputs[2] = labels;
        }
    });
}

void EnumTypeRegistry::unregisterEngineFunction() { host::unregisterEngineFunction(kFunctionName); }

}  // namespace vxdemo
