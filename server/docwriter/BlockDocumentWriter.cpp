/*
 * Queues the named values blocks send about their documents and applies them to the stored
 * documents later. note() keeps the messages that can matter, under the block's handle; applyTo()
 * takes the whole queue, runs each block's messages through applyDocumentMessage and stores the
 * result with one paramUpdated. The queue belongs to one model at a time, which fModelOf records.
 */
#include "BlockDocumentWriter.hpp"

#include "BlockDocumentMessages.hpp"
#include "BlockKinds.hpp"
#include "Model.hpp"

#include "host/dashboard_block.hpp"
#include "host/ustring.hpp"

#include <cstdio>
#include <exception>
#include <utility>

namespace vxdemo {

using fl::i18n::to_utf16;
using fl::i18n::to_utf8;

void BlockDocumentWriter::note(const Model& model, const LiveBlock& block, const std::string& name,
                               const host::FrontEndValue& value) {
    // Asked for every message (a block's "Value" many times a second): the
    // name first.
    if (!isDocumentMessage(name) || !block.block || !hasDocument(block.def.kind)) return;
    const ustring* text = std::get_if<ustring>(&value);
    if (!text) return;
    // Handles mean something only within their own model, so a message from another model empties
    // the queue first.
    if (fModelOf != &model) {
        fPending.clear();
        fModelOf = &model;
    }
    fPending.push_back({block.block->getHandle(), name, to_utf8(*text)});
}

// Clearing fModelOf matters too: a new model at the old one's address would otherwise pass for it.
void BlockDocumentWriter::forget() {
    fPending.clear();
    fModelOf = nullptr;
}

void BlockDocumentWriter::applyTo(Model& model) {
    if (fPending.empty()) return;
    // After the swap a note() made while applying lands in fPending, not in the list being walked.
    fApplying.clear();
    fApplying.swap(fPending);
    if (fModelOf != &model) return;  // a model replaced since: its blocks are gone
    // Each block's messages in order on its document, stored once.
    std::vector<bool> done(fApplying.size(), false);
    // Messages for handles 1, 2, 1 are taken as 0 and 2, then 1.
    for (std::size_t first = 0; first < fApplying.size(); ++first) {
        if (done[first]) continue;
        const double handle = fApplying[first].handle;
        LiveBlock* lb = model.findByHandle(handle);
        if (!lb || !lb->block) continue;
        const int id = lb->block->prmId("Configuration");
        if (id < 0) continue;
        std::string document = to_utf8(lb->block->getGrParamUValue(id));
        bool changed = false;
        for (std::size_t i = first; i < fApplying.size(); ++i) {
            if (done[i] || fApplying[i].handle != handle) continue;
            done[i] = true;
            DocumentMessageResult r = applyDocumentMessage(document, fApplying[i].name, fApplying[i].text);
            if (r.outcome != DocumentMessageResult::Outcome::Changed) continue;
            // The next message for this block builds on this result.
            document = std::move(r.document);
            changed = true;
        }
        if (!changed) continue;
        // A failure is logged and the other blocks still get their documents; this block's
        // messages are not queued again.
        try {
            lb->block->paramUpdated("Configuration", to_utf16(withSilentUpdate(document)));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "block '%s' refused its updated configuration: %s\n", lb->def.name.c_str(), e.what());
        } catch (...) {
            std::fprintf(stderr, "block '%s' failed on its updated configuration\n", lb->def.name.c_str());
        }
    }
}

}  // namespace vxdemo
