// The model file: JSON text ⇄ ModelDescription. Pure; any thread.
#pragma once

#include "ModelDescription.hpp"

#include <stdexcept>
#include <string>

namespace vxdemo {

/// A model file that cannot be used. The message names the place first,
/// for example "blocks[3].kind: unknown block kind 'Foo'".
class ModelFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Block kinds a model file may name.
bool isKnownBlockKind(const std::string& kind);
/// Whether a block of `kind` may be bound as `bindingKind`.
bool bindingAllowed(const std::string& kind, const std::string& bindingKind);

/// Reads and checks a model file. Throws ModelFileError.
ModelDescription parseModelFile(const std::string& text);

/// The file text of `model` (indented JSON; configurations as nested objects).
std::string writeModelFile(const ModelDescription& model);

}  // namespace vxdemo
