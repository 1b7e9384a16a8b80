/*
 * Turns a browser's message text into a typed ClientMessage and builds the JSON texts of replies
 * and block updates. Decoding goes in stages: the size limit, parsing with a depth limit, the
 * check for an object, the optional id, then the type and its fields. A field that does not fit
 * throws Refused, which decodeClientMessage() turns into the error text of Decoded. The encoders
 * fill an object and leave the type and the writing to withType(), except encodePublish(), which
 * writes its text directly.
 */
#include "WireProtocol.hpp"

#include "DataEditCommands.hpp"
#include "FiniteNumber.hpp"
#include "ModelEdits.hpp"
#include "JsonText.hpp"

#include "host/json_helper.hpp"

#include "host/ustring.hpp"

#include <Poco/JSONString.h>
#include <Poco/JSON/Array.h>

#include <cmath>

namespace vxdemo {
namespace wire {

namespace {

using Poco::Dynamic::Var;
using Poco::JSON::Object;

// Carries a text meant for the browser. It does not derive from std::exception, so
// decodeClientMessage() can pass its message on unchanged and put a prefix before that of other
// exceptions.
struct Refused {
    std::string message;
};

// Keeps absent and null apart: an absent member gives nullopt, a null one an optional that holds
// an empty Var. Callers that refuse both must test both.
std::optional<Var> member(const Object& o, const std::string& name) {
    if (!o.has(name)) return std::nullopt;
    return o.get(name);
}

double handleOf(const Object& o) {
    std::optional<Var> v = member(o, "handle");
    if (!v || v->isEmpty()) throw Refused{"missing \"handle\""};
    // Poco counts a bool as numeric, so it is excluded by name; otherwise true would pass as
    // handle 1.
    if (!v->isNumeric() || v->isBoolean()) throw Refused{"\"handle\" must be a number"};
    double h = v->convert<double>();
    if (!std::isfinite(h)) throw Refused{"\"handle\" must be a finite number"};
    // Handles count up from 1 in a double: past 2^53 a number stands for
    // several integers, and no block has one that large.
    if (std::fabs(h) > 9007199254740992.0) throw Refused{"\"handle\" is out of range"};
    return h;
}

// An empty string is accepted; a caller that needs some text checks for it, as "param" does for
// its name.
std::string textOf(const Object& o, const std::string& name) {
    std::optional<Var> v = member(o, name);
    if (!v || v->isEmpty()) throw Refused{"missing \"" + name + "\""};
    if (!v->isString()) throw Refused{"\"" + name + "\" must be a string"};
    return v->extract<std::string>();
}

/// A named value's text: strings as they are, other JSON values as their
/// compact JSON text; null is refused.
std::string valueText(const Object& o) {
    std::optional<Var> v = member(o, "value");
    if (!v) throw Refused{"missing \"value\""};
    if (v->isEmpty()) throw Refused{"\"value\" must not be null"};
    if (v->isString()) return v->extract<std::string>();
    // The bool test lets true and false reach toJson() and keep their JSON text instead of
    // becoming numbers.
    if (v->isNumeric() && !v->isBoolean()) return formatNumber(v->convert<double>());
    return toJson(*v);
}

// Only "ack" may come without names. "seconds" and "reason" are read for "shelve" alone and
// ignored for the other actions; the seconds are checked for their type here, not for their range.
AlarmMessage decodeAlarm(const Object& o) {
    AlarmMessage m;
    m.action = textOf(o, "action");
    const std::string& a = m.action;
    if (a != "ack" && a != "shelve" && a != "unshelve" && a != "outOfService" && a != "inService") {
        throw Refused{"\"action\" must be \"ack\", \"shelve\", \"unshelve\", \"outOfService\" or \"inService\""};
    }
    if (std::optional<Var> names = member(o, "names")) {
        // This refuses a null "names" too, because an empty Var has another type than an array.
        if (names->type() != typeid(Poco::JSON::Array::Ptr)) throw Refused{"\"names\" must be an array of alarm names"};
        Poco::JSON::Array::Ptr list = names->extract<Poco::JSON::Array::Ptr>();
        if (list->size() > 100000) throw Refused{"\"names\" holds more than 100000 names"};
        for (std::size_t i = 0; i < list->size(); ++i) {
            Var n = list->get(static_cast<unsigned>(i));
            if (!n.isString()) throw Refused{"\"names\" must be an array of alarm names"};
            m.names.push_back(n.extract<std::string>());
        }
    }
    if (a != "ack" && m.names.empty()) throw Refused{"\"names\" must name at least one alarm"};
    if (a == "shelve") {
        std::optional<Var> s = member(o, "seconds");
        if (!s || s->isEmpty() || !s->isNumeric() || s->isBoolean()) throw Refused{"\"seconds\" must be a number"};
        m.seconds = s->convert<double>();
        // A null reason counts as none given, while any other value that is not a string is
        // refused.
        if (std::optional<Var> r = member(o, "reason"); r && !r->isEmpty()) {
            if (!r->isString()) throw Refused{"\"reason\" must be a string"};
            m.reason = r->extract<std::string>();
            // Bounded here already: the host says how long a reason may be, it does not carry a megabyte of one.
            if (m.reason.size() > 4096) throw Refused{"\"reason\" is longer than 4096 bytes"};
        }
    }
    return m;
}

// Picks the message by its "type" and throws Refused at the first field that does not fit. Members
// it does not ask for are ignored.
ClientMessage decodeObject(const Object& o) {
    std::optional<Var> type = member(o, "type");
    if (!type || type->isEmpty()) throw Refused{"missing \"type\""};
    if (!type->isString()) throw Refused{"\"type\" must be a string"};
    const std::string t = type->extract<std::string>();
    if (t == "param") {
        ParamMessage m;
        m.handle = handleOf(o);
        m.name = textOf(o, "name");
        if (m.name.empty()) throw Refused{"\"name\" must not be empty"};
        if (m.name.size() > kMaxNameBytes) throw Refused{"\"name\" is longer than 256 bytes"};
        m.value = valueText(o);
        // The library keeps an empty or non-object "Configuration" as it is
        // given; from a browser that would wipe the block's document.
        if (m.name == "Configuration" && WebBlockPocoHelper::getJsonObj(m.value).isNull()) {
            throw Refused{"\"Configuration\" must be the text of a JSON object"};
        }
        return m;
    }
    if (t == "tuning") {
        TuningMessage m;
        m.handle = handleOf(o);
        m.event = textOf(o, "event");
        if (m.event != "ValueChanging" && m.event != "ValueChanged") {
            // At most 64 bytes of the browser's text are quoted, so that a huge value does not
            // come back as a huge error.
            throw Refused{"\"event\" must be \"ValueChanging\" or \"ValueChanged\", not \"" + m.event.substr(0, 64) +
                          "\""};
        }
        std::optional<Var> v = member(o, "value");
        if (!v || v->isEmpty()) throw Refused{"missing \"value\""};
        if (v->isString()) {
            m.value = v->extract<std::string>();
        } else if (v->isNumeric() && !v->isBoolean()) {
            m.value = formatNumber(v->convert<double>());
        } else {
            throw Refused{"\"value\" of a tuning event must be a number or a number text"};
        }
        // A tuning value becomes a model parameter or variable: never NaN or
        // infinite (a saved model holds finite JSON numbers only).
        double number = 0;
        // Both forms, number and number text, are checked here as text. The parsed number is only
        // a test result: m.value keeps the text.
        if (!parseFiniteNumber(m.value, number)) {
            throw Refused{"\"value\" of a tuning event must be a finite number, not \"" + m.value.substr(0, 64) +
                          "\""};
        }
        return m;
    }
    if (t == "save") return SaveMessage{};
    if (t == "alarm") return decodeAlarm(o);
    if (t == "alarmDefinitions") {
        std::optional<Var> a = member(o, "alarms");
        // Checks only that there is an array; the definitions in it are passed on as JSON text.
        if (!a || a->type() != typeid(Poco::JSON::Array::Ptr)) throw Refused{"\"alarms\" must be an array of alarm definitions"};
        return AlarmDefinitionsMessage{toJson(*a)};
    }
    if (t == "edit") {
        EditMessage m;
        m.command = textOf(o, "command");
        if (!isEditCommand(m.command) && !isDataEditCommand(m.command) && m.command != kUndoImport) throw Refused{"unknown edit command \"" + m.command.substr(0, 64) + "\""};
        // Without "args" m.args keeps its default; a null one is refused, as it is not an array.
        if (std::optional<Var> a = member(o, "args")) {
            if (a->type() != typeid(Poco::JSON::Array::Ptr)) throw Refused{"\"args\" must be an array"};
            m.args = toJson(*a);
        }
        return m;
    }
    throw Refused{"unknown message type \"" + t.substr(0, 64) + "\""};
}

}  // namespace

Decoded decodeClientMessage(const std::string& text) {
    Decoded d;
    // Checked before parsing, so an oversized text costs no parsing work.
    if (text.size() > kMaxMessageBytes) {
        d.error = "message too large (" + std::to_string(text.size()) + " bytes; the limit is " +
                  std::to_string(kMaxMessageBytes) + ")";
        return d;
    }
    Var parsed;
    try {
        parsed = parseJson(text, kMaxDepth);
    } catch (const JsonTextError& e) {
        d.error = e.what();
        return d;
    }
    Object::Ptr obj;
    try {
        if (parsed.type() == typeid(Object::Ptr)) obj = parsed.extract<Object::Ptr>();
    } catch (...) {
    }
    if (!obj) {
        d.error = "a message must be a JSON object";
        return d;
    }
    // Read before the fields are decoded, so that a refused message still has its id for the error
    // reply. An id that is neither a string nor a number, such as true, is dropped without an
    // error.
    if (std::optional<Var> id = member(*obj, "id")) {
        if (id->isString() || (id->isNumeric() && !id->isBoolean())) d.id = *id;
    }
    try {
        d.message = decodeObject(*obj);
    } catch (const Refused& r) {
        d.error = r.message;
    } catch (const std::exception& e) {
        d.error = std::string("unreadable message: ") + e.what();
    }
    return d;
}

namespace {

// Poco's Ptr owns and deletes its object, so o, a local of the caller, is copied to the heap
// first. Setting the type last does not matter, since the members are written in name order.
std::string withType(const char* type, Object& o) {
    o.set("type", type);
    return toJson(Var(Object::Ptr(new Object(o))));
}

}  // namespace

std::string encodeError(const std::string& message, const Var& id) {
    Object o;
    o.set("message", message);
    if (!id.isEmpty()) o.set("id", id);
    return withType("error", o);
}

std::string encodeFieldError(const std::string& message, const std::string& field, const std::string& text,
                             const Var& id) {
    Object o;
    o.set("message", message);
    o.set("field", field);
    o.set("text", text);
    if (!id.isEmpty()) o.set("id", id);
    return withType("error", o);
}

// Shares the type "error" with encodeError(); the fixed "code" is what tells it apart.
std::string encodeSessionEnded(const std::string& message, const std::string& reason, long idleMinutes) {
    Object o;
    o.set("message", message);
    o.set("code", "session-ended");
    o.set("reason", reason);
    o.set("idleMinutes", idleMinutes);
    return withType("error", o);
}

std::string encodeParamText(double handle, const std::string& name, const std::string& utf8Text) {
    Object o;
    o.set("handle", jsonNumber(handle));
    o.set("name", name);
    o.set("value", utf8Text);
    return withType("param", o);
}

std::string encodeParamBool(double handle, const std::string& name, bool value) {
    Object o;
    o.set("handle", jsonNumber(handle));
    o.set("name", name);
    o.set("value", value);
    return withType("param", o);
}

namespace {

/// Appends `s` as a JSON string, byte for byte as the JSON library writes
/// it. Printable ASCII (the blocks' own texts) is copied in runs with only
/// '"' and '\\' escaped; anything else goes to the library. False when the
/// library wrote it (its text may then need the UTF-8 check).
bool appendJsonString(std::string& out, const std::string& s) {
    // Looks through the whole string before writing, so the library's branch never follows a
    // half-written copy.
    for (unsigned char c : s) {
        if (c < 0x20 || c >= 0x80) {
            out += Poco::toJSON(s, Poco::JSON_WRAP_STRINGS);
            return false;
        }
    }
    out += '"';
    // Start of the text not yet copied. For a"b, the quote at 1 copies a, writes the escaped quote
    // and sets run to 2; the append after the loop adds b.
    std::size_t run = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c != '"' && c != '\\') continue;
        out.append(s, run, i - run);
        out += '\\';
        out += c;
        run = i + 1;
    }
    out.append(s, run, std::string::npos);
    out += '"';
    return true;
}

}  // namespace

