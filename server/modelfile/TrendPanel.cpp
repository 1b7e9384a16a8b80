/*
 * Checks trend panel settings and converts them between JSON and TrendDefinition. readTrends walks
 * the "trends" array, handles each panel's name and layout itself and leaves title, series and
 * window to readTrendSettings, which can also update a definition that already exists. Checks fail
 * with a TrendError that starts with the place, and readTrends turns it into the ModelFileError
 * its callers expect. trendJson and trendsJson write the same members the reader accepts.
 */
#include "TrendPanel.hpp"

#include "GridLayout.hpp"
#include "JsonText.hpp"
#include "ModelFile.hpp"

#include <algorithm>
#include <cmath>

namespace vxdemo {

namespace {

using Poco::Dynamic::Var;
using Poco::JSON::Array;
using Poco::JSON::Object;

[[noreturn]] void refuse(const std::string& where, const std::string& what) { throw TrendError(where + ": " + what); }

// Booleans are shut out explicitly, so that a JSON true cannot pass as the number 1.
bool isNumber(const Var& v) { return !v.isEmpty() && v.isNumeric() && !v.isBoolean(); }

// Refusing unknown members makes a misspelt one, such as "windw", an error instead of a setting
// silently left at its default.
void onlyMembers(const Object& o, const std::string& where, std::initializer_list<const char*> allowed) {
    for (const std::string& n : o.getNames()) {
        if (std::none_of(allowed.begin(), allowed.end(), [&](const char* a) { return n == a; })) {
            refuse(where, "unknown member '" + n + "'");
        }
    }
}

std::string text(const Var& v, const std::string& where) {
    if (v.isEmpty() || !v.isString()) refuse(where, "must be a text");
    return v.extract<std::string>();
}

// Keeps members in the order they are set; a plain Poco Object would sort them by name.
Object::Ptr ordered() { return new Object(Poco::JSON_PRESERVE_KEY_ORDER); }

}  // namespace

std::set<std::string> trendSeriesNames(const ModelDescription& model) {
    std::set<std::string> names;
    for (const auto& p : model.parameters) names.insert(p.first);
    for (const auto& v : model.variables) names.insert(v.first);
    for (const SignalDefinition& s : model.signals) names.insert(s.name);
    return names;
}

std::string itemNameProblem(const std::string& name) {
    if (name.empty()) return "must not be empty";
    if (name.size() > 64) return "has at most 64 bytes";
    // The bytes are read as unsigned: where char is signed, the bytes of UTF-8 letters would be
    // negative and count as control characters. The limit above is in bytes too, so 32 two-byte
    // letters fill it.
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7f) return "must not hold control characters";
    }
    return {};
}

// Each member is stored only after all its own checks, but the members are handled in turn: with a
// good title and a window of 5, def already has the new title when the window throws. A caller
// that needs all or nothing must pass a copy.
void readTrendSettings(const Object& o, const std::string& where, const std::set<std::string>& names,
                       TrendDefinition& def) {
    if (o.has("title")) {
        std::string title = text(o.get("title"), where + ".title");
        if (title.size() > kMaxTrendTitleBytes) {
            refuse(where + ".title", "has at most " + std::to_string(kMaxTrendTitleBytes) + " bytes");
        }
        if (!isValidUtf8(title)) refuse(where + ".title", "must be valid UTF-8");
        def.title = title;
    }
    if (o.has("series")) {
        const std::string w = where + ".series";
        Var v = o.get("series");
        if (v.type() != typeid(Array::Ptr)) refuse(w, "must be a JSON array of names");
        Array::Ptr a = v.extract<Array::Ptr>();
        if (a->size() == 0 || a->size() > kMaxTrendSeries) {
            refuse(w, "give 1 to " + std::to_string(kMaxTrendSeries) + " names (" + std::to_string(a->size()) +
                          " given)");
        }
        // Built aside and assigned at the end, so a bad name leaves the old series whole. The
        // order given is kept, and ["a","b","a"] is refused at series[2].
        std::vector<std::string> series;
        for (std::size_t i = 0; i < a->size(); ++i) {
            const std::string iw = w + "[" + std::to_string(i) + "]";
            std::string name = text(a->get(static_cast<unsigned>(i)), iw);
            if (!names.count(name)) refuse(iw, "unknown name '" + name + "' (not a signal, parameter or variable)");
            if (std::find(series.begin(), series.end(), name) != series.end()) {
                refuse(iw, "'" + name + "' is shown already");
            }
            series.push_back(name);
        }
        def.series = series;
    }
    if (o.has("window")) {
        const std::string w = where + ".window";
        Var v = o.get("window");
        if (!isNumber(v)) refuse(w, "must be a number of seconds");
        const double d = v.convert<double>();
        // Both limits are allowed: 10 and 86400 pass, 9.9 does not. The isfinite test is needed
        // because NaN compares false with both limits and would slip through.
        if (!std::isfinite(d) || d < kMinTrendWindow || d > kMaxTrendWindow) {
            refuse(w, (std::isfinite(d) ? formatNumber(d) : std::string("the value")) + " is outside " +
                          formatNumber(kMinTrendWindow) + " to " + formatNumber(kMaxTrendWindow) + " seconds");
        }
        def.window = d;
    }
}

