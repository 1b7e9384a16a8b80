/*
 * Reads a place on the dashboard grid from JSON, checks it and writes it back.
 * readGridLayoutMember finds the "layout" object and passes it to readGridLayout, which gets each
 * number through gridNumber and then checks what one number alone cannot show. A failed check
 * throws GridLayoutError with the path in front, so a returned layout lies inside the grid.
 */
#include "GridLayout.hpp"

#include "JsonText.hpp"

#include <algorithm>
#include <cmath>

namespace vxdemo {

namespace {

using Poco::Dynamic::Var;
using Poco::JSON::Object;

[[noreturn]] void refuse(const std::string& where, const std::string& what) {
    throw GridLayoutError(where + ": " + what);
}

int gridNumber(const Object& o, const char* member, const std::string& where, int low, int high) {
    const std::string w = where + "." + member;
    if (!o.has(member)) refuse(w, "missing");
    Var v = o.get(member);
    if (v.isEmpty() || !v.isNumeric() || v.isBoolean()) refuse(w, "must be a number");
    const double d = v.convert<double>();
    // 2.0 passes and 2.5 does not. Infinity equals its own floor, so it needs the separate test.
    if (!std::isfinite(d) || d != std::floor(d)) refuse(w, "must be a whole number of grid cells");
    // Compared as a double, because casting one beyond int's range is undefined.
    if (d < low || d > high) {
        refuse(w, formatNumber(d) + " is outside the grid (" + std::to_string(low) + " to " + std::to_string(high) + ")");
    }
    return static_cast<int>(d);
}

}  // namespace

LayoutDefinition readGridLayout(const Object& o, const std::string& where, const std::vector<std::string>& pages,
                                const std::string& current) {
    for (const std::string& n : o.getNames()) {
        if (n != "x" && n != "y" && n != "w" && n != "h" && n != "page") refuse(where, "unknown member '" + n + "'");
    }
    LayoutDefinition l;
    const int w = gridNumber(o, "w", where, 1, kGridColumns);
    const int x = gridNumber(o, "x", where, 0, kGridColumns - 1);
    // x and w can each be in range and still not fit: x = 3 with w = 2 gives 5, one past the 4
    // columns.
    if (x + w > kGridColumns) {
        refuse(where, "x + w is " + std::to_string(x + w) + ", beyond the grid's " + std::to_string(kGridColumns) +
                          " columns");
    }
    const int h = gridNumber(o, "h", where, 1, kMaxBlockRows);
    // The limit for y depends on h, so h must be read first: with h = 8, y goes up to 192.
    const int y = gridNumber(o, "y", where, 0, kGridRows - h);
    l.x = x;
    l.y = y;
    l.w = w;
    l.h = h;
    if (o.has("page")) {
        Var p = o.get("page");
        if (p.isEmpty() || !p.isString()) refuse(where + ".page", "must be a text");
        l.page = p.extract<std::string>();
    } else {
        l.page = current;
    }
    // Tests the fallback too, so current must itself be one of pages.
    if (std::find(pages.begin(), pages.end(), l.page) == pages.end()) {
        refuse(where + ".page", "no page '" + l.page + "' (see the model's pages)");
    }
    return l;
}

LayoutDefinition readGridLayoutMember(const Object& o, const std::string& where, const std::vector<std::string>& pages,
                                      const std::string& current) {
    if (!o.has("layout")) refuse(where + ".layout", "missing");
    Var l = o.get("layout");
    if (l.type() != typeid(Object::Ptr)) refuse(where + ".layout", "must be a JSON object");
    return readGridLayout(*l.extract<Object::Ptr>(), where + ".layout", pages, current);
}

Object::Ptr gridLayoutJson(const LayoutDefinition& l) {
    Object::Ptr o = new Object(Poco::JSON_PRESERVE_KEY_ORDER);
    o->set("x", jsonNumber(l.x));
    o->set("y", jsonNumber(l.y));
    o->set("w", jsonNumber(l.w));
    o->set("h", jsonNumber(l.h));
    o->set("page", l.page);
    return o;
}

}  // namespace vxdemo