std::string encodePublish(const std::string& channel, const std::string& text) {
    // Sent for every publication: written directly, with the JSON library's
    // string escaping, in the member order its writer uses.
    std::string out;
    // Leaves a quarter of the text's length for escapes: 1000 bytes on a 10-byte channel reserve
    // 1000 + 250 + 10 + 48 = 1308.
    out.reserve(text.size() + text.size() / 4 + channel.size() + 48);
    out += "{\"channel\":";
    bool ascii = appendJsonString(out, channel);
    out += ",\"text\":";
    // The call must stand left of &&: after a non-ASCII channel `ascii` is already false, and the
    // other order would skip writing the text.
    ascii = appendJsonString(out, text) && ascii;
    out += ",\"type\":\"publish\"}";
    // Pure printable ASCII is valid UTF-8 already and skips this scan; otherwise an invalid text
    // is rebuilt by way of UTF-16.
    if (!ascii && !isValidUtf8(out)) out = fl::i18n::to_utf8(fl::i18n::to_utf16(out));
    return out;
}

std::string encodeSaved(const std::string& path, const Var& id) {
    Object o;
    o.set("path", path);
    if (!id.isEmpty()) o.set("id", id);
    return withType("saved", o);
}

std::string encodeEdited(const std::string& command, const Var& result, const Var& id) {
    Object o;
    o.set("command", command);
    // Written even when empty, as null, whereas an empty id leaves its member out.
    o.set("result", result);
    if (!id.isEmpty()) o.set("id", id);
    return withType("edited", o);
}

std::string encodeBlock(const Object::Ptr& block) {
    Object o;
    o.set("block", block);
    return withType("block", o);
}

}  // namespace wire
}  // namespace vxdemo
