// Files compiled into the demo host at build time (generated sources).
//
// The data live for the whole process and are never written; any thread may
// read them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vxdemo {

struct EmbeddedFile {
    const char* path;  ///< relative to its root, '/' separators ("index.html", "js/app.js")
    const char* data;  ///< `size` bytes followed by a NUL
    std::size_t size;
};

/// The front end: every file under web/ except node_modules, tests and the
/// package files. Empty when the front end has not been written yet.
const std::vector<EmbeddedFile>& webFiles();

/// The demo models (models/*.json in the demo sources); "demo.json" is the
/// model that the host runs when no --model is given.
const std::vector<EmbeddedFile>& demoModelFiles();

/// The host's starting documents for new blocks ("KIND.TYPE.json", from
/// documents/ in the demo sources).
const std::vector<EmbeddedFile>& startingDocumentFiles();

/// The file with this path in `files`, or null.
const EmbeddedFile* findEmbeddedFile(const std::vector<EmbeddedFile>& files, const std::string& path);

/// The text of the embedded demo model "demo.json" (empty when missing).
std::string embeddedDemoModelText();

}  // namespace vxdemo
