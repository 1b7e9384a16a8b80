// Entry function that registers the scripting package
// "Kestrin.CustomWebBlocks" with the host's object system.
//
// The host calls registerZCOS once, on its block thread, after loading the
// library; later calls do nothing. The package and method information objects
// belong to the object system from then on.
#pragma once

namespace vorlic_webblocks_customwebblocks_regfcn {

/// Declares "Kestrin" (or, when it exists, "Kestrin.CustomWebBlocks", or,
/// when that exists too, its four methods). Throws fl::except::OutOfMemory
/// when an information object cannot be allocated; registration is not
/// retried afterwards.
__attribute__((visibility("default"))) void registerZCOS();

}  // namespace vorlic_webblocks_customwebblocks_regfcn
