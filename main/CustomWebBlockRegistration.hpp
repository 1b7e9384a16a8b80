// The registration table of the custom web blocks and the creators of their
// three prototypes. RegisterBlocks hands this table to the host.
//
// Thread-safe: the first call creates the prototypes in a one-time set-up and
// every call returns the same table. The prototypes and the table belong to
// the library (LibraryOwner) until it is unloaded.
#pragma once

#include "host/block.hpp"

namespace vorlic_webblocks_customwebblocks {

/// Kind code of every record.
constexpr int kCustomWebBlockKind = 165;

/// "CustomWebBlock", "CustomTuningWebBlock", "CustomStandaloneWebBlock",
/// then an all-zero record. `context` (borrowed, must outlive the
/// prototypes) is used by the first call only.
VxBlockRegistration* customWebBlockRegistrationTable(VxBlockContext* context);

}  // namespace vorlic_webblocks_customwebblocks
