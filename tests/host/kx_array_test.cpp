/*
 * Tests the kx array functions: creation, typed column-major data, texts, cells, structs, deep
 * copies, storage flags and null arguments. Arrays come from the create functions and are owned by
 * a KxArrayPtr, while the getters lend pointers that are valid only as long as the array lives. A
 * value passed to a cell or field setter changes owner: the container keeps it, or it is destroyed
 * when the index, field or container does not fit. The tests are independent and share no arrays.
 */
#include "host/kx_array.hpp"
#include "host/memory.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

TEST(KxArray, CreationGivesClassShapeAndZeroedData) {
    // Here n is the product of all dimensions after the first, as kxGetN reports it: 2 by 3 by 4
    // gives m = 2, n = 3 * 4 = 12 and numel = 24.
    struct Case {
        const char* label;
        KxArrayPtr array;
        kxClassID cls;
        std::size_t m, n, numel;
    };
    const std::size_t dims3[] = {2, 3, 4};
    const std::size_t dimsTrailing[] = {2, 3, 1, 1};
    const std::size_t dims1[] = {5};
    // The 3-d case has to stay at index 3, because the check after the loop reads cases[3]. An
    // empty and a null C string both give a 0 by 0 char array, and an opaque array counts as a
    // single element.
    Case cases[] = {
        {"scalar", KxArrayPtr(kxCreateDoubleScalar(7.5)), kxDOUBLE_CLASS, 1, 1, 1},
        {"row", KxArrayPtr(kxCreateDoubleMatrix(1, 3, kxREAL)), kxDOUBLE_CLASS, 1, 3, 3},
        {"empty", KxArrayPtr(kxCreateDoubleMatrix(0, 0, kxREAL)), kxDOUBLE_CLASS, 0, 0, 0},
        {"3-d", KxArrayPtr(kxCreateNumericArray(3, dims3, kxDOUBLE_CLASS, kxREAL)), kxDOUBLE_CLASS, 2, 12, 24},
        {"trailing ones dropped", KxArrayPtr(kxCreateNumericArray(4, dimsTrailing, kxSINGLE_CLASS, kxREAL)),
         kxSINGLE_CLASS, 2, 3, 6},
        {"one dimension is a column", KxArrayPtr(kxCreateNumericArray(1, dims1, kxINT32_CLASS, kxREAL)),
         kxINT32_CLASS, 5, 1, 5},
        {"logical scalar", KxArrayPtr(kxCreateLogicalScalar(true)), kxLOGICAL_CLASS, 1, 1, 1},
        {"logical matrix", KxArrayPtr(kxCreateLogicalMatrix(2, 2)), kxLOGICAL_CLASS, 2, 2, 4},
        {"string", KxArrayPtr(kxCreateString("abc")), kxCHAR_CLASS, 1, 3, 3},
        {"empty string", KxArrayPtr(kxCreateString("")), kxCHAR_CLASS, 0, 0, 0},
        {"null string", KxArrayPtr(kxCreateString(nullptr)), kxCHAR_CLASS, 0, 0, 0},
        {"cell", KxArrayPtr(kxCreateCellMatrix(1, 4)), kxCELL_CLASS, 1, 4, 4},
        {"struct", KxArrayPtr(kxCreateStructMatrix(2, 1, 0, nullptr)), kxSTRUCT_CLASS, 2, 1, 2},
        {"function handle", KxArrayPtr(kxCreateOpaqueArray(kxFUNCTION_CLASS)), kxFUNCTION_CLASS, 1, 1, 1},
        {"opaque", KxArrayPtr(kxCreateOpaqueArray(kxOPAQUE_CLASS)), kxOPAQUE_CLASS, 1, 1, 1},
        {"object", KxArrayPtr(kxCreateOpaqueArray(kxOBJECT_CLASS)), kxOBJECT_CLASS, 1, 1, 1},
    };
    for (Case& c : cases) {
        // Adds the label to every failure in this pass, as the checks below do not name their
        // case.
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(c.array);
        const kxArray* a = c.array.get();
        EXPECT_EQ(kxGetClassID(a), c.cls);
        EXPECT_EQ(kxGetM(a), c.m);
        EXPECT_EQ(kxGetN(a), c.n);
        EXPECT_EQ(kxGetNumberOfElements(a), c.numel);
        // Emptiness depends on the element count alone: the 2 by 1 struct has no fields and still
        // is not empty.
        EXPECT_EQ(kxIsEmpty(a), c.numel == 0);
        // Being scalar has nothing to do with the class, so a function handle is scalar as well.
        EXPECT_EQ(kxIsScalar(a), c.numel == 1);
        EXPECT_FALSE(kxIsComplex(a));
        EXPECT_TRUE(kxIsPlainArray(a));
        EXPECT_GE(kxGetNumberOfDimensions(a), 2u);
        EXPECT_EQ(kxIsDouble(a), c.cls == kxDOUBLE_CLASS);
        EXPECT_EQ(kxIsChar(a), c.cls == kxCHAR_CLASS);
        EXPECT_EQ(kxIsCell(a), c.cls == kxCELL_CLASS);
        EXPECT_EQ(kxIsStruct(a), c.cls == kxSTRUCT_CLASS);
        // Logical and char arrays do not count as numeric, although they hold element data.
        EXPECT_EQ(kxIsNumeric(a), c.cls == kxDOUBLE_CLASS || c.cls == kxSINGLE_CLASS || c.cls == kxINT32_CLASS);
        // The count test leaves out the scalar, which is created with 7.5 and not with zero.
        if (c.cls == kxDOUBLE_CLASS && c.numel > 1) {
            for (std::size_t i = 0; i < c.numel; ++i) EXPECT_EQ(kxGetPr(a)[i], 0.0);
        }
    }
    const std::size_t three[] = {2, 3, 4};
    // kxGetN folds the last two dimensions into 12, so only the dimension list shows that the
    // third one is 4.
    EXPECT_EQ(kxGetDimensions(cases[3].array.get())[2], three[2]);
}

