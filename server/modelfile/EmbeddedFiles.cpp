/*
 * Finds embedded files by exact path, scanning the list in order; a missing demo model yields
 * empty text, not an error.
 */
#include "EmbeddedFiles.hpp"

namespace vxdemo {

const EmbeddedFile* findEmbeddedFile(const std::vector<EmbeddedFile>& files, const std::string& path) {
    for (const EmbeddedFile& f : files) {
        if (path == f.path) return &f;
    }
    return nullptr;
}

std::string embeddedDemoModelText() {
    const EmbeddedFile* f = findEmbeddedFile(demoModelFiles(), "demo.json");
    return f ? std::string(f->data, f->size) : std::string();
}

}  // namespace vxdemo
