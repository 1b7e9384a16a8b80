/*
 * Implements the host's array type: one kxArray struct that holds doubles, singles, int32s,
 * logicals, characters, cells or structures, with the class ID deciding which member is in use.
 * Creation goes through make, which sizes the storage from the dimensions. A cell or structure
 * array owns the arrays stored in it, so destroying the outer one destroys the whole tree, and the
 * getters hand out pointers that remain the array's property. The queries accept null and answer
 * as for an empty or unknown array.
 */
#include "host/kx_array.hpp"

#include "host/memory.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

// Just the storage of the current class is filled; the other containers stay empty. numel must
// equal the product of dims, because accessors rely on it for bounds.
struct kxArray {
    kxClassID classId = kxUNKNOWN_CLASS;
    std::vector<std::size_t> dims{0, 0};  // always at least two
    bool complex = false;
    unsigned flags = kxSTORAGE_PLAIN;
    std::size_t numel = 0;

    std::vector<double> re, im;         // double
    std::vector<float> sre, sim;        // single
    std::vector<std::int32_t> i32;      // int32
    std::unique_ptr<bool[]> logical;    // logical, numel entries
    std::vector<char16_t> chars;        // char
    std::vector<kxArray*> cells;        // cell: owned, numel entries
    std::vector<std::string> fieldNames;  // struct
    // The value of field f in element i sits at i * fieldNames.size() + f: with two fields, field
    // 0 of element 1 is entry 2.
    std::vector<kxArray*> fieldValues;  // struct: owned, numel * fields, element-major

    kxArray() = default;
    // Copying is forbidden because a member-wise copy would leave two arrays owning the same
    // children; kxDuplicateArray makes deep copies.
    kxArray(const kxArray&) = delete;
    kxArray& operator=(const kxArray&) = delete;
    ~kxArray() {
        for (kxArray* c : cells) kxDestroyArray(c);
        for (kxArray* v : fieldValues) kxDestroyArray(v);
    }
};

namespace {

bool isNumericClass(kxClassID id) {
    return id == kxDOUBLE_CLASS || id == kxSINGLE_CLASS || id == kxINT32_CLASS;
}

/// Product of the dimensions; a product that overflows is an allocation
/// that can never succeed.
std::size_t elementCount(const std::vector<std::size_t>& dims) {
    std::size_t n = 1;
    for (const std::size_t d : dims) {
        // Dividing the maximum first tests for overflow without causing it; the d != 0 test avoids
        // a division by zero.
        if (d != 0 && n > std::numeric_limits<std::size_t>::max() / d) throw fl::except::OutOfMemory();
        n *= d;
    }
    return n;
}

/// Engine convention: at least two dimensions, no trailing singletons past
/// the second.
std::vector<std::size_t> normalisedDims(std::size_t ndim, const std::size_t* dims) {
    std::vector<std::size_t> out;
    // A null dims counts as all zeros. The loops below then pad and trim: {5} becomes {5, 1}, {2,
    // 3, 1, 1} becomes {2, 3}, and no dimensions at all give {0, 1}.
    for (std::size_t i = 0; i < ndim; ++i) out.push_back(dims ? dims[i] : 0);
    while (out.size() < 2) out.push_back(out.empty() ? 0 : 1);
    while (out.size() > 2 && out.back() == 1) out.pop_back();
    return out;
}

kxArray* make(kxClassID id, std::vector<std::size_t> dims, bool complex) {
    // Held by unique_ptr until the end, so an overflowing size or a failed allocation frees the
    // half-built array.
    auto a = std::make_unique<kxArray>();
    a->classId = id;
    a->dims = std::move(dims);
    a->complex = complex;
    a->numel = elementCount(a->dims);
    const std::size_t n = a->numel;
    switch (id) {
    case kxDOUBLE_CLASS:
        a->re.assign(n, 0.0);
        if (complex) a->im.assign(n, 0.0);
        break;
    case kxSINGLE_CLASS:
        a->sre.assign(n, 0.0f);
        if (complex) a->sim.assign(n, 0.0f);
        break;
    case kxINT32_CLASS: a->i32.assign(n, 0); break;
    // At least one entry is allocated, so kxGetData returns a real pointer for an empty logical
    // array; the trailing () sets the entries to false.
    case kxLOGICAL_CLASS: a->logical.reset(new bool[n == 0 ? 1 : n]()); break;
    case kxCHAR_CLASS: a->chars.assign(n, u'\0'); break;
    case kxCELL_CLASS: a->cells.assign(n, nullptr); break;
    // Structures start without fields, and the opaque classes have no data to allocate.
    default: break;
    }
    return a.release();
}

kxArray* makeChars(const ustring& text) {
    // Empty text is 0x0, while other text is one row: "abc" gives 1x3. The length counts UTF-16
    // units, so a character outside the basic plane takes two.
    if (text.empty()) return make(kxCHAR_CLASS, {0, 0}, false);
    kxArray* a = make(kxCHAR_CLASS, {1, text.size()}, false);
    std::copy(text.begin(), text.end(), a->chars.begin());
    return a;
}

}  // namespace