TEST(KxArray, ClassNamesAreTheHostSpelling) {
    const std::pair<kxClassID, const char*> names[] = {
        {kxDOUBLE_CLASS, "double"}, {kxSINGLE_CLASS, "single"},   {kxLOGICAL_CLASS, "logical"},
        {kxCHAR_CLASS, "char"},     {kxCELL_CLASS, "cell"},       {kxSTRUCT_CLASS, "struct"},
        {kxINT32_CLASS, "int32"},   {kxFUNCTION_CLASS, "function_handle"}, {kxOPAQUE_CLASS, "opaque"},
        {kxOBJECT_CLASS, "object"}, {kxVOID_CLASS, "void"},       {kxUNKNOWN_CLASS, "unknown"}};
    // EXPECT_STREQ compares the characters; EXPECT_EQ would compare the addresses of two C
    // strings.
    for (const auto& n : names) EXPECT_STREQ(kxClassIDName(n.first), n.second);
    const KxArrayPtr cell(kxCreateCellMatrix(1, 1));
    EXPECT_STREQ(kxGetClassName(cell.get()), "cell");
    // A null array has the same name as kxUNKNOWN_CLASS, so the name can be printed without a null
    // check.
    EXPECT_STREQ(kxGetClassName(nullptr), "unknown");
}

