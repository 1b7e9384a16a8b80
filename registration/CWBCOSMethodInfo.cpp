/*
 * Gives the scripting methods their common base: the constructor turns type names into a signature
 * that the object system reads back through getSignature, and static helpers serve the invoke
 * methods. An invoke passes handleArgument's number to findBlock, gives up on null, and fetches
 * any further text with textArgument.
 */
#include "registration/CWBCOSMethodInfo.hpp"

#include "main/CustomWebBlock.hpp"
#include "registration/ZCOSAllocation.hpp"

namespace vorlic_webblocks_customwebblocks {

void* CWBCOSMethodInfo::operator new(std::size_t size) { return zcosAllocate(size); }

void CWBCOSMethodInfo::operator delete(void* p) noexcept { zcosRelease(p); }

CWBCOSMethodInfo::CWBCOSMethodInfo(const char* methodName, std::initializer_list<const char*> inputTypes,
                                   std::initializer_list<const char*> outputTypes)
    : name(zcos::internal::makeInterned(methodName)) {
    signature.reset(zcos::COSMethodSignature::createMethodSignature());
    for (const char* type : inputTypes) signature->addInput(zcos::internal::makeInterned(type));
    for (const char* type : outputTypes) signature->addOutput(zcos::internal::makeInterned(type));
}

CWBCOSMethodInfo::~CWBCOSMethodInfo() = default;

const char* CWBCOSMethodInfo::getName() const { return name.c_str(); }

const zcos::COSMethodSignature* CWBCOSMethodInfo::getSignature() const { return signature.get(); }

CustomWebBlock* CWBCOSMethodInfo::findBlock(double handle) {
    // The cast gives null both for a null pointer and for a block of another class, so one null
    // test covers the two cases.
    auto* block = dynamic_cast<CustomWebBlock*>(VXBlock::Handle2Block(handle, false));
    // Prototypes (the only blocks without a configuration interface) belong to
    // the library: a script that changed one would change every later clone.
    if (block != nullptr && block->getConfigurationInterface() == nullptr) return nullptr;
    return block;
}

// A missing argument makes at throw std::out_of_range, and an argument of another type makes
// std::get throw.
double CWBCOSMethodInfo::handleArgument(const std::vector<zcos::COSArgument>& inputs) {
    return std::get<double>(inputs.at(0));
}

const ustring& CWBCOSMethodInfo::textArgument(const std::vector<zcos::COSArgument>& inputs, std::size_t index) {
    return std::get<ustring>(inputs.at(index));
}

}  // namespace vorlic_webblocks_customwebblocks
