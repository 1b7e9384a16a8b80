// Engine arrays: the values of the host's scripting engine.
//
// An engine array has a class (double, single, logical, char, cell, struct,
// ...), dimensions, and data. Arrays are created by the kxCreate* functions
// and owned by whoever created them until handed on (kxSetField and kxSetCell
// take ownership of the value they store). Release with kxDestroyArray, or hold
// in a KxArrayPtr. Arrays are not thread-safe; one thread uses an array at a time.
#pragma once

#include "host/ustring.hpp"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

struct kxArray;

enum kxClassID {
    kxUNKNOWN_CLASS = 0,
    kxCELL_CLASS,
    kxSTRUCT_CLASS,
    kxLOGICAL_CLASS,
    kxCHAR_CLASS,
    kxVOID_CLASS,
    kxDOUBLE_CLASS,
    kxSINGLE_CLASS,
    kxINT32_CLASS,
    kxFUNCTION_CLASS,
    kxOPAQUE_CLASS,
    kxOBJECT_CLASS
};

enum kxComplexity { kxREAL = 0, kxCOMPLEX = 1 };

/// Storage flags. An array with any of these set fails the plain-array test.
enum kxStorageFlags : unsigned {
    kxSTORAGE_PLAIN = 0,
    kxSTORAGE_SPARSE = 1u << 0,
    kxSTORAGE_SHARED = 1u << 1,
    kxSTORAGE_TEMPORARY = 1u << 2
};

// ---- creation (result owned by the caller) --------------------------------
// Data starts zeroed. Dimensions whose element count overflows throw
// fl::except::OutOfMemory (memory.hpp), as an exhausted heap does.
kxArray* kxCreateDoubleMatrix(std::size_t m, std::size_t n, kxComplexity complexity);
kxArray* kxCreateDoubleScalar(double value);
/// Classes double, single, int32, logical and char (complex only for double
/// and single); anything else gives null. Fewer than two dimensions are
/// padded (one dimension n gives n-by-1), trailing singletons past the second
/// are dropped.
kxArray* kxCreateNumericArray(std::size_t ndim, const std::size_t* dims, kxClassID classId,
                              kxComplexity complexity);
kxArray* kxCreateLogicalScalar(bool value);
kxArray* kxCreateLogicalMatrix(std::size_t m, std::size_t n);
/// A 1-by-n character array from UTF-8 text (invalid bytes become U+FFFD);
/// the empty text or null gives a 0-by-0 character array.
kxArray* kxCreateString(const char* utf8);
kxArray* kxCreateCellMatrix(std::size_t m, std::size_t n);
/// Empty and repeated field names are skipped.
kxArray* kxCreateStructMatrix(std::size_t m, std::size_t n, int nfields, const char** fieldNames);
/// A 1-by-1 array of a class that holds no data here (function handle,
/// opaque, object, void, unknown); other classes give null.
kxArray* kxCreateOpaqueArray(kxClassID classId);
/// A deep copy (cells and fields included, storage flags kept); null for null.
kxArray* kxDuplicateArray(const kxArray* a);
/// Destroys `a` and everything it holds; null is ignored.
void kxDestroyArray(kxArray* a);

namespace matrix {
/// A 1-by-len character array from UTF-16 units, kept as they are (NULs and
/// lone surrogates included); len 0 gives a 0-by-0 char array.
kxArray* create(const char16_t* text, std::size_t len);
/// A 1-by-n character array from UTF-8 text.
kxArray* create(const std::string& utf8);
}  // namespace matrix

// ---- queries (a null array answers 0, false, null or "unknown") -----------
kxClassID kxGetClassID(const kxArray* a);
/// The host's spelling of a class, as used in conversion errors:
/// "double", "single", "logical", "char", "cell", "struct", "function_handle",
/// "opaque", "object", "int32", "void", "unknown".
const char* kxGetClassName(const kxArray* a);
const char* kxClassIDName(kxClassID id);
std::size_t kxGetM(const kxArray* a);
std::size_t kxGetN(const kxArray* a);  // product of dimensions 2..n
std::size_t kxGetNumberOfDimensions(const kxArray* a);
const std::size_t* kxGetDimensions(const kxArray* a);
std::size_t kxGetNumberOfElements(const kxArray* a);
bool kxIsEmpty(const kxArray* a);
bool kxIsScalar(const kxArray* a);
bool kxIsDouble(const kxArray* a);
bool kxIsSingle(const kxArray* a);
bool kxIsComplex(const kxArray* a);
bool kxIsCell(const kxArray* a);
bool kxIsStruct(const kxArray* a);
bool kxIsChar(const kxArray* a);
bool kxIsLogical(const kxArray* a);
bool kxIsNumeric(const kxArray* a);
/// The engine's plain-array test: true when no storage flag is set.
bool kxIsPlainArray(const kxArray* a);
unsigned kxGetStorageFlags(const kxArray* a);
void kxSetStorageFlags(kxArray* a, unsigned flags);

// ---- data -----------------------------------------------------------------
/// Real part of a double array (column-major), null for other classes.
double* kxGetPr(const kxArray* a);
/// Imaginary part of a complex double array, null otherwise.
double* kxGetPi(const kxArray* a);
/// Raw data: float* for single, bool* (one byte each) for logical,
/// char16_t* for char, std::int32_t* for int32; null for cell/struct.
void* kxGetData(const kxArray* a);
/// First element as a double (numeric, logical or char arrays); 0 when empty
/// or not numeric.
double kxGetScalar(const kxArray* a);
/// UTF-16 text of a character array (empty for other classes).
ustring kxGetUString(const kxArray* a);
std::string kxGetUtf8String(const kxArray* a);

// ---- cells and structures -------------------------------------------------
/// Borrowed pointer to a cell, null when unset or out of range.
kxArray* kxGetCell(const kxArray* a, std::size_t index);
/// Stores `value` (ownership taken; the previous cell is destroyed). When `a`
/// is not a cell array or the index is out of range, `value` is destroyed and
/// nothing is written. Storing `a` in itself is refused (nothing happens).
void kxSetCell(kxArray* a, std::size_t index, kxArray* value);
int kxGetNumberOfFields(const kxArray* a);
const char* kxGetFieldNameByNumber(const kxArray* a, int n);
int kxGetFieldNumber(const kxArray* a, const char* name);
/// Borrowed pointer to a field value, null when the field is absent, unset
/// or the index is out of range.
kxArray* kxGetField(const kxArray* a, std::size_t index, const char* field);
/// Stores `value` (ownership taken; the previous value is destroyed). Ignored
/// (and `value` destroyed) when the field does not exist or the index is out
/// of range. Storing `a` in itself is refused (nothing happens).
void kxSetField(kxArray* a, std::size_t index, const char* field, kxArray* value);
/// Adds a field to a structure array, keeping every stored value; returns its
/// number, or -1 (not a structure, empty or existing name).
int kxAddField(kxArray* a, const char* name);

/// RAII owner for engine arrays.
struct KxArrayDeleter {
    void operator()(kxArray* a) const { kxDestroyArray(a); }
};
using KxArrayPtr = std::unique_ptr<kxArray, KxArrayDeleter>;