TEST(KxArray, DataIsColumnMajorAndTyped) {
    const KxArrayPtr m(kxCreateDoubleMatrix(2, 3, kxREAL));
    double* pr = kxGetPr(m.get());
    // For example, pr[3] = 4 is row 1, column 1, since 1 + 2 * 1 = 3.
    for (int i = 0; i < 6; ++i) pr[i] = i + 1;  // element (row r, column c) is at r + 2c
    EXPECT_EQ(kxGetScalar(m.get()), 1.0);
    // Both getters lend the same storage for a double array, so a write through one is seen
    // through the other.
    EXPECT_EQ(kxGetData(m.get()), static_cast<void*>(pr));
    EXPECT_EQ(kxGetPi(m.get()), nullptr);

    const KxArrayPtr z(kxCreateDoubleMatrix(1, 2, kxCOMPLEX));
    ASSERT_TRUE(kxIsComplex(z.get()));
    ASSERT_NE(kxGetPi(z.get()), nullptr);
    // Real and imaginary parts lie in separate buffers, each with its own index, not in
    // interleaved pairs. kxGetScalar reads the real part only.
    kxGetPi(z.get())[1] = -4;
    kxGetPr(z.get())[0] = 3;
    EXPECT_EQ(kxGetScalar(z.get()), 3.0);
    EXPECT_EQ(kxGetPi(z.get())[1], -4.0);

    const std::size_t d[] = {1, 2};
    const KxArrayPtr s(kxCreateNumericArray(2, d, kxSINGLE_CLASS, kxREAL));
    // Null here protects against reading floats as doubles; other classes go through kxGetData and
    // a cast to the element type, as on the next line.
    EXPECT_EQ(kxGetPr(s.get()), nullptr);  // not double
    static_cast<float*>(kxGetData(s.get()))[0] = 2.5f;
    // The first element is converted from its own type to double; 2.5 and -9 are exact in both
    // types, so plain equality is right.
    EXPECT_EQ(kxGetScalar(s.get()), 2.5);

    const KxArrayPtr i32(kxCreateNumericArray(2, d, kxINT32_CLASS, kxREAL));
    static_cast<std::int32_t*>(kxGetData(i32.get()))[0] = -9;
    EXPECT_EQ(kxGetScalar(i32.get()), -9.0);

    const KxArrayPtr b(kxCreateLogicalScalar(true));
    EXPECT_EQ(kxGetScalar(b.get()), 1.0);
    EXPECT_TRUE(static_cast<bool*>(kxGetData(b.get()))[0]);

    const KxArrayPtr cell(kxCreateCellMatrix(1, 1));
    // A cell holds arrays and has no raw data to lend. Its scalar value is 0.0, so that result
    // alone cannot be told from a stored zero.
    EXPECT_EQ(kxGetData(cell.get()), nullptr);
    EXPECT_EQ(kxGetScalar(cell.get()), 0.0);
    EXPECT_EQ(kxGetScalar(nullptr), 0.0);
}

TEST(KxArray, UnsupportedCreationsGiveNull) {
    // The dimensions are valid, so null can only come from the class or from the complex flag.
    // Complex data is refused for int32 but works for double above.
    const std::size_t d[] = {1, 1};
    EXPECT_EQ(kxCreateNumericArray(2, d, kxCELL_CLASS, kxREAL), nullptr);
    EXPECT_EQ(kxCreateNumericArray(2, d, kxSTRUCT_CLASS, kxREAL), nullptr);
    EXPECT_EQ(kxCreateNumericArray(2, d, kxINT32_CLASS, kxCOMPLEX), nullptr);
    EXPECT_EQ(kxCreateOpaqueArray(kxDOUBLE_CLASS), nullptr);
}

TEST(KxArray, DimensionsThatOverflowThrowOutOfMemory) {
    // Three times this value wraps around in size_t. Without a check the wrapped product would
    // lead to a buffer far smaller than the dimensions say.
    const std::size_t big = std::numeric_limits<std::size_t>::max() / 2;
    EXPECT_THROW(kxCreateDoubleMatrix(big, 3, kxREAL), fl::except::OutOfMemory);
    // The first product, big * 2, still fits; only the next factor overflows, so checking the
    // first multiplication alone is not enough. Overflow throws, whereas an unsupported class
    // gives null, and callers have to handle both.
    const std::size_t d[] = {big, 2, 2};
    EXPECT_THROW(kxCreateNumericArray(3, d, kxINT32_CLASS, kxREAL), fl::except::OutOfMemory);
    EXPECT_THROW(kxCreateCellMatrix(big, big), fl::except::OutOfMemory);
}

