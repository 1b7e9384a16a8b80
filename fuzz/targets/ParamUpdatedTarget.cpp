// paramUpdated on each custom web block variant and on the gauge: names from
// the handled ones or made up, any text. Nothing stored may be lost: a
// "Configuration" that is no JSON object leaves the document as it was, and
// only the parameter that a name stands for may change.
#include "FuzzEnvironment.hpp"
#include "FuzzInput.hpp"
#include "FuzzTargets.hpp"

#include "main/ConfigurationInterface.hpp"
#include "main/CustomWebBlock.hpp"

#include <set>

namespace vxfuzz {

namespace {

namespace cwb = vorlic_webblocks_customwebblocks;

/// Parameters that a named value may change on a custom web block.
std::set<std::string> mayChange(const std::string& name) {
    // Maps the name of a message to the stored parameters it may touch. The two can differ, as
    // with cachedValues, and an empty set means that nothing may change.
    if (name == "Configuration") return {"Configuration"};
    if (name == "cachedValues") return {"fixedAspectRatio"};
    if (name == "SelectedStateIndex") return {"SelectedStateIndex"};
    if (name == "Orientation") return {"Orientation"};
    return {};
}

// A change in an allowed parameter is permitted, not required; whether the right text arrived is
// left to the callers.
void requireOnlyChanged(const std::map<std::string, ustring>& before, const std::map<std::string, ustring>& after,
                        const std::set<std::string>& allowed, const std::string& what) {
    for (const auto& [param, text] : after) {
        const auto it = before.find(param);
        // A parameter that was not in the earlier snapshot counts as changed once it has text, so
        // one that merely appears empty is accepted.
        const bool changed = it == before.end() ? !text.empty() : it->second != text;
        if (changed && !allowed.count(param)) fail(what + ": parameter " + param + " changed");
    }
}

// Judges one paramUpdated call after the fact. It needs the snapshot and the message count from
// before the call, and reads the current state itself.
void checkCustomWebBlock(cwb::CustomWebBlock& block, const std::string& name, const ustring& value,
                         const std::map<std::string, ustring>& before, const host::testing::Recorder& recorder,
                         std::size_t firstMessage, const std::string& what) {
    const std::map<std::string, ustring> after = snapshot(block);
    requireOnlyChanged(before, after, mayChange(name), what);
    requireConfigurationIntact(block, what);

    std::vector<std::string> jsonNames = builtMessageNames();
    if (name == "Configuration") {
        // Three outcomes follow: a refused text leaves the document and sends no Configuration, an
        // accepted one is stored in its cleaned form, and its messages are then held to be JSON.
        const std::optional<ustring> expected = expectedStoredConfiguration(value);
        const ustring stored = storedText(block, "Configuration");
        if (!expected) {
            if (stored != before.at("Configuration")) fail(what + ": a refused Configuration changed the document");
            const std::vector<host::testing::FrontEndMessage> sent = recorder.frontEnd();
            // Starts at this call's first message, as a Configuration sent in an earlier step is
            // legitimate.
            for (std::size_t i = firstMessage; i < sent.size(); ++i)
                if (sent[i].name == "Configuration") fail(what + ": a refused Configuration was echoed");
        } else if (stored != *expected) {
            fail(what + ": stored Configuration is not the cleaned text received");
        } else if (!value.empty()) {  // the empty text stands for the default document
            jsonNames.push_back("Configuration");
        }
    }
    // The reference is the cached value in the configuration interface, not the text received, so
    // the two places that hold the ratio must agree whether or not the text could be used.
    if (name == "cachedValues" && storedText(block, "fixedAspectRatio") !=
                                      block.getConfigurationInterface()->getCachedValue("fixedAspectRatio"))
        fail(what + ": fixedAspectRatio is not the cached value");
    requireSentJson(recorder, firstMessage, jsonNames, what);
}

// The gauge has no document to clean: a name either stands for a parameter, which takes the text
// as it is and echoes it once, or does nothing at all.
void checkGauge(vx_hmi::DashboardBlock& block, const std::string& name, const ustring& value,
                const std::map<std::string, ustring>& before, const host::testing::Recorder& recorder,
                std::size_t firstMessage, const std::string& what) {
    const std::string param = block.mapJsParamToBlockParam(name);
    // A name that maps to itself counts as unhandled, except fixedAspectRatio, whose parameter has
    // the same name. The block must also know the parameter, which a positive id shows.
    const bool keyed = (param != name || name == "fixedAspectRatio") && block.prmId(param) > 0;
    const std::map<std::string, ustring> after = snapshot(block);
    requireOnlyChanged(before, after, keyed ? std::set<std::string>{param} : std::set<std::string>{}, what);
    const std::vector<host::testing::FrontEndMessage> sent = recorder.frontEnd();
    if (keyed) {
        if (storedText(block, param) != value) fail(what + ": keyed value not stored unchanged");
        // The size test comes first and guards the access to the last message. The echo carries
        // the incoming name, not the parameter it maps to.
        if (sent.size() != firstMessage + 1 || sent.back().name != name ||
            std::get<ustring>(sent.back().value) != value)
            fail(what + ": keyed value not echoed once, unchanged");
    } else if (sent.size() != firstMessage) {
        fail(what + ": a name without handling sent something");
    }
}

}  // namespace

int fuzzParamUpdated(const std::uint8_t* data, std::size_t size) {
    initialise();
    FuzzInput in(data, size);
    const std::unique_ptr<FuzzBlock> made = makeFuzzBlock(in);
    const BlockKind kind = made->kind;
    std::unique_ptr<vx_hmi::DashboardBlock>& block = made->block;
    cwb::CustomWebBlock* custom = made->custom;
    host::testing::Recorder recorder;

    for (int step = 0; step < 6 && !in.empty(); ++step) {
        // Three of four byte values pick a handled name; a byte whose low two bits are zero, such
        // as 4, takes the name from raw bytes.
        const std::string name = (in.byte() & 3) != 0 ? in.pickFrom(handledNames()) : in.bytes();
        const ustring value = in.anyText();
        const std::string what = std::string("paramUpdated(\"") + name + "\") on " + blockKindName(kind);
        // Snapshot and counts are renewed at each step, so changes made by earlier steps are not
        // charged to this one.
        const std::map<std::string, ustring> before = snapshot(*block);
        const std::size_t firstMessage = recorder.frontEnd().size();
        const std::size_t firstPublication = recorder.publications().size();

        // No exception is allowed here, whatever the name or text, so the outcome needs no
        // separate handling as it does for the setters.
        guarded(what.c_str(), kNone, [&] { block->paramUpdated(name, value); });

        if (custom)
            checkCustomWebBlock(*custom, name, value, before, recorder, firstMessage, what);
        else
            checkGauge(*block, name, value, before, recorder, firstMessage, what);
        requirePublicationsJson(recorder, firstPublication, what);
    }
    requireBlockInfoJson(*block, std::string("after paramUpdated on ") + blockKindName(kind));
    return 0;
}

}  // namespace vxfuzz
