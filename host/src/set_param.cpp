// The host's standard engine functions.
#include "host/block.hpp"
#include "host/engine.hpp"
#include "host/prm_desc.hpp"

#include <locale>
#include <sstream>
#include <string>

namespace host {

namespace {

// A refusal by the block arrives as a diagnostic and is rethrown as an EngineError, the same type
// that the argument checks throw. No output is ever written.
void setParam(int /*nlhs*/, kxArray* /*outputs*/[], int nrhs, const kxArray* const inputs[], const EngineOutput&) {
    if (nrhs != 3) throw EngineError("set_param expects 3 arguments (block handle, parameter name, value), got " +
                                     std::to_string(nrhs) + ".");
    const kxArray* handle = inputs[0];
    const kxArray* name = inputs[1];
    const kxArray* value = inputs[2];
    if (!kxIsDouble(handle) || kxIsComplex(handle) || !kxIsScalar(handle))
        throw EngineError("set_param: the block handle must be a real scalar double.");
    if (!kxIsChar(name) || kxIsEmpty(name)) throw EngineError("set_param: the parameter name must be a text.");
    if (!value) throw EngineError("set_param: no value given.");

    VXBlock* block = VXBlock::Handle2Block(kxGetScalar(handle), false);
    if (!block) {
        std::ostringstream text;
        // The classic locale keeps digit grouping and decimal commas of the global locale out of
        // the handle.
        text.imbue(std::locale::classic());
        text << "set_param: no block has the handle " << kxGetScalar(handle) << ".";
        throw EngineError(text.str());
    }

    const std::string paramName = kxGetUtf8String(name);
    const VXPrmDesc* desc = block->findPrmDesc(paramName);
    // Decides how an empty double is read below. For an array parameter it is a value in its own
    // right and is passed on untouched; for other kinds it means an empty text. An unknown name
    // leaves desc null and counts as not an array, so setParamByName gets to answer for it.
    const bool arrayParam = desc && desc->getKind() == VXPrmKind::KxArray;

    vxsvDiagnostic diagnostic;
    if (kxIsChar(value)) {
        diagnostic = block->setParamByName(paramName, kxGetUString(value));
    } else if (!arrayParam && kxIsDouble(value) && kxIsEmpty(value)) {
        // The engine's way of passing an empty text.
        diagnostic = block->setParamByName(paramName, ustring());
    } else {
        diagnostic = block->setParamByName(paramName, value);
    }
    if (diagnostic) throw EngineError(fl::i18n::to_utf8(diagnostic->message()));
}

}  // namespace

void registerStandardEngineFunctions() { registerEngineFunction("set_param", setParam); }

}  // namespace host
