// The model file: JSON text ⇄ ModelDescription. Pure; any thread.
#pragma once

#include "BlockKinds.hpp"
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


/// Why `name` cannot name a page; empty when it can.
std::string pageNameProblem(const std::string& name);

/// Reads and checks a model file (format "vx-demo-model/2", or version 1,
/// which is upgraded: its blocks go on one page "Main"). Throws ModelFileError.
ModelDescription parseModelFile(const std::string& text);

/// The file text of `model` (indented JSON; configurations as nested objects).
std::string writeModelFile(const ModelDescription& model);

}  // namespace vxdemo