// The model's signals, parameters, variables and pages must be filled in before this call: series
// names are checked against the first three, and the layout needs at least one page, since
// pages.front() is handed over with it.
std::vector<TrendDefinition> readTrends(const Var& member, const ModelDescription& model,
                                        const std::set<std::string>& takenNames) {
    try {
        if (member.type() != typeid(Array::Ptr)) refuse("trends", "must be a JSON array");
        Array::Ptr a = member.extract<Array::Ptr>();
        const std::set<std::string> names = trendSeriesNames(model);
        // Starts with the names already taken and grows with each panel, so one insert finds a
        // clash with either a block or an earlier panel.
        std::set<std::string> used = takenNames;
        std::vector<TrendDefinition> out;
        for (std::size_t i = 0; i < a->size(); ++i) {
            const std::string where = "trends[" + std::to_string(i) + "]";
            Var v = a->get(static_cast<unsigned>(i));
            if (v.type() != typeid(Object::Ptr)) refuse(where, "must be a JSON object");
            Object::Ptr o = v.extract<Object::Ptr>();
            onlyMembers(*o, where, {"name", "title", "series", "window", "layout"});
            TrendDefinition def;
            if (!o->has("name")) refuse(where + ".name", "missing");
            def.name = text(o->get("name"), where + ".name");
            if (std::string p = itemNameProblem(def.name); !p.empty()) refuse(where + ".name", p);
            if (!used.insert(def.name).second) {
                refuse(where + ".name", "the name '" + def.name + "' is used by another block or panel");
            }
            // Only name and series are required here. readTrendSettings skips what is absent, so a
            // missing title or window keeps the value a new TrendDefinition has.
            if (!o->has("series")) refuse(where + ".series", "missing");
            readTrendSettings(*o, where, names, def);
            def.layout = readGridLayoutMember(*o, where, model.pages, model.pages.front());
            out.push_back(def);
        }
        return out;
    } catch (const TrendError& e) {
        throw ModelFileError(e.what());
    } catch (const GridLayoutError& e) {
        throw ModelFileError(e.what());
    }
}

// Writes exactly the five members that readTrends allows; a new setting has to be added in both
// places, or its own output would be refused as an unknown member.
Object::Ptr trendJson(const TrendDefinition& t) {
    Object::Ptr o = ordered();
    o->set("name", t.name);
    o->set("title", t.title);
    Array::Ptr series = new Array;
    for (const std::string& s : t.series) series->add(s);
    o->set("series", series);
    o->set("window", jsonNumber(t.window));
    o->set("layout", gridLayoutJson(t.layout));
    return o;
}

Array::Ptr trendsJson(const std::vector<TrendDefinition>& trends) {
    Array::Ptr a = new Array;
    for (const TrendDefinition& t : trends) a->add(trendJson(t));
    return a;
}

}  // namespace vxdemo
