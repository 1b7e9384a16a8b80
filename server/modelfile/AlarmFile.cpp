/*
 * Turns the JSON array of alarms into checked AlarmDefinition values and back. readAlarms walks
 * the array, hands each object to readOne, and itself checks what spans several alarms, the
 * uniqueness of names. Each check reports through fail with the path of the offending place, such
 * as "alarms[2].low", so the first violation ends the reading. writeAlarms leaves out optional
 * members that hold their defaults, which readOne restores when they are absent.
 */
#include "AlarmFile.hpp"

#include "JsonText.hpp"
#include "ModelFile.hpp"
#include "ModelReading.hpp"

#include <Poco/JSON/Object.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace vxdemo {

namespace {

using Poco::Dynamic::Var;
using Poco::JSON::Array;
using Poco::JSON::Object;

using model_reading::fail;
using model_reading::isNumber;
using model_reading::numberAt;
using model_reading::textAt;

// Each member that readOne reads must be listed here, or its name is refused as unknown before its
// value is looked at. The error text in readOne spells the same names out by hand.
const char* const kMembers[] = {"name",     "signal",  "high",     "highHigh", "low",     "lowLow",      "condition",
                                "deadband", "onDelay", "offDelay", "priority", "message", "onBadQuality"};

AlarmDefinition readOne(const Object& o, const std::string& where, const std::set<std::string>& sources) {
    for (const std::string& n : o.getNames()) {
        if (std::none_of(std::begin(kMembers), std::end(kMembers), [&](const char* m) { return n == m; })) {
            fail(where + "." + n, "unknown member (expected name, signal, high, highHigh, low, lowLow, condition, "
                                  "deadband, onDelay, offDelay, priority, message, onBadQuality)");
        }
    }
    AlarmDefinition a;
    if (!o.has("name")) fail(where + ".name", "missing");
    a.name = textAt(o.get("name"), where + ".name");
    // The explicit length 6 makes the NUL part of the refused set; built from the bare literal,
    // the string would end before it.
    if (a.name.empty() || a.name.size() > 128 || !isValidUtf8(a.name) ||
        a.name.find_first_of(std::string(" \t\r\n\"\0", 6)) != std::string::npos) {
        fail(where + ".name", "must be 1 to 128 characters without blanks or quotes");
    }
    if (!o.has("signal")) fail(where + ".signal", "missing");
    a.signal = textAt(o.get("signal"), where + ".signal");
    if (!sources.count(a.signal)) fail(where + ".signal", "unknown name '" + a.signal + "' (not a signal, parameter or variable)");

    // Pairs a JSON member with the field it fills, so that one loop can read and compare all four
    // limits.
    struct Limit {
        const char* member;
        std::optional<double> AlarmDefinition::*field;
    };
    // In the order the values must rise.
    const Limit limits[] = {{"lowLow", &AlarmDefinition::lowLow},
                            {"low", &AlarmDefinition::low},
                            {"high", &AlarmDefinition::high},
                            {"highHigh", &AlarmDefinition::highHigh}};
    const Limit* previous = nullptr;
    for (const Limit& l : limits) {
        if (!o.has(l.member)) continue;
        const double v = numberAt(o.get(l.member), where + "." + l.member);
        // Compares with the nearest lower limit that is present, not with a fixed neighbour: given
        // lowLow 10 and high 80 only, high is checked against 10. Equal values are refused too, so
        // low 20 with high 20 fails at high.
        if (previous && !(v > *(a.*(previous->field)))) {
            fail(where + "." + l.member, std::string("must be above ") + previous->member + " (" +
                                             formatNumber(*(a.*(previous->field))) + ")");
        }
        a.*(l.field) = v;
        previous = &l;
    }
    if (o.has("condition")) {
        Var c = o.get("condition");
        if (!c.isBoolean()) fail(where + ".condition", "must be true or false");
        a.condition = c.extract<bool>();
        // A non-null previous means that at least one limit was read. An explicit "condition":
        // false passes here beside limits, and without any it fails the next check.
        if (a.condition && previous) fail(where + ".condition", "an alarm on a condition has no limits");
    }
    if (!a.condition && !previous) {
        fail(where, "needs a limit (high, highHigh, low, lowLow) or \"condition\": true");
    }
    // An absent member leaves the field at the struct's default of 0.
    auto nonNegative = [&](const char* member, double& out) {
        if (!o.has(member)) return;
        out = numberAt(o.get(member), where + "." + member);
        if (out < 0) fail(where + "." + member, "must not be negative");
    };
    nonNegative("deadband", a.deadband);
    nonNegative("onDelay", a.onDelay);
    nonNegative("offDelay", a.offDelay);
    // A deadband of 0 is accepted because it equals the default; the two delays stay allowed for a
    // condition.
    if (a.condition && a.deadband > 0) fail(where + ".deadband", "an alarm on a condition has no deadband");
    if (!o.has("priority")) fail(where + ".priority", "missing (1 highest to 4)");
    const double p = numberAt(o.get("priority"), where + ".priority");
    // Checked while still a double, so that 2.5 is refused instead of being cut to 2 by the cast
    // below.
    if (p != std::floor(p) || p < 1 || p > 4) fail(where + ".priority", "must be 1, 2, 3 or 4 (1 is the highest)");
    a.priority = static_cast<int>(p);
    if (!o.has("message")) fail(where + ".message", "missing");
    a.message = textAt(o.get("message"), where + ".message");
    if (a.message.empty() || a.message.size() > 1024 || !isValidUtf8(a.message)) {
        fail(where + ".message", "must be 1 to 1024 bytes of UTF-8");
    }
    if (o.has("onBadQuality")) {
        // Only the one choice: left out, an input that is not good keeps the alarm as it is.
        const Var q = o.get("onBadQuality");
        // The type is tested first, so a number or boolean gets this message and never reaches the
        // string extraction.
        if (!q.isString() || q.extract<std::string>() != "raise") {
            fail(where + ".onBadQuality", "must be \"raise\" (leave it out to keep the alarm as it is)");
        }
        a.raiseOnBadQuality = true;
    }
    return a;
}

}  // namespace

