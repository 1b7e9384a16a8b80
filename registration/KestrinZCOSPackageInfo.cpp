/*
 * Describes the parent package and, when populated, attaches the sub-package. The interned key
 * comes from CWBZCOSPackageInfo::packageName, the same constant its getName returns, so key and
 * reported name cannot drift apart.
 */
#include "registration/KestrinZCOSPackageInfo.hpp"

#include "registration/CWBZCOSPackageInfo.hpp"
#include "registration/ZCOSAllocation.hpp"

namespace vorlic_webblocks_customwebblocks {

void* KestrinZCOSPackageInfo::operator new(std::size_t size) { return zcosAllocate(size); }

void KestrinZCOSPackageInfo::operator delete(void* p) noexcept { zcosRelease(p); }

KestrinZCOSPackageInfo::~KestrinZCOSPackageInfo() = default;

const char* KestrinZCOSPackageInfo::getName() const { return "Kestrin"; }

void KestrinZCOSPackageInfo::populatePackage(zcos::COSPackage* package) {
    package->addSubPackage(zcos::internal::makeInterned(CWBZCOSPackageInfo::packageName), new CWBZCOSPackageInfo);
}

}  // namespace vorlic_webblocks_customwebblocks
