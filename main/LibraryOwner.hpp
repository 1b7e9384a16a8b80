// LibraryOwner: keeps the objects that live as long as the library (the
// prototype blocks and the parameter-table singletons) and deletes them when
// the library is unloaded or the process ends.
//
// Prototypes are deleted before the tables they use, each group in reverse
// order of adoption. Adoption is not locked: callers adopt on the host's block
// thread or inside RegisterBlocks' one-time set-up.
#pragma once

#include <memory>
#include <vector>

class VXBlock;
class VXPrmDescList;

namespace vorlic_webblocks_customwebblocks {

class LibraryOwner {
public:
    /// The one owner of the library (made on first use).
    static LibraryOwner& instance();

    /// Takes ownership of a prototype block.
    void adoptPrototype(std::unique_ptr<VXBlock> block);
    /// Takes ownership of a parameter table.
    void adoptTable(std::unique_ptr<VXPrmDescList> table);

    ~LibraryOwner();
    LibraryOwner(const LibraryOwner&) = delete;
    LibraryOwner& operator=(const LibraryOwner&) = delete;

private:
    LibraryOwner() = default;

    std::vector<std::unique_ptr<VXBlock>> prototypes;
    std::vector<std::unique_ptr<VXPrmDescList>> tables;
};

}  // namespace vorlic_webblocks_customwebblocks