// ---- creation ---------------------------------------------------------------

kxArray* kxCreateDoubleMatrix(std::size_t m, std::size_t n, kxComplexity complexity) {
    return make(kxDOUBLE_CLASS, {m, n}, complexity == kxCOMPLEX);
}

kxArray* kxCreateDoubleScalar(double value) {
    kxArray* a = make(kxDOUBLE_CLASS, {1, 1}, false);
    a->re[0] = value;
    return a;
}

kxArray* kxCreateNumericArray(std::size_t ndim, const std::size_t* dims, kxClassID classId,
                              kxComplexity complexity) {
    const bool complex = complexity == kxCOMPLEX;
    const bool allowed = isNumericClass(classId) || classId == kxLOGICAL_CLASS || classId == kxCHAR_CLASS;
    if (!allowed) return nullptr;
    // Only the two floating-point classes have storage for an imaginary part.
    if (complex && classId != kxDOUBLE_CLASS && classId != kxSINGLE_CLASS) return nullptr;
    return make(classId, normalisedDims(ndim, dims), complex);
}

kxArray* kxCreateLogicalScalar(bool value) {
    kxArray* a = make(kxLOGICAL_CLASS, {1, 1}, false);
    a->logical[0] = value;
    return a;
}

kxArray* kxCreateLogicalMatrix(std::size_t m, std::size_t n) { return make(kxLOGICAL_CLASS, {m, n}, false); }

kxArray* kxCreateString(const char* utf8) { return makeChars(utf8 ? fl::i18n::to_utf16(utf8) : ustring()); }

kxArray* kxCreateCellMatrix(std::size_t m, std::size_t n) { return make(kxCELL_CLASS, {m, n}, false); }

kxArray* kxCreateStructMatrix(std::size_t m, std::size_t n, int nfields, const char** fieldNames) {
    kxArray* a = make(kxSTRUCT_CLASS, {m, n}, false);
    KxArrayPtr guard(a);
    // Names that kxAddField rejects, such as empty or repeated ones, are skipped, so the result
    // can have fewer than nfields fields. The guard frees the array if an addition throws.
    for (int f = 0; f < nfields && fieldNames; ++f) kxAddField(a, fieldNames[f]);
    return guard.release();
}

kxArray* kxCreateOpaqueArray(kxClassID classId) {
    switch (classId) {
    case kxFUNCTION_CLASS:
    case kxOPAQUE_CLASS:
    case kxOBJECT_CLASS:
    case kxVOID_CLASS:
    // The array reports one element but has no payload: kxGetData returns null for it and
    // kxGetScalar 0.0.
    case kxUNKNOWN_CLASS: return make(classId, {1, 1}, false);
    default: return nullptr;
    }
}

kxArray* kxDuplicateArray(const kxArray* a) {
    if (!a) return nullptr;
    // Made as an unknown class so that make allocates no element storage; the containers are then
    // copied from the source.
    KxArrayPtr copy(make(kxUNKNOWN_CLASS, a->dims, a->complex));
    copy->classId = a->classId;
    copy->numel = a->numel;
    copy->flags = a->flags;
    copy->re = a->re;
    copy->im = a->im;
    copy->sre = a->sre;
    copy->sim = a->sim;
    copy->i32 = a->i32;
    if (a->logical) {
        const std::size_t n = a->numel == 0 ? 1 : a->numel;
        copy->logical.reset(new bool[n]());
        std::copy(a->logical.get(), a->logical.get() + n, copy->logical.get());
    }
    copy->chars = a->chars;
    copy->fieldNames = a->fieldNames;
    // Reserving first means push_back cannot fail after a child has been cloned, which would leak
    // that child.
    copy->cells.reserve(a->cells.size());
    for (const kxArray* c : a->cells) copy->cells.push_back(kxDuplicateArray(c));
    copy->fieldValues.reserve(a->fieldValues.size());
    for (const kxArray* v : a->fieldValues) copy->fieldValues.push_back(kxDuplicateArray(v));
    return copy.release();
}

