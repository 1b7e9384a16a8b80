/*
 * Carries values both ways between scripts and the engine. An argument becomes a new engine array
 * owned by the returned pointer; a result is walked recursively into JSON, with toJsonValue
 * choosing the shape and element converting one item. Cells and struct fields lead back into
 * toJsonValue, so nesting in the result follows nesting in the array.
 */
#include "ScriptValues.hpp"

#include "JsonText.hpp"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <cstdint>

namespace vxdemo {

KxArrayPtr toEngineArray(const ScriptValue& value) {
    if (const double* d = std::get_if<double>(&value)) return KxArrayPtr(kxCreateDoubleScalar(*d));
    if (const std::string* s = std::get_if<std::string>(&value)) return KxArrayPtr(kxCreateString(s->c_str()));
    if (const bool* b = std::get_if<bool>(&value)) return KxArrayPtr(kxCreateLogicalScalar(*b));
    const auto& row = std::get<std::vector<double>>(value);
    // An empty row becomes 0-by-0 and the copy loop then runs zero times; three numbers become
    // 1-by-3.
    KxArrayPtr a(kxCreateDoubleMatrix(row.empty() ? 0 : 1, row.size(), kxREAL));
    double* pr = kxGetPr(a.get());
    for (std::size_t i = 0; i < row.size(); ++i) pr[i] = row[i];
    return a;
}

namespace {

using Poco::Dynamic::Var;

// Index i is linear, zero-based and must stay below the element count.
Var element(const kxArray* a, std::size_t i) {
    switch (kxGetClassID(a)) {
    case kxDOUBLE_CLASS:
        if (kxIsComplex(a)) {
            Poco::JSON::Object::Ptr c = new Poco::JSON::Object;
            c->set("re", jsonNumber(kxGetPr(a)[i]));
            c->set("im", jsonNumber(kxGetPi(a)[i]));
            return c;
        }
        return jsonNumber(kxGetPr(a)[i]);
    case kxSINGLE_CLASS:
        return jsonNumber(static_cast<const float*>(kxGetData(a))[i]);
    case kxINT32_CLASS:
        return static_cast<const std::int32_t*>(kxGetData(a))[i];
    case kxLOGICAL_CLASS:
        return static_cast<const bool*>(kxGetData(a))[i];
    case kxCELL_CLASS:
        return toJsonValue(kxGetCell(a, i));
    default:
        return std::string("<") + kxGetClassName(a) + ">";
    }
}

}  // namespace

Poco::Dynamic::Var toJsonValue(const kxArray* a) {
    if (!a) return Var();
    const kxClassID cls = kxGetClassID(a);
    if (cls == kxCHAR_CLASS) return kxGetUtf8String(a);
    if (cls == kxSTRUCT_CLASS) {
        const int nf = kxGetNumberOfFields(a);
        const std::size_t n = kxGetNumberOfElements(a);
        Poco::JSON::Array::Ptr list = new Poco::JSON::Array;
        for (std::size_t i = 0; i < n; ++i) {
            Poco::JSON::Object::Ptr o = new Poco::JSON::Object;
            for (int f = 0; f < nf; ++f) {
                const char* name = kxGetFieldNameByNumber(a, f);
                o->set(name, toJsonValue(kxGetField(a, i, name)));
            }
            // A lone struct leaves the loop as a bare object; an empty struct array never enters
            // it and gives an empty list.
            if (n == 1) return o;
            list->add(o);
        }
        return list;
    }
    if (cls != kxDOUBLE_CLASS && cls != kxSINGLE_CLASS && cls != kxINT32_CLASS && cls != kxLOGICAL_CLASS &&
        cls != kxCELL_CLASS) {
        return std::string("<") + kxGetClassName(a) + ">";
    }
    const std::size_t m = kxGetM(a), n = kxGetN(a);
    // Cells are left out here so that a 1-by-1 cell still becomes a one-item array.
    if (cls != kxCELL_CLASS && m == 1 && n == 1) return element(a, 0);
    Poco::JSON::Array::Ptr out = new Poco::JSON::Array;
    // Empty arrays also land here, so 0-by-0 gives an empty list.
    if (m <= 1 || n <= 1) {
        const std::size_t count = kxGetNumberOfElements(a);
        for (std::size_t i = 0; i < count; ++i) out->add(element(a, i));
        return out;
    }
    // A matrix: rows of a column-major array.
    for (std::size_t r = 0; r < m; ++r) {
        Poco::JSON::Array::Ptr row = new Poco::JSON::Array;
        // In a 2-by-3 matrix, r = 1 and c = 2 read index 1 + 2 * 2 = 5, the last element.
        for (std::size_t c = 0; c < n; ++c) row->add(element(a, r + c * m));
        out->add(row);
    }
    return out;
}

}  // namespace vxdemo