std::vector<AlarmDefinition> readAlarms(const Var& member, const std::set<std::string>& sources) {
    // Tested before extracting, so that a wrong type is reported as a model file error and not as
    // Poco's own cast exception.
    if (member.type() != typeid(Array::Ptr)) fail("alarms", "must be a JSON array");
    Array::Ptr a = member.extract<Array::Ptr>();
    std::vector<AlarmDefinition> out;
    std::set<std::string> seen;
    for (std::size_t i = 0; i < a->size(); ++i) {
        const std::string where = "alarms[" + std::to_string(i) + "]";
        Var v = a->get(static_cast<unsigned>(i));
        if (v.type() != typeid(Object::Ptr)) fail(where, "must be a JSON object");
        AlarmDefinition d = readOne(*v.extract<Object::Ptr>(), where, sources);
        // insert reports false when the name is already there. The comparison is exact, so names
        // differing only in case count as two alarms.
        if (!seen.insert(d.name).second) fail(where + ".name", "the alarm name '" + d.name + "' is used twice");
        out.push_back(std::move(d));
    }
    return out;
}

Array::Ptr writeAlarms(const std::vector<AlarmDefinition>& alarms) {
    Array::Ptr out = new Array;
    for (const AlarmDefinition& a : alarms) {
        // Without this option Poco orders the members by name; with it they come out in the order
        // set below.
        Object::Ptr o = new Object(Poco::JSON_PRESERVE_KEY_ORDER);
        o->set("name", a.name);
        o->set("signal", a.signal);
        // Tests whether the limit is present, not its value, so a limit of 0 is still written.
        if (a.lowLow) o->set("lowLow", jsonNumber(*a.lowLow));
        if (a.low) o->set("low", jsonNumber(*a.low));
        if (a.high) o->set("high", jsonNumber(*a.high));
        if (a.highHigh) o->set("highHigh", jsonNumber(*a.highHigh));
        if (a.condition) o->set("condition", true);
        // Zero is what the reader assumes for a missing member, so leaving it out loses nothing.
        if (a.deadband > 0) o->set("deadband", jsonNumber(a.deadband));
        if (a.onDelay > 0) o->set("onDelay", jsonNumber(a.onDelay));
        if (a.offDelay > 0) o->set("offDelay", jsonNumber(a.offDelay));
        // Written even when it equals the struct's default, because readOne refuses an alarm
        // without a priority.
        o->set("priority", a.priority);
        o->set("message", a.message);
        if (a.raiseOnBadQuality) o->set("onBadQuality", std::string("raise"));
        out->add(o);
    }
    return out;
}

}  // namespace vxdemo