TEST(KxArray, TextsInUtf8AndUtf16) {
    const KxArrayPtr fromUtf8(kxCreateString("\xC3\xA9t\xF0\x9F\x98\x80"));
    // The two accented bytes make one unit, "t" makes one and the four-byte emoji a surrogate
    // pair: 1 + 1 + 2 = 4.
    EXPECT_EQ(kxGetN(fromUtf8.get()), 4u);  // UTF-16 units
    EXPECT_EQ(kxGetUString(fromUtf8.get()), u"\u00E9t\U0001F600");
    EXPECT_EQ(kxGetUtf8String(fromUtf8.get()), "\xC3\xA9t\xF0\x9F\x98\x80");

    const KxArrayPtr invalid(matrix::create(std::string("a\xFF")));
    EXPECT_EQ(kxGetUString(invalid.get()), (ustring{u'a', char16_t(0xFFFD)}));

    const char16_t units[] = {u'h', u'i', 0, u'x'};
    const KxArrayPtr withNul(matrix::create(units, 4));
    // The explicit length keeps the unit after the NUL; stopping at the terminator would give 2.
    EXPECT_EQ(kxGetN(withNul.get()), 4u);
    // Length 0 gives no rows either, the same shape as an empty C string, and the class is still
    // char.
    const KxArrayPtr empty(matrix::create(units, 0));
    EXPECT_EQ(kxGetM(empty.get()), 0u);
    EXPECT_TRUE(kxIsChar(empty.get()));
    const KxArrayPtr lone(matrix::create(ustring(1, char16_t(0xDC00)).c_str(), 1));
    EXPECT_EQ(kxGetUtf8String(lone.get()), "\xEF\xBF\xBD");

    // An array that is not char gives an empty text and no error, so callers must check the class
    // to tell it from an empty string.
    const KxArrayPtr number(kxCreateDoubleScalar(1));
    EXPECT_EQ(kxGetUString(number.get()), u"");
}

TEST(KxArray, CellsOwnWhatTheyHoldAndIgnoreBadIndices) {
    KxArrayPtr cell(kxCreateCellMatrix(1, 2));
    // A new cell starts with null in every slot, so readers have to expect null.
    EXPECT_EQ(kxGetCell(cell.get(), 0), nullptr);
    kxSetCell(cell.get(), 0, kxCreateDoubleScalar(1));
    kxSetCell(cell.get(), 0, kxCreateDoubleScalar(2));  // the first value is destroyed
    EXPECT_EQ(kxGetScalar(kxGetCell(cell.get(), 0)), 2.0);
    kxArray* same = kxGetCell(cell.get(), 0);
    // Destroying the old value before storing the new one would leave a dangling pointer here,
    // because both are the same array.
    kxSetCell(cell.get(), 0, same);  // storing the held value again keeps it
    EXPECT_EQ(kxGetScalar(kxGetCell(cell.get(), 0)), 2.0);
    kxSetCell(cell.get(), 2, kxCreateDoubleScalar(3));  // out of range: value destroyed, nothing written
    // With the largest index, a bounds check that adds one would wrap to zero and pass.
    kxSetCell(cell.get(), std::numeric_limits<std::size_t>::max(), kxCreateString("x"));
    EXPECT_EQ(kxGetCell(cell.get(), 2), nullptr);
    EXPECT_EQ(kxGetCell(cell.get(), std::numeric_limits<std::size_t>::max()), nullptr);
    // This refusal must not destroy the value as the ones above do, since the value is the
    // container itself and is used again on the next line.
    kxSetCell(cell.get(), 1, cell.get());  // an array inside itself is refused
    EXPECT_EQ(kxGetCell(cell.get(), 1), nullptr);
    kxSetCell(cell.get(), 1, nullptr);

    KxArrayPtr notCell(kxCreateDoubleScalar(0));
    kxSetCell(notCell.get(), 0, kxCreateDoubleScalar(1));  // destroyed, not stored
    EXPECT_EQ(kxGetCell(notCell.get(), 0), nullptr);
    // Nothing else holds the new scalar, so the setter has to dispose of it even when there is no
    // container.
    kxSetCell(nullptr, 0, kxCreateDoubleScalar(1));
}