void kxDestroyArray(kxArray* a) { delete a; }

namespace matrix {
kxArray* create(const char16_t* text, std::size_t len) {
    if (!text || len == 0) return makeChars(ustring());
    return makeChars(ustring(text, len));
}
kxArray* create(const std::string& utf8) { return makeChars(fl::i18n::to_utf16(utf8)); }
}  // namespace matrix

// ---- queries ----------------------------------------------------------------

kxClassID kxGetClassID(const kxArray* a) { return a ? a->classId : kxUNKNOWN_CLASS; }

const char* kxClassIDName(kxClassID id) {
    switch (id) {
    case kxCELL_CLASS: return "cell";
    case kxSTRUCT_CLASS: return "struct";
    case kxLOGICAL_CLASS: return "logical";
    case kxCHAR_CLASS: return "char";
    case kxVOID_CLASS: return "void";
    case kxDOUBLE_CLASS: return "double";
    case kxSINGLE_CLASS: return "single";
    case kxINT32_CLASS: return "int32";
    case kxFUNCTION_CLASS: return "function_handle";
    case kxOPAQUE_CLASS: return "opaque";
    case kxOBJECT_CLASS: return "object";
    case kxUNKNOWN_CLASS: break;
    }
    return "unknown";
}

const char* kxGetClassName(const kxArray* a) { return kxClassIDName(kxGetClassID(a)); }

std::size_t kxGetM(const kxArray* a) { return a ? a->dims[0] : 0; }

std::size_t kxGetN(const kxArray* a) {
    if (!a) return 0;
    std::size_t n = 1;
    // Dimensions past the first are folded together: a 2x3x4 array reports N = 12, so M * N equals
    // the element count.
    for (std::size_t i = 1; i < a->dims.size(); ++i) n *= a->dims[i];
    return n;
}

std::size_t kxGetNumberOfDimensions(const kxArray* a) { return a ? a->dims.size() : 0; }
const std::size_t* kxGetDimensions(const kxArray* a) { return a ? a->dims.data() : nullptr; }
std::size_t kxGetNumberOfElements(const kxArray* a) { return a ? a->numel : 0; }
bool kxIsEmpty(const kxArray* a) { return !a || a->numel == 0; }
bool kxIsScalar(const kxArray* a) { return a && a->numel == 1; }
bool kxIsDouble(const kxArray* a) { return a && a->classId == kxDOUBLE_CLASS; }
bool kxIsSingle(const kxArray* a) { return a && a->classId == kxSINGLE_CLASS; }
bool kxIsComplex(const kxArray* a) { return a && a->complex; }
bool kxIsCell(const kxArray* a) { return a && a->classId == kxCELL_CLASS; }
bool kxIsStruct(const kxArray* a) { return a && a->classId == kxSTRUCT_CLASS; }
bool kxIsChar(const kxArray* a) { return a && a->classId == kxCHAR_CLASS; }
bool kxIsLogical(const kxArray* a) { return a && a->classId == kxLOGICAL_CLASS; }
bool kxIsNumeric(const kxArray* a) { return a && isNumericClass(a->classId); }
bool kxIsPlainArray(const kxArray* a) { return a && a->flags == kxSTORAGE_PLAIN; }
unsigned kxGetStorageFlags(const kxArray* a) { return a ? a->flags : 0u; }
void kxSetStorageFlags(kxArray* a, unsigned flags) {
    if (a) a->flags = flags;
}

// ---- data -------------------------------------------------------------------

double* kxGetPr(const kxArray* a) {
    if (!a || a->classId != kxDOUBLE_CLASS) return nullptr;
    // The pointer is writable although a is const, and belongs to the array; it must not be freed
    // or used after kxDestroyArray.
    return const_cast<double*>(a->re.data());
}

double* kxGetPi(const kxArray* a) {
    if (!a || a->classId != kxDOUBLE_CLASS || !a->complex) return nullptr;
    return const_cast<double*>(a->im.data());
}

void* kxGetData(const kxArray* a) {
    if (!a) return nullptr;
    switch (a->classId) {
    case kxDOUBLE_CLASS: return const_cast<double*>(a->re.data());
    case kxSINGLE_CLASS: return const_cast<float*>(a->sre.data());
    case kxINT32_CLASS: return const_cast<std::int32_t*>(a->i32.data());
    case kxLOGICAL_CLASS: return a->logical.get();
    case kxCHAR_CLASS: return const_cast<char16_t*>(a->chars.data());
    default: return nullptr;
    }
}

