/*
 * Describes the package and creates its method objects. populatePackage only forwards to the
 * static addMethods, so registration can also fill a package that already exists without making a
 * description object first. A new method object goes straight to the package, which takes it over
 * from there.
 */
#include "registration/CWBZCOSPackageInfo.hpp"

#include "registration/CWBCOSMethodInfoGetConfiguration.hpp"
#include "registration/CWBCOSMethodInfoNotifyBlock.hpp"
#include "registration/CWBCOSMethodInfoNotifyWebFrontEnd.hpp"
#include "registration/CWBCOSMethodInfoUpdateConfiguration.hpp"
#include "registration/ZCOSAllocation.hpp"

namespace vorlic_webblocks_customwebblocks {

void* CWBZCOSPackageInfo::operator new(std::size_t size) { return zcosAllocate(size); }

void CWBZCOSPackageInfo::operator delete(void* p) noexcept { zcosRelease(p); }

CWBZCOSPackageInfo::~CWBZCOSPackageInfo() = default;

const char* CWBZCOSPackageInfo::getName() const { return packageName; }

void CWBZCOSPackageInfo::populatePackage(zcos::COSPackage* package) { addMethods(package); }

void CWBZCOSPackageInfo::addMethods(zcos::COSPackage* package) {
    package->addMethod(new GetConfiguration);
    package->addMethod(new UpdateConfiguration);
    package->addMethod(new NotifyWebFrontEnd);
    package->addMethod(new NotifyBlock);
}

}  // namespace vorlic_webblocks_customwebblocks
