// Internal, for the library's own tests only: not part of the plug-in's
// interface and not exported from the module.
#pragma once

namespace vorlic_webblocks_customwebblocks_regfcn {
namespace testing {

/// Clears the process-wide "already registered" flag so that registerZCOS
/// runs again (after zcos::COSPackage::resetAll). Block thread only.
void resetZCOSRegistrationFlagForTesting();

}  // namespace testing
}  // namespace vorlic_webblocks_customwebblocks_regfcn
