// The block kinds the host knows, what each may be bound to, the custom
// types each offers, and the host's own starting document per custom type.
// The one place these facts live: the model file reader, the model and the
// edit requests ask here. Pure; any thread.
#pragma once

#include <string>
#include <vector>

namespace vx_hmi {
enum class BindingKind;
}

namespace vxdemo {

namespace kinds {
extern const char* const kDisplay;     ///< "CustomWebBlock": shows a signal
extern const char* const kTuning;      ///< "CustomTuningWebBlock": sets a parameter or variable
extern const char* const kStandalone;  ///< "CustomStandaloneWebBlock": bound to nothing
extern const char* const kGauge;       ///< "CustomGaugeWebBlock": no document, parameters only
}  // namespace kinds

/// What a block may be bound to, as the model file and the wire name it.
namespace bindings {
extern const char* const kNone;       ///< "none"
extern const char* const kSignal;     ///< "signal"
extern const char* const kParameter;  ///< "parameter"
extern const char* const kVariable;   ///< "variable"
}  // namespace bindings

/// Every kind, in the order a user is offered them.
const std::vector<std::string>& blockKinds();
bool isKnownBlockKind(const std::string& kind);
/// "CustomWebBlock, CustomTuningWebBlock, ..." for error messages.
std::string blockKindList();
/// Whether a block of `kind` may be bound as `bindingKind` ("none",
/// "signal", "parameter", "variable"). Any kind may be bound to nothing.
bool bindingAllowed(const std::string& kind, const std::string& bindingKind);
bool isBindingKind(const std::string& bindingKind);
/// "none, signal, parameter, variable" for error messages.
std::string bindingKindList();
/// The bindings a new block of `kind` is offered: those it may have other
/// than nothing, or just "none" for a kind bound to nothing.
std::vector<std::string> offeredBindings(const std::string& kind);
/// The library's binding kind of a binding-kind name (None for "none" and
/// for anything unknown), and back.
vx_hmi::BindingKind bindingKindOf(const std::string& bindingKind);
std::string bindingKindName(vx_hmi::BindingKind kind);
/// Whether the kind carries a configuration document.
bool hasDocument(const std::string& kind);

/// The custom types a new block of `kind` may start as; the first is the
/// default. Empty for the custom gauge block.
const std::vector<std::string>& customTypes(const std::string& kind);
/// The host's starting document for a new block of `kind` and `customType`
/// (compact JSON text); empty when there is none.
std::string startingDocument(const std::string& kind, const std::string& customType);

}  // namespace vxdemo