TEST(KxArray, StructFieldsOwnTheirValues) {
    const char* names[] = {"Min", "Max", "Min", "", "Color"};  // duplicates and empty names are skipped
    // The five names leave three fields, Min, Max and Color, numbered 0, 1 and 2 without gaps.
    KxArrayPtr s(kxCreateStructMatrix(1, 2, 5, names));
    ASSERT_EQ(kxGetNumberOfFields(s.get()), 3);
    EXPECT_STREQ(kxGetFieldNameByNumber(s.get(), 0), "Min");
    EXPECT_STREQ(kxGetFieldNameByNumber(s.get(), 2), "Color");
    EXPECT_EQ(kxGetFieldNameByNumber(s.get(), 3), nullptr);
    EXPECT_EQ(kxGetFieldNameByNumber(s.get(), -1), nullptr);
    EXPECT_EQ(kxGetFieldNumber(s.get(), "Max"), 1);
    // Field names are matched with case.
    EXPECT_EQ(kxGetFieldNumber(s.get(), "max"), -1);

    kxSetField(s.get(), 0, "Min", kxCreateDoubleScalar(10));
    kxSetField(s.get(), 1, "Min", kxCreateDoubleScalar(20));
    kxSetField(s.get(), 1, "Min", kxCreateDoubleScalar(21));  // replaced value destroyed
    kxSetField(s.get(), 2, "Min", kxCreateDoubleScalar(99));  // index out of range
    kxSetField(s.get(), 0, "Nope", kxCreateDoubleScalar(99));  // no such field
    kxSetField(s.get(), 0, nullptr, kxCreateDoubleScalar(99));
    EXPECT_EQ(kxGetScalar(kxGetField(s.get(), 0, "Min")), 10.0);
    EXPECT_EQ(kxGetScalar(kxGetField(s.get(), 1, "Min")), 21.0);
    // Null stands for an unset field, a missing field and a bad index alike; kxGetFieldNumber
    // tells a missing one from the rest.
    EXPECT_EQ(kxGetField(s.get(), 0, "Max"), nullptr);  // unset
    EXPECT_EQ(kxGetField(s.get(), 2, "Min"), nullptr);
    EXPECT_EQ(kxGetField(s.get(), 0, "Nope"), nullptr);

    // A new field keeps every stored value in place.
    EXPECT_EQ(kxAddField(s.get(), "Extra"), 3);
    // A name that exists already is refused with -1, the same answer as for an array that is no
    // struct.
    EXPECT_EQ(kxAddField(s.get(), "Extra"), -1);
    kxSetField(s.get(), 1, "Extra", kxCreateString("e"));
    EXPECT_EQ(kxGetScalar(kxGetField(s.get(), 0, "Min")), 10.0);
    EXPECT_EQ(kxGetScalar(kxGetField(s.get(), 1, "Min")), 21.0);
    EXPECT_EQ(kxGetUtf8String(kxGetField(s.get(), 1, "Extra")), "e");

    const KxArrayPtr number(kxCreateDoubleScalar(1));
    EXPECT_EQ(kxAddField(number.get(), "x"), -1);
    EXPECT_EQ(kxGetField(number.get(), 0, "x"), nullptr);
    EXPECT_EQ(kxGetNumberOfFields(number.get()), 0);
}

