/*
 * Moves a group of blocks, trend panels and items of one page in a single step, or none of them.
 * setLayouts resolves each entry to a pointer to that item's layout in the model, reads the wanted
 * place into a map keyed by that pointer, and then compares the page's items pair by pair as they
 * would stand afterwards. The model's layouts are written only in the last loop, after the last
 * check that can refuse. The pointers stay usable because no item is added or removed in between.
 */
#include "LayoutEdits.hpp"

#include "GridLayout.hpp"
#include "JsonText.hpp"
#include "ModelEdits.hpp"
#include "Model.hpp"
#include "TrendPanel.hpp"

#include <Poco/JSON/Object.h>

#include <cmath>
#include <map>

namespace vxdemo {

namespace {

using Poco::Dynamic::Var;
using Poco::JSON::Object;

// Adds the opening words and the closing full stop, so the text passed in should have neither.
[[noreturn]] void refuse(const std::string& what) { throw EditError("Not moved: " + what + "."); }

/// An item of the page: what a user reads on it, and its place.
struct Placed {
    // Used in refusals only; the item's identity is its layout pointer, as two items may show the
    // same label.
    std::string label;
    // Points into the model, not to a copy: it serves as the key of the planned places and as the
    // target of the final write.
    LayoutDefinition* layout = nullptr;
};

std::string quoted(const std::string& s) { return "'" + s + "'"; }

/// A block's label as the page shows it: its document's display label, else its name.
std::string blockLabel(const LiveBlock& lb) {
    // A missing, unreadable or blank label is no reason to refuse a move, so each of these cases
    // falls through to the block's name. Blanks around a label are cut: "  Speed " has its first
    // letter at 2 and its last at 6, so 5 characters are kept.
    if (lb.def.hasConfiguration && !lb.def.configuration.empty()) {
        try {
            Var doc = parseJson(lb.def.configuration, 16, true);
            if (doc.type() == typeid(Object::Ptr)) {
                Object::Ptr settings = doc.extract<Object::Ptr>()->getObject("settings");
                if (settings && settings->has("displayLabel") && settings->get("displayLabel").isString()) {
                    std::string label = settings->getValue<std::string>("displayLabel");
                    const auto first = label.find_first_not_of(" \t");
                    if (first != std::string::npos) return label.substr(first, label.find_last_not_of(" \t") - first + 1);
                }
            }
        } catch (const std::exception&) {
        }
    }
    return lb.def.name;
}

std::string itemLabel(const ItemDefinition& t) { return t.title.empty() ? t.name : t.title; }

/// The item an entry names, by "block", "trend" or "item".
Placed findItem(Model& model, const Object& entry, std::size_t index) {
    const bool block = entry.has("block");
    const bool trend = entry.has("trend");
    const bool other = entry.has("item");
    const std::string where = "place " + std::to_string(index + 1);
    // Exactly one of the three may be given: an entry with both "block" and "item" adds up to 2
    // and is refused like one with none.
    if (int(block) + int(trend) + int(other) != 1) {
        refuse(where + " names no block, trend panel or item (give \"block\", \"trend\" or \"item\", one of them)");
    }
    const char* member = block ? "block" : trend ? "trend" : "item";
    Var name = entry.get(member);
    if (!name.isString()) {
        refuse(where + " names its " + (block ? "block" : trend ? "trend panel" : "item") + " with something that is no name");
    }
    const std::string n = name.extract<std::string>();
    if (other) {
        ItemDefinition* t = model.findItem(n);
        if (!t) refuse("there is no item named " + quoted(n));
        return {itemLabel(*t), &t->layout};
    }
    if (block) {
        LiveBlock* lb = model.findByName(n);
        if (!lb) refuse("there is no block named " + quoted(n));
        return {blockLabel(*lb), &lb->def.layout};
    }
    TrendDefinition* t = model.findTrend(n);
    if (!t) refuse("there is no trend panel named " + quoted(n));
    return {t->title.empty() ? t->name : t->title, &t->layout};
}

/// A whole number member of an entry, or a refusal naming the item.
int cells(const Object& entry, const char* member, const std::string& label) {
    Var v = entry.has(member) ? entry.get(member) : Var();
    // Booleans are excluded by name, because Poco's isNumeric also holds for them.
    if (v.isEmpty() || !v.isNumeric() || v.isBoolean()) refuse(quoted(label) + " has no " + member + " (a whole number of grid cells)");
    const double d = v.convert<double>();
    // 3.0 passes as 3, while 2.5 is refused since its floor is 2. The limit of a million keeps the
    // cast to int and the later sums in range. Negative numbers pass here and are left to
    // readPlace, which knows which members may not have them.
    if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 1e6) {
        refuse(quoted(label) + " has " + member + " " + formatNumber(d) + ", not a whole number of grid cells");
    }
    return static_cast<int>(d);
}

/// The place an entry gives, inside the grid; the page is the item's own.
LayoutDefinition readPlace(const Object& entry, const Placed& item) {
    // A misspelt member is refused by name instead of being silently ignored.
    for (const std::string& n : entry.getNames()) {
        if (n != "block" && n != "trend" && n != "item" && n != "page" && n != "x" && n != "y" && n != "w" && n != "h") {
            refuse(quoted(item.label) + " has an unknown member " + quoted(n));
        }
    }
    const std::string& label = item.label;
    LayoutDefinition l;
    l.x = cells(entry, "x", label);
    l.y = cells(entry, "y", label);
    l.w = cells(entry, "w", label);
    l.h = cells(entry, "h", label);
    // Taken from the stored layout, so an entry can never change the page; its own "page" is only
    // compared further down.
    l.page = item.layout->page;
    const std::string cols = std::to_string(kGridColumns);
    if (l.w < 1 || l.w > kGridColumns) refuse(quoted(label) + " would be " + formatNumber(l.w) + " columns wide; the grid has 1 to " + cols);
    if (l.h < 1 || l.h > kMaxBlockRows) {
        refuse(quoted(label) + " would be " + formatNumber(l.h) + " rows tall; an item is 1 to " + std::to_string(kMaxBlockRows));
    }
    if (l.x < 0 || l.y < 0) refuse(quoted(label) + " would start left of or above the grid");
    // x + w is the first column after the item: x 4 and w 3 cover columns 4 to 6 and give 7. A sum
    // equal to the number of columns therefore still fits, ending exactly at the edge. Rows work
    // the same way.
    if (l.x + l.w > kGridColumns) {
        refuse(quoted(label) + " would reach column " + formatNumber(l.x + l.w) + ", past the grid's " + cols + " columns");
    }
    if (l.y + l.h > kGridRows) {
        refuse(quoted(label) + " would reach row " + formatNumber(l.y + l.h) + ", past the grid's " + std::to_string(kGridRows) + " rows");
    }
    if (entry.has("page")) {
        Var p = entry.get("page");
        // A "page" that is not a text reads as empty, and so is refused as a different page from
        // the item's named one.
        const std::string page = p.isString() ? p.extract<std::string>() : std::string();
        if (page != l.page) {
            refuse(quoted(label) + " is on page " + quoted(l.page) + ", not on " + quoted(page) +
                   " (moving to another page is done one item at a time)");
        }
    }
    return l;
}

// Items that only touch do not overlap: with x 0 and w 4 beside x 4, the test 4 < 4 fails. Both
// axes must intersect, on the same page.
bool overlap(const LayoutDefinition& a, const LayoutDefinition& b) {
    return a.page == b.page && a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

}  // namespace

Var setLayouts(Model& model, const std::vector<Var>& args) {
    if (args.empty()) throw EditError("usage: set_layouts {PLACE} {PLACE} ... (each {\"block\"|\"trend\"|\"item\": NAME, \"x\", \"y\", \"w\", \"h\"})");
    if (args.size() > kMaxLayoutsPerEdit) refuse("more than " + std::to_string(kMaxLayoutsPerEdit) + " places in one edit");

    // What every listed item would have, checked one by one.
    std::map<LayoutDefinition*, LayoutDefinition> next;
    std::string page;
    std::string firstLabel;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // Script arguments carry each place as its JSON text.
        Object::Ptr object;
        try {
            object = editObjectArg(args[i], "place " + std::to_string(i + 1));
        } catch (const EditError&) {
            // Reworded so that the refusal shows the expected form and carries the same opening as
            // the others.
            refuse("place " + std::to_string(i + 1) + " is not an object {\"block\"|\"trend\"|\"item\": NAME, \"x\", \"y\", \"w\", \"h\"}");
        }
        const Object& entry = *object;
        Placed item = findItem(model, entry, i);
        // The key is the layout's address, so this catches the same item listed twice, whatever
        // its label.
        if (next.count(item.layout)) refuse(quoted(item.label) + " is listed twice");
        LayoutDefinition l = readPlace(entry, item);
        // The first entry sets the page that the remaining entries have to share.
        if (i == 0) {
            page = l.page;
            firstLabel = item.label;
        } else if (l.page != page) {
            refuse(quoted(item.label) + " is on page " + quoted(l.page) + " and " + quoted(firstLabel) + " on " +
                   quoted(page) + "; one edit arranges one page");
        }
        next.emplace(item.layout, l);
    }

