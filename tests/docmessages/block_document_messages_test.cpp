// The host's rules for a block's named values, over the table in cases.json
// (the same table cross_check.mjs runs the page's rules on).
#include "BlockDocumentMessages.hpp"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <Poco/JSON/Stringifier.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using Poco::Dynamic::Var;
using Poco::JSON::Array;
using Poco::JSON::Object;
using vxdemo::applyDocumentMessage;
using vxdemo::DocumentMessageResult;
using Outcome = DocumentMessageResult::Outcome;

namespace {

// Throws on text that is not JSON, which the tests below use to check that a document is well
// formed.
Var parse(const std::string& text) {
    Poco::JSON::Parser parser;
    return parser.parse(text);
}

std::string text(const Var& v) {
    std::ostringstream out;
    Poco::JSON::Stringifier::stringify(v, out);
    return out.str();
}

// An empty Var (JSON null) is neither an object nor an array, so both answer false for it.
bool isObject(const Var& v) { return v.type() == typeid(Object::Ptr); }
bool isArray(const Var& v) { return v.type() == typeid(Array::Ptr); }

/// Deep equality with numbers compared as numbers (1 and 1.0 are one value).
bool same(const Var& a, const Var& b) {
    // When either side is an object both must be, so the extracts below never meet another type;
    // arrays follow the same pattern.
    if (isObject(a) || isObject(b)) {
        if (!isObject(a) || !isObject(b)) return false;
        const auto x = a.extract<Object::Ptr>(), y = b.extract<Object::Ptr>();
        // With equal sizes, finding each name of x in y is enough: y has no room for a name that x
        // lacks.
        if (x->size() != y->size()) return false;
        for (const std::string& k : x->getNames())
            if (!y->has(k) || !same(x->get(k), y->get(k))) return false;
        return true;
    }
    if (isArray(a) || isArray(b)) {
        if (!isArray(a) || !isArray(b)) return false;
        const auto x = a.extract<Array::Ptr>(), y = b.extract<Array::Ptr>();
        if (x->size() != y->size()) return false;
        for (unsigned i = 0; i < x->size(); ++i)
            if (!same(x->get(i), y->get(i))) return false;
        return true;
    }
    if (a.isEmpty() || b.isEmpty()) return a.isEmpty() && b.isEmpty();
    // Poco counts a bool as numeric, so without the two exclusions true would equal 1. Converting
    // to double lets an integer 100 match a 100.0 held as a double.
    if (a.isNumeric() && b.isNumeric() && !a.isBoolean() && !b.isBoolean())
        return a.convert<double>() == b.convert<double>();
    if (a.isBoolean() || b.isBoolean()) return a.isBoolean() && b.isBoolean() && a.extract<bool>() == b.extract<bool>();
    // Nothing is converted here: the string "1" and the number 1 differ.
    return a.isString() && b.isString() && a.extract<std::string>() == b.extract<std::string>();
}

/// The value at a JSON pointer ("/components/0/settings"); false when there is none.
bool at(Var v, const std::string& pointer, Var& out) {
    // Starting at 1 skips the leading slash, so "/components/0/settings" is walked as
    // "components", "0", "settings". An empty pointer skips the loop and gives the whole value.
    // The escapes ~0 and ~1 are not decoded, so names in the table must not need them.
    std::size_t i = 1;
    while (i <= pointer.size()) {
        const std::size_t next = std::min(pointer.find('/', i), pointer.size());
        const std::string part = pointer.substr(i, next - i);
        if (isObject(v)) {
            const auto o = v.extract<Object::Ptr>();
            if (!o->has(part)) return false;
            v = o->get(part);
        } else if (isArray(v)) {
            const auto a = v.extract<Array::Ptr>();
            // Under an array the part must be a number; std::stoul throws for a part such as
            // "name".
            const unsigned k = static_cast<unsigned>(std::stoul(part));
            if (k >= a->size()) return false;
            v = a->get(k);
        } else {
            // Parts are left over but the value is a scalar or null, so the pointer leads nowhere.
            return false;
        }
        i = next + 1;
    }
    out = v;
    return true;
}

// One row of the table. `expect` maps JSON pointers to the values wanted there, and `absent` lists
// pointers that must lead to nothing; either is null when the row leaves it out.
struct Case {
    std::string label, document, name, value, outcome;
    Object::Ptr expect;
    Array::Ptr absent;
};

std::vector<Case> loadCases() {
    std::ifstream in(VX_DOCMESSAGE_CASES);
    std::stringstream all;
    all << in.rdbuf();
    const auto root = parse(all.str()).extract<Object::Ptr>();
    const auto documents = root->getObject("documents");
    const auto cases = root->getArray("cases");
    std::vector<Case> out;
    for (unsigned i = 0; i < cases->size(); ++i) {
        const auto c = cases->getObject(i);
        Case k;
        // "docText" is taken as written, so a row can hold a document that is not valid JSON;
        // "doc" names a shared document, which is turned back into text.
        k.document = c->has("docText") ? c->getValue<std::string>("docText")
                                       : text(documents->get(c->getValue<std::string>("doc")));
        k.name = c->getValue<std::string>("name");
        k.value = c->getValue<std::string>("value");
        k.outcome = c->getValue<std::string>("outcome");
        k.expect = c->getObject("expect");
        k.absent = c->getArray("absent");
        k.label = "case " + std::to_string(i) + ": " + (c->has("doc") ? c->getValue<std::string>("doc") : "text") +
                  " " + k.name + " " + k.value;
        out.push_back(k);
    }
    return out;
}

// These are the words the table uses in "outcome".
const char* outcomeName(Outcome o) {
    return o == Outcome::Changed ? "changed" : o == Outcome::Unchanged ? "unchanged" : "refused";
}

}  // namespace

