/*
 * Passes the host's context to customWebBlockRegistrationTable and hands back the table pointer it
 * returns, unchanged.
 */
#include "registration/RegisterBlocks.hpp"

#include "main/CustomWebBlockRegistration.hpp"

namespace vorlic_webblocks_customwebblocks_regfcn {

VxBlockRegistration* RegisterBlocks(VxBlockContext* context) {
    return vorlic_webblocks_customwebblocks::customWebBlockRegistrationTable(context);
}

}  // namespace vorlic_webblocks_customwebblocks_regfcn