    // The page as it would be: every item of it at its new place or its own.
    std::vector<Placed> here;
    for (auto& lb : model.blocks()) {
        if (lb->def.layout.page == page) here.push_back({blockLabel(*lb), &lb->def.layout});
    }
    for (TrendDefinition& t : model.trends()) {
        if (t.layout.page == page) here.push_back({t.title.empty() ? t.name : t.title, &t.layout});
    }
    for (ItemDefinition& t : model.items()) {
        if (t.layout.page == page) here.push_back({itemLabel(t), &t.layout});
    }
    // Listed items are taken at their planned place and the rest at their stored one. Two items
    // can thus trade places in one edit, which would fail if they were moved one after the other.
    auto placeOf = [&](const Placed& p) -> const LayoutDefinition& {
        auto it = next.find(p.layout);
        return it == next.end() ? *p.layout : it->second;
    };
    for (std::size_t a = 0; a < here.size(); ++a) {
        for (std::size_t b = a + 1; b < here.size(); ++b) {
            // A pair in which neither item is listed is skipped, so an overlap already on the page
            // does not block moving something else.
            if (!next.count(here[a].layout) && !next.count(here[b].layout)) continue;
            if (overlap(placeOf(here[a]), placeOf(here[b]))) {
                // The item that moved is named first: the user moved it onto the other.
                const bool swap = !next.count(here[a].layout);
                const Placed& first = swap ? here[b] : here[a];
                const Placed& second = swap ? here[a] : here[b];
                refuse(quoted(first.label) + " and " + quoted(second.label) + " would overlap on page " + quoted(page));
            }
        }
    }
    // The only write to the model; nothing after it can refuse, so the listed items move together.
    for (const auto& [layout, l] : next) *layout = l;
    return Var();
}

}  // namespace vxdemo
