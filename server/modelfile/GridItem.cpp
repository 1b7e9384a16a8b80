/*
 * Turns the grid items of a model file into ItemDefinition values and back into JSON. readItems
 * takes each array element through its name, kind and layout, hands the rest to readItemSettings
 * and ends with checkItemComplete, which needs the settings already read. A failed check throws at
 * once with the member's path in front of the message, so the first problem ends the reading.
 * readItemSettings picks its rules by def.kind, which must therefore be set before the call.
 */
#include "GridItem.hpp"

#include "GridLayout.hpp"
#include "JsonText.hpp"
#include "ModelFile.hpp"
#include "TrendPanel.hpp"

#include <algorithm>
#include <cmath>
#include <map>

namespace vxdemo {

namespace {

using Poco::Dynamic::Var;
using Poco::JSON::Array;
using Poco::JSON::Object;

[[noreturn]] void refuse(const std::string& where, const std::string& what) { throw ItemError(where + ": " + what); }

// A JSON null arrives as an empty Var. Poco counts a boolean as numeric, so without the last test
// true would pass as 1.
bool isNumber(const Var& v) { return !v.isEmpty() && v.isNumeric() && !v.isBoolean(); }

// The limit counts bytes, not characters, so a two-byte UTF-8 letter counts twice. The type test
// must come before extract, which throws on another type.
std::string text(const Var& v, const std::string& where, std::size_t maxBytes) {
    if (v.isEmpty() || !v.isString()) refuse(where, "must be a text");
    std::string s = v.extract<std::string>();
    if (s.size() > maxBytes) refuse(where, "has at most " + std::to_string(maxBytes) + " bytes");
    if (!isValidUtf8(s)) refuse(where, "must be valid UTF-8");
    return s;
}

/// A one-line text: no control characters (a title, a unit, a label).
std::string line(const Var& v, const std::string& where, std::size_t maxBytes) {
    std::string s = text(v, where, maxBytes);
    // unsigned char matters: where char is signed, the bytes of a non-ASCII letter are negative,
    // so they would fall below 0x20 and be refused.
    for (unsigned char c : s) {
        if (c < 0x20 || c == 0x7f) refuse(where, "must not hold control characters");
    }
    return s;
}

std::string knownName(const Var& v, const std::string& where, const ItemContext& c) {
    std::string n = text(v, where, 64);
    if (!c.names.count(n)) refuse(where, "unknown name '" + n + "' (not a signal, parameter or variable)");
    return n;
}

/// A stored image's name: the SHA-256 of its bytes in hex and the type's
/// extension, as the upload answers it. Never a path.
bool isImageName(const std::string& n) {
    const std::size_t dot = n.find('.');
    // A first dot at index 64 proves that n has at least 65 characters, so the loop stays in range
    // and substr(65) cannot throw. A name without a dot gives npos and is refused too.
    if (dot != 64) return false;
    for (std::size_t i = 0; i < 64; ++i) {
        const char c = n[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    const std::string ext = n.substr(65);
    return ext == "png" || ext == "jpg" || ext == "webp";
}

std::vector<ItemThreshold> thresholds(const Var& v, const std::string& where) {
    if (v.type() != typeid(Array::Ptr)) refuse(where, "must be a JSON array of {\"at\",\"level\"}");
    Array::Ptr a = v.extract<Array::Ptr>();
    if (a->size() > kMaxItemThresholds) refuse(where, "give at most " + std::to_string(kMaxItemThresholds) + " levels");
    std::vector<ItemThreshold> out;
    for (std::size_t i = 0; i < a->size(); ++i) {
        const std::string w = where + "[" + std::to_string(i) + "]";
        Var e = a->get(static_cast<unsigned>(i));
        if (e.type() != typeid(Object::Ptr)) refuse(w, "must be a JSON object {\"at\",\"level\"}");
        Object::Ptr o = e.extract<Object::Ptr>();
        for (const std::string& n : o->getNames()) {
            if (n != "at" && n != "level") refuse(w, "unknown member '" + n + "'");
        }
        ItemThreshold t;
        if (!o->has("at") || !isNumber(o->get("at"))) refuse(w + ".at", "must be a number");
        t.at = o->get("at").convert<double>();
        if (!std::isfinite(t.at)) refuse(w + ".at", "must be a finite number");
        // Strictly ascending: 10, 20 passes, while 20, 20 and 20, 10 are refused. Thus two levels
        // cannot start at the same value.
        if (!out.empty() && !(t.at > out.back().at)) refuse(w + ".at", "must be above the level before it");
        if (!o->has("level")) refuse(w + ".level", "missing");
        t.level = text(o->get("level"), w + ".level", 16);
        if (t.level != "normal" && t.level != "warning" && t.level != "alarm") {
            refuse(w + ".level", "'" + t.level + "' is no level (normal, warning, alarm)");
        }
        out.push_back(t);
    }
    return out;
}

// Keeps the names in the order given. Unlike in thresholds, an empty array is refused, so a list
// that was read has between 1 and 20 distinct names.
std::vector<std::string> rows(const Var& v, const std::string& where, const ItemContext& c) {
    if (v.type() != typeid(Array::Ptr)) refuse(where, "must be a JSON array of names");
    Array::Ptr a = v.extract<Array::Ptr>();
    if (a->size() == 0 || a->size() > kMaxItemRows) {
        refuse(where, "give 1 to " + std::to_string(kMaxItemRows) + " names (" + std::to_string(a->size()) + " given)");
    }
    std::vector<std::string> out;
    for (std::size_t i = 0; i < a->size(); ++i) {
        const std::string w = where + "[" + std::to_string(i) + "]";
        std::string n = knownName(a->get(static_cast<unsigned>(i)), w, c);
        if (std::find(out.begin(), out.end(), n) != out.end()) refuse(w, "'" + n + "' is listed already");
        out.push_back(n);
    }
    return out;
}

// Poco's Object sorts its keys by default; with this option they come out in the order of the set
// calls.
Object::Ptr ordered() { return new Object(Poco::JSON_PRESERVE_KEY_ORDER); }

}  // namespace

ItemContext itemContext(const ModelDescription& model) { return {trendSeriesNames(model), model.pages}; }

// A new kind must be added here, in itemKindList and in itemSettingNames, and in checkItemComplete
// and itemJson where it has settings of its own.
bool isItemKind(const std::string& kind) {
    return kind == itemkinds::kText || kind == itemkinds::kValue || kind == itemkinds::kImage ||
           kind == itemkinds::kTable || kind == itemkinds::kNav;
}

std::string itemKindList() { return "text, value, image, table, nav"; }

const std::vector<std::string>& itemSettingNames(const std::string& kind) {
    static const std::map<std::string, std::vector<std::string>> members = {
        {itemkinds::kText, {"title", "text"}},
        {itemkinds::kValue, {"title", "value", "unit", "thresholds"}},
        {itemkinds::kImage, {"title", "image", "alt"}},
        {itemkinds::kTable, {"title", "rows"}},
        {itemkinds::kNav, {"title", "target"}},
    };
    // Static because the function returns a reference, which must outlive the call. An unknown
    // kind gets this empty list, so readItemSettings refuses each member for it.
    static const std::vector<std::string> none;
    auto it = members.find(kind);
    return it == members.end() ? none : it->second;
}

// Settings are stored one after another, so a refusal midway leaves the earlier ones in def: with
// a good title and a bad unit, the title has already changed. A caller that needs all or nothing
// passes a copy.
void readItemSettings(const Object& o, const std::string& where, const ItemContext& c, ItemDefinition& def) {
    const std::vector<std::string>& allowed = itemSettingNames(def.kind);
    // Goes first, so that the blocks below need not look at the kind: a member that gets past this
    // loop is one the kind takes.
    for (const std::string& n : o.getNames()) {
        if (std::find(allowed.begin(), allowed.end(), n) == allowed.end()) {
            refuse(where, "unknown member '" + n + "' (a " + def.kind + " item takes no such setting)");
        }
    }
    const std::string w = where + ".";
    if (o.has("title")) def.title = line(o.get("title"), w + "title", kMaxItemTitleBytes);
    if (o.has("text")) def.text = text(o.get("text"), w + "text", kMaxItemTextBytes);
    if (o.has("value")) def.value = knownName(o.get("value"), w + "value", c);
    if (o.has("unit")) def.unit = line(o.get("unit"), w + "unit", kMaxItemUnitBytes);
    if (o.has("thresholds")) def.thresholds = thresholds(o.get("thresholds"), w + "thresholds");
    if (o.has("image")) {
        // 80 bytes leave room for the longest name isImageName accepts: 64 hex digits, the dot and
        // "webp" make 69.
        std::string n = text(o.get("image"), w + "image", 80);
        if (!isImageName(n)) refuse(w + "image", "'" + n + "' is no stored image's name (upload it: POST /api/images)");
        def.image = n;
    }
    if (o.has("alt")) def.alt = line(o.get("alt"), w + "alt", kMaxItemTitleBytes);
    if (o.has("rows")) def.rows = rows(o.get("rows"), w + "rows", c);
    if (o.has("target")) {
        std::string p = text(o.get("target"), w + "target", 200);
        if (std::find(c.pages.begin(), c.pages.end(), p) == c.pages.end()) refuse(w + "target", "no page '" + p + "'");
        def.target = p;
    }
}

// An empty field stands for a missing one. This is apart from readItemSettings because that
// accepts an object with only some of the settings. A text item has no required setting.
void checkItemComplete(const ItemDefinition& def, const std::string& where) {
    if (def.kind == itemkinds::kValue && def.value.empty()) refuse(where + ".value", "missing");
    if (def.kind == itemkinds::kImage && def.image.empty()) refuse(where + ".image", "missing");
    if (def.kind == itemkinds::kTable && def.rows.empty()) refuse(where + ".rows", "missing");
    if (def.kind == itemkinds::kNav && def.target.empty()) refuse(where + ".target", "missing");
}

std::vector<ItemDefinition> readItems(const Var& member, const ModelDescription& model,
                                      const std::set<std::string>& takenNames) {
    try {
        if (member.type() != typeid(Array::Ptr)) refuse("items", "must be a JSON array");
        Array::Ptr a = member.extract<Array::Ptr>();
        const ItemContext c = itemContext(model);
        // A copy, to which each item's name is added: an item also clashes with earlier items, and
        // the caller's set stays as it was.
        std::set<std::string> used = takenNames;
        std::vector<ItemDefinition> out;
        for (std::size_t i = 0; i < a->size(); ++i) {
            const std::string where = "items[" + std::to_string(i) + "]";
            Var v = a->get(static_cast<unsigned>(i));
            if (v.type() != typeid(Object::Ptr)) refuse(where, "must be a JSON object");
            Object::Ptr o = v.extract<Object::Ptr>();
            ItemDefinition def;
            if (!o->has("name")) refuse(where + ".name", "missing");
            def.name = line(o->get("name"), where + ".name", 64);
            if (std::string p = itemNameProblem(def.name); !p.empty()) refuse(where + ".name", p);
            if (!used.insert(def.name).second) {
                refuse(where + ".name", "the name '" + def.name + "' is used by another block, panel or item");
            }
            if (!o->has("kind")) refuse(where + ".kind", "missing");
            def.kind = text(o->get("kind"), where + ".kind", 16);
            if (!isItemKind(def.kind)) refuse(where + ".kind", "unknown item kind '" + def.kind + "' (known: " + itemKindList() + ")");
            // A layout without a page lands on the model's first one. front() needs a non-empty
            // list, so the pages must be filled before items are read.
            def.layout = readGridLayoutMember(*o, where, model.pages, model.pages.front());
            // readItemSettings refuses members that are not settings, and these three would be
            // among them. They are removed from a copy, so the parsed object keeps them.
            Object settings(*o);
            settings.remove("name");
            settings.remove("kind");
            settings.remove("layout");
            readItemSettings(settings, where, c, def);
            checkItemComplete(def, where);
            out.push_back(def);
        }
        return out;
    } catch (const ItemError& e) {
        // The message already starts with the place, so just the type changes: callers handle one
        // error type for settings and layouts.
        throw ModelFileError(e.what());
    } catch (const GridLayoutError& e) {
        throw ModelFileError(e.what());
    }
}

// Beside the common members it writes just the settings itemSettingNames lists for the kind,
// because others would be refused on reading. Empty values are written too: a value item without
// levels gets an empty thresholds array.
Object::Ptr itemJson(const ItemDefinition& t) {
    Object::Ptr o = ordered();
    o->set("name", t.name);
    o->set("kind", t.kind);
    o->set("title", t.title);
    if (t.kind == itemkinds::kText) o->set("text", t.text);
    if (t.kind == itemkinds::kValue) {
        o->set("value", t.value);
        o->set("unit", t.unit);
        Array::Ptr a = new Array;
        for (const ItemThreshold& th : t.thresholds) {
            Object::Ptr e = ordered();
            e->set("at", jsonNumber(th.at));
            e->set("level", th.level);
            a->add(e);
        }
        o->set("thresholds", a);
    }
    if (t.kind == itemkinds::kImage) {
        o->set("image", t.image);
        o->set("alt", t.alt);
    }
    if (t.kind == itemkinds::kTable) {
        Array::Ptr a = new Array;
        for (const std::string& r : t.rows) a->add(r);
        o->set("rows", a);
    }
    if (t.kind == itemkinds::kNav) o->set("target", t.target);
    o->set("layout", gridLayoutJson(t.layout));
    return o;
}

Array::Ptr itemsJson(const std::vector<ItemDefinition>& items) {
    Array::Ptr a = new Array;
    for (const ItemDefinition& t : items) a->add(itemJson(t));
    return a;
}

}  // namespace vxdemo
