// Where the host finds the plug-in module when no --plugin is given: beside
// the program, so that an installed copy and a build tree both work from any
// directory and neither depends on where it was built.
#pragma once

#include <string>
#include <vector>

namespace vxdemo {

/// The directory of the running program (from /proc/self/exe); empty when
/// it cannot be read.
std::string executableDirectory();

/// The first of `relativePaths`, each taken relative to `baseDirectory`,
/// that names an existing file; when none does, the first of them (so that
/// the load error names where the module was expected). Empty when
/// `relativePaths` is empty.
std::string findPluginModule(const std::string& baseDirectory, const std::vector<std::string>& relativePaths);

}  // namespace vxdemo