TEST(BlockDocumentMessages, TableOfCases) {
    const std::vector<Case> cases = loadCases();
    // A lower bound, so that a table cut short by mistake does not pass with few or no rows.
    ASSERT_GE(cases.size(), 40u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const DocumentMessageResult r = applyDocumentMessage(c.document, c.name, c.value);
        EXPECT_EQ(outcomeName(r.outcome), c.outcome);
        // Only a changed document is handed back; for the other outcomes the text must be empty,
        // and there is nothing more to compare.
        if (r.outcome != Outcome::Changed) {
            EXPECT_TRUE(r.document.empty());
            continue;
        }
        Var doc;
        ASSERT_NO_THROW(doc = parse(r.document)) << r.document;
        ASSERT_TRUE(isObject(doc));
        // Only the places named in the row are compared, so a change elsewhere in the document
        // goes unnoticed here; the next test compares a whole text.
        if (c.expect) {
            for (const std::string& pointer : c.expect->getNames()) {
                Var got;
                ASSERT_TRUE(at(doc, pointer, got)) << pointer << " missing in " << r.document;
                EXPECT_TRUE(same(got, c.expect->get(pointer)))
                    << pointer << ": " << text(got) << ", expected " << text(c.expect->get(pointer));
            }
        }
        if (c.absent) {
            for (unsigned i = 0; i < c.absent->size(); ++i) {
                Var got;
                EXPECT_FALSE(at(doc, c.absent->getElement<std::string>(i), got)) << r.document;
            }
        }
    }
}

// The value arrives as the text "200" and must be stored as the number 200 in the scale's bounds,
// with nothing else moved.
TEST(BlockDocumentMessages, MembersNotTouchedKeepTheirPlaceAndValue) {
    const std::string doc =
        R"({"type":"CircularGauge","settings":{"BindingType":"signal","title":"Pressure \u00b0C"},)"
        R"("components":[{"name":"CircularScaleComponent","settings":{"bounds":{"min":0,"max":100},"labelRadius":0.36}}],"x":[1,2.5,null,true]})";
    const DocumentMessageResult r = applyDocumentMessage(doc, "ScaleMax", "200");
    ASSERT_EQ(r.outcome, Outcome::Changed);
    EXPECT_EQ(r.document,
              "{\"type\":\"CircularGauge\",\"settings\":{\"BindingType\":\"signal\",\"title\":\"Pressure \xC2\xB0"
              "C\"},\"components\":[{\"name\":\"CircularScaleComponent\",\"settings\":{\"bounds\":{\"min\":0,"
              "\"max\":200},\"labelRadius\":0.36}}],\"x\":[1,2.5,null,true]}");
}

