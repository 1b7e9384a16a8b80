// Entry function that hands the host the registration table.
//
// RegisterBlocks may be called from any thread, any number of times: the
// first call creates the three prototypes (thread-safe one-time set-up) and
// every call returns the same table. The table and the prototypes belong to
// the library until it is unloaded; the host must not free them. It clones
// prototypes (cloneBlock) to make blocks, which it then owns.
#pragma once

#include "host/block.hpp"

#define VX_ENTRY_VISIBLE __attribute__((visibility("default")))

namespace vorlic_webblocks_customwebblocks_regfcn {

/// The table: "CustomWebBlock", "CustomTuningWebBlock",
/// "CustomStandaloneWebBlock" (kind code 165 each), then an all-zero record.
VX_ENTRY_VISIBLE VxBlockRegistration* RegisterBlocks(VxBlockContext* context);

}  // namespace vorlic_webblocks_customwebblocks_regfcn
