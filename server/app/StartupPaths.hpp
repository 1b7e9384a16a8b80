// The paths the command line names, checked before anything starts: a
// file the host will write needs a folder that exists and takes new files
// (and, if the file is there, a file it may write); a file it reads must
// be there and readable. The answer names the option, so that a wrong
// path stops the start at once instead of failing at the first save or row.
//
// Threading: the main thread, at start.
#pragma once

#include "CommandLine.hpp"

#include <string>

namespace vxdemo {

/// Empty when every path can be used, else the first refusal:
/// "--save-to /gone/model.json: the folder /gone does not exist".
std::string startupPathRefusal(const Options& options);

/// The same for one path: `written` true for a file the host writes.
std::string pathRefusal(const std::string& option, const std::string& path, bool written);

}  // namespace vxdemo