// Each result is the next message's input. States puts a list into a document that had no
// components, AddState appends a state with value 4, and RemoveState "0" drops the first one. What
// is left is the added state, with the grey colour it was given because its message named none.
TEST(BlockDocumentMessages, MessagesApplyInOrderOnTheDocumentBefore) {
    std::string doc = R"({"type":"Lamp","settings":{},"components":[]})";
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"States", R"([{"value":0,"color":[1,0,0]}])"}, {"AddState", R"({"value":4})"}, {"RemoveState", "0"}}) {
        const DocumentMessageResult r = applyDocumentMessage(doc, name, value);
        ASSERT_EQ(r.outcome, Outcome::Changed) << name;
        doc = r.document;
    }
    Var states;
    ASSERT_TRUE(at(parse(doc), "/components/0/settings/states", states));
    EXPECT_EQ(text(states), R"([{"color":[0.5,0.5,0.5],"value":4}])");
}

// Whatever a script or a model sends, the answer is a result, never an
// exception or a document that is not an object.
TEST(BlockDocumentMessages, CutTextsNeverThrowAndNeverGiveBrokenDocuments) {
    const std::string doc = R"({"type":"Lamp","settings":{},"components":[{"name":"LampComponent","settings":{"states":[{"value":1}]}}],"legacySettings":{"GaugeMin":"1"}})";
    // The first value needs the delimiter j because its text contains )" after rgb(1,2,3, which
    // would end a plain raw string. The numbers 1e400 and 1e999 are too large for a double.
    const std::string values[] = {R"j([{"value":0,"color":"rgb(1,2,3)","label":{"x":[1]}}])j", R"({"index":0,"value":"0x1f"})",
                                  R"({"Min":1e400,"Max":-1e400})", R"(["#ffF","#12345678",[1,2],[1e999,0,0]])"};
    const char* names[] = {"States", "UpdateState", "Limits", "ScaleColors", "AddState", "DefaultColor", "updateConfig"};
    for (const std::string& value : values) {
        // Runs from the empty text up to and including the whole value, so the complete message is
        // tried as well.
        for (std::size_t cut = 0; cut <= value.size(); ++cut) {
            for (const char* name : names) {
                // Each cut value meets the whole document and one cut at the same length. The
                // values are shorter than the document, so the second is always incomplete JSON.
                for (const std::string& document : {doc, doc.substr(0, cut)}) {
                    DocumentMessageResult r;
                    ASSERT_NO_THROW(r = applyDocumentMessage(document, name, value.substr(0, cut)));
                    if (r.outcome == Outcome::Changed) {
                        ASSERT_NO_THROW(parse(r.document)) << r.document;
                        EXPECT_TRUE(isObject(parse(r.document)));
                    }
                }
            }
        }
    }
}

// The flag is written before the members already there; an empty object must gain no stray comma.
TEST(BlockDocumentMessages, SilentUpdateComesFirst) {
    EXPECT_EQ(vxdemo::withSilentUpdate(R"({"type":"Lamp"})"), R"({"silentUpdate":true,"type":"Lamp"})");
    EXPECT_EQ(vxdemo::withSilentUpdate("{}"), R"({"silentUpdate":true})");
}

// The match is by name alone. The empty name must be turned away too.
TEST(BlockDocumentMessages, OnlyDocumentNamesAreQueued) {
    for (const char* name : {"Limits", "ScaleColors", "States", "DefaultColor", "updateConfig", "ButtonText", "GaugeMax"})
        EXPECT_TRUE(vxdemo::isDocumentMessage(name)) << name;
    for (const char* name : {"Value", "Configuration", "SelectedStateIndex", "useEnumDataType", "ForegroundColor", ""})
        EXPECT_FALSE(vxdemo::isDocumentMessage(name)) << name;
}
