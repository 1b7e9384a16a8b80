// The demo host's model file reader (open, import) and writer (save,
// export). A refusal is a ModelFileError naming a place and a problem; a
// file that reads is written to a text that reads back to the same
// description and is written to the same text again: whatever was read
// can be saved and opened again.
#include "FuzzEnvironment.hpp"
#include "FuzzTargets.hpp"

#include "ModelFile.hpp"

#include <string>

namespace vxfuzz {

namespace {

using vxdemo::ModelDescription;

/// The first member of two descriptions that differs ("blocks[2].layout.w"),
/// empty when they are equal.
class Differ {
public:
    // Keeps the first difference only, so the order of the calls decides which place is reported.
    // Equality is the type's own ==, so a NaN double, which differs from itself, counts as a
    // difference even when both sides hold one.
    template <class T>
    void same(const std::string& what, const T& a, const T& b) {
        if (place.empty() && !(a == b)) place = what;
    }
    // Empty as long as everything compared so far was equal; the loops in firstDifference also use
    // it as their stop condition.
    std::string place;
};

// Counts from zero as the vectors do: at("blocks", 2) is "blocks[2]", the third block.
std::string at(const std::string& list, std::size_t i) { return list + "[" + std::to_string(i) + "]"; }

// w is the path of the layout itself, so blocks and trends share this function and still report
// places of their own, such as blocks[2].layout.w.
void compareLayout(Differ& d, const std::string& w, const vxdemo::LayoutDefinition& a, const vxdemo::LayoutDefinition& b) {
    d.same(w + ".x", a.x, b.x);
    d.same(w + ".y", a.y, b.y);
    d.same(w + ".w", a.w, b.w);
    d.same(w + ".h", a.h, b.h);
    d.same(w + ".page", a.page, b.page);
}

// Walks both descriptions in step. A list that is walked by element has its size compared first,
// and its loop runs only while place is empty, so b is not indexed past its end when it is the
// shorter one. A new member of ModelDescription needs a line here; without it, a change in that
// member can show only through the written texts that fuzzModelFile compares.
std::string firstDifference(const ModelDescription& a, const ModelDescription& b) {
    Differ d;
    d.same("name", a.name, b.name);
    d.same("rate", a.rate, b.rate);
    d.same("parameters", a.parameters, b.parameters);
    d.same("variables", a.variables, b.variables);
    d.same("enumTypes.size", a.enumTypes.size(), b.enumTypes.size());
    // With 3 types against 2, the size line has already set place, so this body does not run and
    // b.enumTypes[2] is not read.
    for (std::size_t i = 0; d.place.empty() && i < a.enumTypes.size(); ++i) {
        d.same(at("enumTypes", i) + ".name", a.enumTypes[i].first, b.enumTypes[i].first);
        d.same(at("enumTypes", i) + ".labels", a.enumTypes[i].second.labels, b.enumTypes[i].second.labels);
        d.same(at("enumTypes", i) + ".values", a.enumTypes[i].second.values, b.enumTypes[i].second.values);
    }
    d.same("signals.size", a.signals.size(), b.signals.size());
    for (std::size_t i = 0; d.place.empty() && i < a.signals.size(); ++i) {
        const auto &x = a.signals[i], &y = b.signals[i];
        const std::string w = at("signals", i);
        d.same(w + ".name", x.name, y.name);
        d.same(w + ".kind", x.kind, y.kind);
        d.same(w + ".inputs.size", x.inputs.size(), y.inputs.size());
        // The two iterators advance together and only the end of x is tested. That works because
        // inputs.size was compared just above: unequal sizes leave place set and the loop is
        // skipped. The keys are compared too, since equal sizes do not make equal names.
        for (auto ix = x.inputs.begin(), iy = y.inputs.begin(); d.place.empty() && ix != x.inputs.end(); ++ix, ++iy) {
            d.same(w + ".inputs", ix->first, iy->first);
            d.same(w + ".inputs." + ix->first + ".name", ix->second.name, iy->second.name);
            d.same(w + ".inputs." + ix->first + ".number", ix->second.number, iy->second.number);
        }
        d.same(w + ".initial", x.initial, y.initial);
        d.same(w + ".topic", x.topic, y.topic);
        d.same(w + ".field", x.field, y.field);
        d.same(w + ".staleAfter", x.staleAfter, y.staleAfter);
    }
    d.same("units", a.units, b.units);
    d.same("pages", a.pages, b.pages);
    d.same("blocks.size", a.blocks.size(), b.blocks.size());
    // After a difference the rest of the body still runs but changes nothing; the loop ends before
    // the next block.
    for (std::size_t i = 0; d.place.empty() && i < a.blocks.size(); ++i) {
        const auto &x = a.blocks[i], &y = b.blocks[i];
        const std::string w = at("blocks", i);
        d.same(w + ".name", x.name, y.name);
        d.same(w + ".kind", x.kind, y.kind);
        d.same(w + ".binding.kind", x.binding.kind, y.binding.kind);
        d.same(w + ".binding.target", x.binding.target, y.binding.target);
        compareLayout(d, w + ".layout", x.layout, y.layout);
        // The flag is compared apart from the configuration, so two blocks that differ in the flag
        // alone still count as different.
        d.same(w + ".hasConfiguration", x.hasConfiguration, y.hasConfiguration);
        d.same(w + ".configuration", x.configuration, y.configuration);
        d.same(w + ".parameters", x.parameters, y.parameters);
        d.same(w + ".storedValues", x.storedValues, y.storedValues);
    }
    d.same("mqtt.present", a.mqtt.present, b.mqtt.present);
    d.same("mqtt.broker", a.mqtt.broker, b.mqtt.broker);
    d.same("mqtt.clientId", a.mqtt.clientId, b.mqtt.clientId);
    d.same("mqtt.username", a.mqtt.username, b.mqtt.username);
    d.same("mqtt.publish", a.mqtt.publish, b.mqtt.publish);
    d.same("mqtt.subscribe", a.mqtt.subscribe, b.mqtt.subscribe);
    d.same("mqtt.alarmTopic", a.mqtt.alarmTopic, b.mqtt.alarmTopic);
    d.same("alarms.size", a.alarms.size(), b.alarms.size());
    for (std::size_t i = 0; d.place.empty() && i < a.alarms.size(); ++i) {
        const auto &x = a.alarms[i], &y = b.alarms[i];
        const std::string w = at("alarms", i);
        d.same(w + ".name", x.name, y.name);
        d.same(w + ".signal", x.signal, y.signal);
        d.same(w + ".high", x.high, y.high);
        d.same(w + ".highHigh", x.highHigh, y.highHigh);
        d.same(w + ".low", x.low, y.low);
        d.same(w + ".lowLow", x.lowLow, y.lowLow);
        d.same(w + ".condition", x.condition, y.condition);
        d.same(w + ".deadband", x.deadband, y.deadband);
        d.same(w + ".onDelay", x.onDelay, y.onDelay);
        d.same(w + ".offDelay", x.offDelay, y.offDelay);
        d.same(w + ".priority", x.priority, y.priority);
        d.same(w + ".message", x.message, y.message);
    }
    d.same("trends.size", a.trends.size(), b.trends.size());
    for (std::size_t i = 0; d.place.empty() && i < a.trends.size(); ++i) {
        const auto &x = a.trends[i], &y = b.trends[i];
        const std::string w = at("trends", i);
        d.same(w + ".name", x.name, y.name);
        d.same(w + ".title", x.title, y.title);
        d.same(w + ".series", x.series, y.series);
        d.same(w + ".window", x.window, y.window);
        compareLayout(d, w + ".layout", x.layout, y.layout);
    }
    return d.place;
}

/// Reads `text`; false when it was refused as the reader documents it.
bool read(const char* what, const std::string& text, ModelDescription& out) {
    // Set only after the parse has returned, so a refusal leaves it false. With kNone, guarded
    // treats an exception other than ModelFileError as a fault.
    bool done = false;
    guarded(what, kNone, [&] {
        try {
            out = vxdemo::parseModelFile(text);
            done = true;
        } catch (const vxdemo::ModelFileError& e) {
            // "place: problem", both named (a place never starts with the
            // separator: member names that are no identifiers are quoted).
            const std::string message = e.what();
            // A message needs text before and after its separator: "rate: not a number" passes,
            // while ": not a number" and "rate: " fail. An empty message has no separator and
            // fails at the first test, before its size is used.
            const std::size_t colon = message.find(": ");
            if (colon == std::string::npos || message[0] == ':' || message[0] == ' ' ||
                message.size() < 2 || message.compare(message.size() - 2, 2, ": ") == 0)
                fail(std::string(what) + ": a refusal without a place and a text: " + message);
        }
    });
    return done;
}

}  // namespace

int fuzzModelFile(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    ModelDescription model;
    if (!read("parseModelFile", text, model)) return 0;

    std::string written;
    guarded("writeModelFile", kNone, [&] { written = vxdemo::writeModelFile(model); });
    requireJson(written, "written model file");
    ModelDescription again;
    // The writer's own output has to be accepted, so a refusal that merely ends the run above is a
    // fault here.
    if (!read("parseModelFile of a written file", written, again)) fail("a written model file does not read back");
    const std::string differs = firstDifference(model, again);
    if (!differs.empty()) fail("a written model file reads back different at " + differs);
    std::string rewritten;
    guarded("writeModelFile again", kNone, [&] { rewritten = vxdemo::writeModelFile(again); });
    // The texts must match byte for byte. This also notices a member that firstDifference does not
    // list, provided that the writer puts it into the text and its written form changed.
    if (rewritten != written) fail("a model file read back is written to another text");
    return 0;
}

}  // namespace vxfuzz
