// libFuzzer entry point of one target, chosen at compile time with
// -DVX_FUZZ_TARGET=<function name>.
#include "FuzzTargets.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return vxfuzz::VX_FUZZ_TARGET(data, size);
}