// Reads just the first element, and the real part of a complex array. A char gives its UTF-16 code
// unit ("A" is 65); cells, structures and empty arrays give 0.0.
double kxGetScalar(const kxArray* a) {
    if (!a || a->numel == 0) return 0.0;
    switch (a->classId) {
    case kxDOUBLE_CLASS: return a->re[0];
    case kxSINGLE_CLASS: return a->sre[0];
    case kxINT32_CLASS: return a->i32[0];
    case kxLOGICAL_CLASS: return a->logical[0] ? 1.0 : 0.0;
    case kxCHAR_CLASS: return a->chars[0];
    default: return 0.0;
    }
}

ustring kxGetUString(const kxArray* a) {
    if (!kxIsChar(a)) return ustring();
    return ustring(a->chars.begin(), a->chars.end());
}

std::string kxGetUtf8String(const kxArray* a) { return fl::i18n::to_utf8(kxGetUString(a)); }

// ---- cells and structures ---------------------------------------------------

kxArray* kxGetCell(const kxArray* a, std::size_t index) {
    if (!kxIsCell(a) || index >= a->cells.size()) return nullptr;
    return a->cells[index];
}

// Takes ownership of value except when an array is stored in itself: a wrong class or index
// destroys it, so the caller must not use it afterwards. Null clears the slot.
void kxSetCell(kxArray* a, std::size_t index, kxArray* value) {
    if (value && value == a) return;  // storing an array in itself: refuse, keep it alive
    if (!kxIsCell(a) || index >= a->cells.size()) {
        kxDestroyArray(value);
        return;
    }
    kxArray*& slot = a->cells[index];
    // Without this test, storing the array already in the slot would destroy it and then keep the
    // dead pointer.
    if (slot == value) return;
    kxDestroyArray(slot);
    slot = value;
}

int kxGetNumberOfFields(const kxArray* a) {
    return kxIsStruct(a) ? static_cast<int>(a->fieldNames.size()) : 0;
}

const char* kxGetFieldNameByNumber(const kxArray* a, int n) {
    if (!kxIsStruct(a) || n < 0 || static_cast<std::size_t>(n) >= a->fieldNames.size()) return nullptr;
    return a->fieldNames[static_cast<std::size_t>(n)].c_str();
}

int kxGetFieldNumber(const kxArray* a, const char* name) {
    if (!kxIsStruct(a) || !name) return -1;
    for (std::size_t f = 0; f < a->fieldNames.size(); ++f) {
        if (a->fieldNames[f] == name) return static_cast<int>(f);
    }
    return -1;
}

kxArray* kxGetField(const kxArray* a, std::size_t index, const char* field) {
    const int f = kxGetFieldNumber(a, field);
    // A field number of -1 also covers a null array, a non-structure and a null name, so this one
    // test guards the access below.
    if (f < 0 || index >= a->numel) return nullptr;
    return a->fieldValues[index * a->fieldNames.size() + static_cast<std::size_t>(f)];
}

// Ownership works as in kxSetCell: a missing field or a bad index destroys value, and the field is
// not created.
void kxSetField(kxArray* a, std::size_t index, const char* field, kxArray* value) {
    if (value && value == a) return;  // storing an array in itself: refuse, keep it alive
    const int f = kxGetFieldNumber(a, field);
    if (f < 0 || index >= a->numel) {
        kxDestroyArray(value);
        return;
    }
    kxArray*& slot = a->fieldValues[index * a->fieldNames.size() + static_cast<std::size_t>(f)];
    if (slot == value) return;
    kxDestroyArray(slot);
    slot = value;
}

int kxAddField(kxArray* a, const char* name) {
    if (!kxIsStruct(a) || !name || !*name || kxGetFieldNumber(a, name) >= 0) return -1;
    const std::size_t oldCount = a->fieldNames.size();
    const std::size_t newCount = oldCount + 1;
    // The new table is filled aside and swapped in last, after the calls that can throw, so a
    // failure leaves the array as it was.
    std::vector<kxArray*> values(a->numel * newCount, nullptr);
    for (std::size_t i = 0; i < a->numel; ++i) {
        // Each element's row grows by one null slot: two elements with one field, [x0, x1], become
        // [x0, null, x1, null]. The pointers are carried over, not cloned, so each child still has
        // one owner after the swap.
        for (std::size_t f = 0; f < oldCount; ++f) values[i * newCount + f] = a->fieldValues[i * oldCount + f];
    }
    a->fieldNames.emplace_back(name);
    a->fieldValues.swap(values);
    return static_cast<int>(oldCount);
}
