// The name an export downloads under: the model's own, made safe for every
// file system and for the Content-Disposition header. Pure; any thread.
#pragma once

#include <string>

namespace vxdemo {

/// "<model name>.json": control characters and / \ : * ? " < > | become
/// '_' (a run of them one), blanks and dots at either end are dropped, at
/// most 100 bytes of name are kept (never cutting a UTF-8 character);
/// "model.json" when nothing is left.
std::string exportFileName(const std::string& modelName);

/// The Content-Disposition value for `fileName`: an ASCII filename (other
/// bytes as '_') and the exact UTF-8 name as filename*.
std::string attachmentDisposition(const std::string& fileName);

}  // namespace vxdemo