TEST(KxArray, DuplicateIsDeepAndIndependent) {
    const char* names[] = {"a"};
    KxArrayPtr s(kxCreateStructMatrix(1, 1, 1, names));
    KxArrayPtr cell(kxCreateCellMatrix(1, 1));
    kxSetCell(cell.get(), 0, kxCreateString("inner"));
    // release() gives the cell to the struct; with get() both owners would destroy it.
    kxSetField(s.get(), 0, "a", cell.release());
    // Set before the copy, to show that the flags are duplicated along with the data.
    kxSetStorageFlags(s.get(), kxSTORAGE_SHARED);

    KxArrayPtr copy(kxDuplicateArray(s.get()));
    ASSERT_TRUE(copy);
    EXPECT_EQ(kxGetStorageFlags(copy.get()), unsigned(kxSTORAGE_SHARED));
    kxArray* copiedCell = kxGetField(copy.get(), 0, "a");
    ASSERT_NE(copiedCell, kxGetField(s.get(), 0, "a"));
    // Changes the inner cell of the original only. A copy that shared this cell would now read
    // "changed".
    kxSetCell(kxGetField(s.get(), 0, "a"), 0, kxCreateString("changed"));
    EXPECT_EQ(kxGetUtf8String(kxGetCell(copiedCell, 0)), "inner");
    // With the original destroyed, the copy must still be readable, which proves that it owns all
    // levels of its contents.
    s.reset();
    EXPECT_EQ(kxGetUtf8String(kxGetCell(copiedCell, 0)), "inner");

    const KxArrayPtr z(kxCreateDoubleMatrix(1, 1, kxCOMPLEX));
    // The imaginary buffer is separate storage and needs its own copy.
    kxGetPi(z.get())[0] = 5;
    const KxArrayPtr zc(kxDuplicateArray(z.get()));
    EXPECT_EQ(kxGetPi(zc.get())[0], 5.0);
    const KxArrayPtr b(kxCreateLogicalMatrix(1, 3));
    static_cast<bool*>(kxGetData(b.get()))[2] = true;
    const KxArrayPtr bc(kxDuplicateArray(b.get()));
    EXPECT_TRUE(static_cast<bool*>(kxGetData(bc.get()))[2]);
    EXPECT_EQ(kxDuplicateArray(nullptr), nullptr);
}

TEST(KxArray, PlainArrayTestFollowsTheStorageFlags) {
    KxArrayPtr a(kxCreateDoubleScalar(1));
    const unsigned flags[] = {kxSTORAGE_SPARSE, kxSTORAGE_SHARED, kxSTORAGE_TEMPORARY,
                              kxSTORAGE_SPARSE | kxSTORAGE_TEMPORARY};
    // Each pass sets the flags anew and expects exactly that value back, so the setter replaces
    // the old flags and does not add to them. One flag is enough to make the array not plain.
    for (const unsigned f : flags) {
        kxSetStorageFlags(a.get(), f);
        EXPECT_FALSE(kxIsPlainArray(a.get())) << f;
        EXPECT_EQ(kxGetStorageFlags(a.get()), f);
    }
    kxSetStorageFlags(a.get(), kxSTORAGE_PLAIN);
    EXPECT_TRUE(kxIsPlainArray(a.get()));
    EXPECT_FALSE(kxIsPlainArray(nullptr));
}

// A null array answers like an array with no elements: empty, not scalar, of unknown class, with
// null for each pointer asked for. Destroying null does nothing.
TEST(KxArray, NullArraysAnswerEveryQuery) {
    EXPECT_EQ(kxGetClassID(nullptr), kxUNKNOWN_CLASS);
    EXPECT_EQ(kxGetNumberOfElements(nullptr), 0u);
    EXPECT_TRUE(kxIsEmpty(nullptr));
    EXPECT_FALSE(kxIsScalar(nullptr));
    EXPECT_EQ(kxGetPr(nullptr), nullptr);
    EXPECT_EQ(kxGetDimensions(nullptr), nullptr);
    EXPECT_EQ(kxGetField(nullptr, 0, "a"), nullptr);
    kxDestroyArray(nullptr);
    KxArrayPtr empty;
    EXPECT_FALSE(empty);
}

}  // namespace
