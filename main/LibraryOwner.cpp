#include "main/LibraryOwner.hpp"

#include "host/block.hpp"
#include "host/prm_desc_list.hpp"

namespace vorlic_webblocks_customwebblocks {

LibraryOwner& LibraryOwner::instance() {
    // A function-local static: made on the first adoption, so it is destroyed
    // before the statics that existed when it was made (the text converters).
    static LibraryOwner owner;
    return owner;
}

void LibraryOwner::adoptPrototype(std::unique_ptr<VXBlock> block) {
    if (block) prototypes.push_back(std::move(block));
}

void LibraryOwner::adoptTable(std::unique_ptr<VXPrmDescList> table) {
    if (table) tables.push_back(std::move(table));
}

LibraryOwner::~LibraryOwner() {
    // Blocks refer to their tables: the blocks go first.
    while (!prototypes.empty()) prototypes.pop_back();
    while (!tables.empty()) tables.pop_back();
}

}  // namespace vorlic_webblocks_customwebblocks
