#include "registration/ZCOSRegistration.hpp"

#include "registration/CWBZCOSPackageInfo.hpp"
#include "registration/KestrinZCOSPackageInfo.hpp"
#include "registration/ZCOSRegistrationTesting.hpp"

#include "host/zcos.hpp"

namespace vorlic_webblocks_customwebblocks_regfcn {

namespace {
// Plain flag, no lock: the host registers from its one block thread.
bool gRegistered = false;
}  // namespace

void registerZCOS() {
    using namespace vorlic_webblocks_customwebblocks;
    if (gRegistered) return;
    // Set first: a registration that fails half-way is not repeated.
    gRegistered = true;

    const zcos::Name kestrin = zcos::internal::makeInterned("Kestrin");
    zcos::COSPackage* parent = zcos::COSPackage::getPackage(kestrin);
    if (parent == nullptr) {
        // The rest follows when the object system populates "Kestrin".
        zcos::COSPackage::addPackage(kestrin, new KestrinZCOSPackageInfo);
        return;
    }
    zcos::COSPackage* package = zcos::COSPackage::getPackage(zcos::internal::makeInterned("Kestrin.CustomWebBlocks"));
    if (package == nullptr) {
        parent->addSubPackage(zcos::internal::makeInterned(CWBZCOSPackageInfo::packageName), new CWBZCOSPackageInfo);
        return;
    }
    CWBZCOSPackageInfo::addMethods(package);
}

namespace testing {
void resetZCOSRegistrationFlagForTesting() { gRegistered = false; }
}  // namespace testing

}  // namespace vorlic_webblocks_customwebblocks_regfcn
