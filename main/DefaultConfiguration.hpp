// The default configuration document and the seed of "legacySettings".
#pragma once

#include <Poco/JSON/Object.h>

#include <string>

namespace vorlic_webblocks_customwebblocks {

/// The default document: one compact UTF-8 line (a circular gauge bound to a
/// signal). Built once; lives as long as the library.
const std::string& defaultConfigurationText();

/// A new "legacySettings" object holding the 25 initial members.
Poco::JSON::Object::Ptr makeInitialLegacySettings();

}  // namespace vorlic_webblocks_customwebblocks
