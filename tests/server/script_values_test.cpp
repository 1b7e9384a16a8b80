// Script values to engine arrays and engine arrays to JSON.
#include "JsonText.hpp"
#include "ScriptValues.hpp"

#include <gtest/gtest.h>

namespace {

using vxdemo::toEngineArray;
using vxdemo::toJson;
using vxdemo::toJsonValue;

// Each kind of script value must give its own class of engine array: a number a double scalar, a
// text a char array, a logical a logical array and a list of numbers a row.
TEST(ScriptValues, ArgumentsBecomeTheEngineArraysTheObjectSystemConverts) {
    KxArrayPtr number = toEngineArray(3.5);
    EXPECT_TRUE(kxIsDouble(number.get()) && kxIsScalar(number.get()));
    EXPECT_EQ(kxGetScalar(number.get()), 3.5);
    // The literal is split before the last letter because a hex escape takes every hex digit that
    // follows; joined, the `e` would become part of `\x9f`.
    KxArrayPtr text = toEngineArray(std::string("Gr\xc3\xbc\xc3\x9f" "e"));
    EXPECT_TRUE(kxIsChar(text.get()));
    EXPECT_EQ(kxGetUtf8String(text.get()), "Gr\xc3\xbc\xc3\x9f" "e");
    KxArrayPtr flag = toEngineArray(true);
    EXPECT_TRUE(kxIsLogical(flag.get()));
    KxArrayPtr row = toEngineArray(std::vector<double>{0, 10, 100});
    // Three numbers give 1 by 3, not 3 by 1.
    EXPECT_EQ(kxGetM(row.get()), 1u);
    EXPECT_EQ(kxGetN(row.get()), 3u);
    EXPECT_EQ(kxGetPr(row.get())[2], 100);
}

TEST(ScriptValues, EngineArraysReadAsJson) {
    EXPECT_EQ(toJson(toJsonValue(nullptr)), "null");
    KxArrayPtr text(kxCreateString("a\"b"));
    EXPECT_EQ(toJson(toJsonValue(text.get())), "\"a\\\"b\"");
    KxArrayPtr scalar(kxCreateDoubleScalar(0.1));
    // The number is written in its short form, not as the longer expansion of the nearest double.
    EXPECT_EQ(toJson(toJsonValue(scalar.get())), "0.1");
    KxArrayPtr nan(kxCreateDoubleScalar(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_EQ(toJson(toJsonValue(nan.get())), "null");  // JSON has no NaN
    KxArrayPtr matrix(kxCreateDoubleMatrix(2, 3, kxREAL));
    for (int i = 0; i < 6; ++i) kxGetPr(matrix.get())[i] = i;  // column-major
    // Element (row, column) lies at row + 2 * column, so row 0 collects 0, 2, 4 and row 1 collects
    // 1, 3, 5. The JSON nests by row although the storage runs by column.
    EXPECT_EQ(toJson(toJsonValue(matrix.get())), "[[0,2,4],[1,3,5]]");
    KxArrayPtr empty(kxCreateDoubleMatrix(0, 0, kxREAL));
    EXPECT_EQ(toJson(toJsonValue(empty.get())), "[]");
    KxArrayPtr cell(kxCreateCellMatrix(1, 2));
    kxSetCell(cell.get(), 0, kxCreateString("Off"));
    kxSetCell(cell.get(), 1, kxCreateLogicalScalar(true));
    // A 1 by 2 cell reads as a flat list, and each element is converted by its own kind.
    EXPECT_EQ(toJson(toJsonValue(cell.get())), "[\"Off\",true]");
    const char* fields[] = {"min", "max"};
    KxArrayPtr st(kxCreateStructMatrix(1, 1, 2, fields));
    kxSetField(st.get(), 0, "min", kxCreateDoubleScalar(0));
    kxSetField(st.get(), 0, "max", kxCreateDoubleScalar(5));
    // A 1 by 1 struct reads as a plain object, not as a list of one. Its keys come out sorted, so
    // "max" precedes "min" although the fields were declared the other way round.
    EXPECT_EQ(toJson(toJsonValue(st.get())), "{\"max\":5,\"min\":0}");
    KxArrayPtr handle(kxCreateOpaqueArray(kxFUNCTION_CLASS));
    // A class with no JSON form becomes a text naming the class in angle brackets instead of
    // raising an error.
    EXPECT_EQ(toJson(toJsonValue(handle.get())), "\"<function_handle>\"");
}

}  // namespace
