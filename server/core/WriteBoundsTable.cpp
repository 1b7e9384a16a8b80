/*
 * Decides whether a value or a state index may be written through a block, using bounds cached
 * under the block's handle. The checks fetch the bounds through boundsOf(), which parses the
 * configuration again when its text differs, and pass them to the functions that word the refusal.
 */
#include "WriteBoundsTable.hpp"

#include "BlockKinds.hpp"
#include "Model.hpp"

#include "host/ustring.hpp"

namespace vxdemo {

std::string boundName(const LiveBlock& block) {
    const BindingDefinition b = block.binding();
    const bool tuned = b.kind == bindings::kParameter || b.kind == bindings::kVariable;
    return tuned && !b.target.empty() ? b.target : block.def.name;
}

const WriteBounds& WriteBoundsTable::boundsOf(const LiveBlock& block) {
    static const WriteBounds kOpen;
    if (!block.block) return kOpen;
    const int id = block.block->prmId("Configuration");
    if (id < 0) return kOpen;  // a kind without a document (the custom gauge)
    // Compared as the block holds it: a drag's events convert nothing unless
    // the document changed.
    ustring document = block.block->getGrParamUValue(id);
    // operator[] adds an entry with an empty document for a new handle. That would pass for an
    // unchanged empty configuration, so empty text is read again on each call.
    Entry& e = fEntries[block.block->getHandle()];
    if (e.document != document || document.empty()) {
        e.bounds = readWriteBounds(fl::i18n::to_utf8(document));
        e.document = std::move(document);
    }
    return e.bounds;
}

std::string WriteBoundsTable::tuningRefusal(const LiveBlock& block, double value) {
    return valueRefusal(boundsOf(block), boundName(block), value);
}

std::string WriteBoundsTable::stateIndexRefusal(const LiveBlock& block, const std::string& indexText) {
    // Qualified because the member of the same name hides the free function.
    return vxdemo::stateIndexRefusal(boundsOf(block), boundName(block), indexText);
}

std::string WriteBoundsTable::modelValueRefusal(Model& model, const std::string& name, double value) {
    for (const auto& lb : model.blocks()) {
        if (!lb->isBoundTo(vx_hmi::BindingKind::Parameter, &name) && !lb->isBoundTo(vx_hmi::BindingKind::Variable, &name)) {
            continue;
        }
        std::string refusal = tuningRefusal(*lb, value);
        // Several blocks may share the name, so the refusal says which one objected.
        if (!refusal.empty()) return refusal + " (block '" + lb->def.name + "')";
    }
    return {};
}

}  // namespace vxdemo
