// The four methods of "Kestrin.CustomWebBlocks" called through the object
// system as a script calls them: any handle (live custom web blocks, the
// gauge, unknown numbers, NaN), any texts, and now and then arguments of the
// wrong kind or count (which the object system refuses with CallError).
// The methods report no errors and never touch another block.
#include "ArrayBuilder.hpp"
#include "FuzzEnvironment.hpp"
#include "FuzzInput.hpp"
#include "FuzzTargets.hpp"

#include "main/CustomWebBlock.hpp"

#include "host/zcos.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace vxfuzz {

namespace {

namespace cwb = vorlic_webblocks_customwebblocks;

// The length goes with the pointer, so a zero unit inside the text is not taken for its end.
KxArrayPtr textArray(const ustring& text) { return KxArrayPtr(matrix::create(text.c_str(), text.size())); }

}  // namespace

// Keeps several blocks alive at once, calls up to six methods, and compares every block before and
// after, so an effect on the wrong block shows.
int fuzzZcosMethods(const std::uint8_t* data, std::size_t size) {
    initialise();
    FuzzInput in(data, size);
    host::Workspace workspace;
    VxBlockContext context;
    context.workspace = &workspace;
    // Declared after the workspace and the context, so the blocks are destroyed before the
    // workspace that the context points to.
    std::vector<std::unique_ptr<vx_hmi::DashboardBlock>> blocks;
    for (BlockKind kind : {BlockKind::SingleSignal, BlockKind::Tuning, BlockKind::Gauge}) {
        blocks.push_back(makeBlock(kind, context));
        // The cast yields null for the gauge, which gets no document; each custom web block starts
        // from a sample one.
        if (auto* custom = dynamic_cast<cwb::CustomWebBlock*>(blocks.back().get()))
            custom->setParamText("Configuration", fl::i18n::to_utf16(in.pickFrom(sampleConfigurations())));
    }
    double goneHandle;
    {
        // Lives for this scope only, which leaves a handle that once named a real block and no
        // longer does.
        std::unique_ptr<vx_hmi::DashboardBlock> gone = makeBlock(BlockKind::SingleSignal, context);
        goneHandle = gone->getHandle();
    }
    // The position is the method number used in the argument count and in the checks below, so the
    // order must not change.
    static const char* const methods[] = {"getConfiguration", "updateConfiguration", "notifyWebFrontEnd",
                                          "notifyBlock"};
    static const std::vector<std::string> names = {"cachedValues", "Configuration", "SelectedStateIndex",
                                                   "Orientation", "updateConfig", "Value", ""};

    host::testing::Recorder recorder;
    for (int step = 0; step < 6 && !in.empty(); ++step) {
        const int method = in.byte() % 4;
        const std::uint8_t handleChoice = in.byte();
        vx_hmi::DashboardBlock* target = nullptr;
        double handle;
        // 180 is divisible by 3, so the three blocks are equally likely. Next come 20 values for
        // the destroyed block, 10 for NaN and 46 for a number from the input.
        if (handleChoice < 180) {
            target = blocks[handleChoice % blocks.size()].get();
            handle = target->getHandle();
        } else if (handleChoice < 200) {
            handle = goneHandle;
        } else if (handleChoice < 210) {
            handle = std::numeric_limits<double>::quiet_NaN();
        } else {
            handle = in.number();
            // A number from the input may happen to be a handle of ours; the expectations must
            // then follow that block.
            for (auto& b : blocks)
                if (b->getHandle() == handle) target = b.get();
            // A live block that is not ours (the library's prototypes have
            // handles too): calls on it would change what later inputs start from.
            if (!target && VXBlock::Handle2Block(handle, false)) continue;
        }
        // Null for a null target as well as for the gauge, so it marks the calls that must have no
        // effect.
        auto* custom = dynamic_cast<cwb::CustomWebBlock*>(target);
        char handleText[40];
        // 17 significant digits identify a double exactly, so a failure message names the very
        // handle used.
        std::snprintf(handleText, sizeof handleText, "%.17g", handle);
        const std::string what = std::string(methods[method]) + "(" + handleText + ")" +
                                 (custom ? " on a custom web block" : " on no custom web block");

        // Owns the arrays until the step ends; args below merely borrows their pointers.
        std::vector<KxArrayPtr> owned;
        const bool wrongArguments = (in.byte() & 15) == 0;
        // One argument for getConfiguration, two for updateConfiguration, three for the notify
        // methods: handle, then name if there is one, then text.
        const int wanted = method == 0 ? 1 : method == 1 ? 2 : 3;
        std::string name;
        ustring text;
        if (wrongArguments) {
            const int count = in.byte() % 5;
            for (int i = 0; i < count; ++i) owned.push_back(buildArray(in));
        } else {
            owned.push_back(KxArrayPtr(kxCreateDoubleScalar(handle)));
            if (wanted == 3) {
                name = (in.byte() & 3) ? in.pickFrom(names) : in.bytes();
                // The string ends at the first zero byte, so raw bytes "ab", zero, "c" arrive as
                // "ab". Reading the name back keeps the expectations in line with that.
                owned.push_back(KxArrayPtr(kxCreateString(name.c_str())));
                name = kxGetUtf8String(owned.back().get());  // what the method receives
            }
            if (wanted >= 2) {
                text = in.anyText();
                owned.push_back(textArray(text));
                text = kxGetUString(owned.back().get());
            }
        }
        std::vector<const kxArray*> args;
        for (const auto& a : owned) args.push_back(a.get());
        const std::string call = what + (wrongArguments ? " with wrong arguments" : " name \"" + name + "\"");

        std::vector<std::map<std::string, ustring>> before;
        // Kept in the order of blocks, since the checks below pair the two by index.
        for (const auto& b : blocks) before.push_back(snapshot(*b));
        const std::size_t firstMessage = recorder.frontEnd().size();

        std::vector<KxArrayPtr> outputs;
        const bool returned = guarded(call.c_str(), wrongArguments ? kCallError : kNone, [&] {
            outputs = zcos::callMethod(std::string("Kestrin.CustomWebBlocks.") + methods[method], args);
        });
        const std::vector<host::testing::FrontEndMessage> sent = recorder.frontEnd();
        // No exact result can be predicted for such arguments, so the step ends after checking
        // that the documents are intact.
        if (wrongArguments) {
            // Arguments that happen to convert address whatever block they name.
            for (const auto& b : blocks)
                if (dynamic_cast<cwb::CustomWebBlock*>(b.get())) requireConfigurationIntact(*b, call);
            continue;
        }

        // Nothing but the addressed block may change, and only through notifyBlock.
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            // The exemption needs a completed call: a notifyBlock that raised must leave its
            // target unchanged too.
            if (blocks[i].get() == target && method == 3 && returned) continue;
            if (snapshot(*blocks[i]) != before[i]) fail(what + ": changed a block's parameters");
        }
        if (!returned) {
            if (sent.size() != firstMessage) fail(what + ": refused arguments, yet sent something");
            continue;
        }
        if (!custom && sent.size() != firstMessage) fail(what + ": sent something for no custom web block");

        if (method == 0) {
            // One output entry is required in either case; for a handle that is no custom web
            // block, that entry is null.
            if (outputs.size() != 1) fail(what + ": not one output");
            if (!custom && outputs[0]) fail(what + ": an output for no custom web block");
            if (custom && !outputs[0]) fail(what + ": a null output for a custom web block");
            if (custom && kxGetUString(outputs[0].get()) != storedText(*custom, "Configuration"))
                fail(what + ": the output (" + kxGetClassName(outputs[0].get()) + ", " +
                     std::to_string(kxGetNumberOfElements(outputs[0].get())) + " elements) is not the Configuration text (" +
                     std::to_string(storedText(*custom, "Configuration").size()) + " units)");
        } else if (method == 1 && custom) {
            if (sent.size() != firstMessage + 1 || sent.back().name != "updateConfig" ||
                std::get<ustring>(sent.back().value) != text)
                fail(what + ": did not send the text once, unchanged, under updateConfig");
        } else if (method == 2 && custom) {
            // The expected name takes the trip through UTF-16 and back, because bytes that are not
            // valid UTF-8 may not survive it unchanged.
            if (sent.size() != firstMessage + 1 || sent.back().name != fl::i18n::to_utf8(fl::i18n::to_utf16(name)) ||
                std::get<ustring>(sent.back().value) != text)
                fail(what + ": did not send the text once, unchanged, under its name");
        } else if (method == 3 && custom) {
            requireConfigurationIntact(*custom, what);
            if (name == "Configuration") {
                const std::optional<ustring> expected = expectedStoredConfiguration(text);
                const ustring stored = storedText(*custom, "Configuration");
                // Finds the target's index to fetch its earlier snapshot. The search succeeds, as
                // a non-null target was taken from blocks.
                const auto& old = before[static_cast<std::size_t>(std::find_if(blocks.begin(), blocks.end(),
                                                       [&](const auto& b) { return b.get() == target; }) -
                                                   blocks.begin())];
                // An object must be stored as its cleaned text; anything else must leave the text
                // from before the call.
                if (expected ? stored != *expected : stored != old.at("Configuration"))
                    fail(what + ": notifyBlock(\"Configuration\") lost or mangled the document");
            }
        }
    }
    return 0;
}

}  // namespace vxfuzz
