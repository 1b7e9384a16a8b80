/*
 * Turns a stream of fuzz bytes into one engine array, possibly with others nested inside it.
 * buildArray draws a kind and a shape, then fills the array itself or hands over to a helper for a
 * near-valid form; containers call buildArray again one level deeper. Each new array is held by a
 * KxArrayPtr until release() passes it to its container. The order of the draws gives the input
 * its meaning, so an added or moved draw changes what existing inputs build.
 */
#include "ArrayBuilder.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace vxfuzz {

namespace {

// At this depth buildArray draws from kinds 0 to 7 alone, none of which nests, and so the
// recursion ends.
constexpr int kMaxDepth = 3;

// Draws all the real parts first, then the imaginary ones; a part whose pointer is null draws
// nothing.
void fillDoubles(FuzzInput& in, kxArray* a) {
    const std::size_t n = kxGetNumberOfElements(a);
    if (double* pr = kxGetPr(a))
        for (std::size_t i = 0; i < n; ++i) pr[i] = in.number();
    if (double* pi = kxGetPi(a))
        for (std::size_t i = 0; i < n; ++i) pi[i] = in.number();
}

KxArrayPtr doubleMatrix(FuzzInput& in, std::size_t m, std::size_t n, bool complex = false) {
    KxArrayPtr a(kxCreateDoubleMatrix(m, n, complex ? kxCOMPLEX : kxREAL));
    fillDoubles(in, a.get());
    return a;
}

/// A component from 0 to 1 most of the time.
double component(FuzzInput& in) {
    // Bytes 0 to 199 map evenly onto 0 to 1 (199 gives exactly 1); the other 56 values draw an
    // unrestricted number.
    const std::uint8_t b = in.byte();
    return b < 200 ? b / 199.0 : in.number();
}

// Makes a row or column struct of 0 to 3 bands. For one byte value in eight a field name is
// replaced, by a wrong case or an unknown name, to reach the handling of missing fields.
KxArrayPtr bands(FuzzInput& in, int depth) {
    const std::size_t count = in.byte() % 4;
    const bool column = in.flag();
    std::vector<std::string> names = {"Min", "Max", "Color"};
    if ((in.byte() & 7) == 0) names[in.pick(3)] = in.flag() ? "min" : "Extra";
    // These pointers refer into `names`, which must not change from here on.
    const char* fields[] = {names[0].c_str(), names[1].c_str(), names[2].c_str()};
    KxArrayPtr s(kxCreateStructMatrix(column ? count : 1, column ? 1 : count, 3, fields));
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t shape = in.byte();
        // The usual shape: Max is Min plus 0 to 255 for three byte values in four (10 and 50 give
        // 60), else an unrelated number that may lie below Min. The other shape leaves fields
        // unset or puts arbitrary arrays in them.
        if (shape < 200) {
            const double lo = in.number();
            kxSetField(s.get(), i, fields[0], kxCreateDoubleScalar(lo));
            kxSetField(s.get(), i, fields[1], kxCreateDoubleScalar((in.byte() & 3) ? lo + in.byte() : in.number()));
            KxArrayPtr color(kxCreateDoubleMatrix(1, 3, kxREAL));
            for (int c = 0; c < 3; ++c) kxGetPr(color.get())[c] = component(in);
            kxSetField(s.get(), i, fields[2], color.release());
        } else {
            for (const char* f : fields)
                if (in.flag()) kxSetField(s.get(), i, f, buildArray(in, depth + 1).release());
        }
    }
    return s;
}

// Makes a cell that is usually 1 by 2: a column of 0 to 4 state values, then a matrix with one row
// of three colour values per state.
KxArrayPtr states(FuzzInput& in, int depth) {
    const std::size_t count = in.byte() % 5;
    KxArrayPtr cell(kxCreateCellMatrix(1, in.byte() % 4 == 0 ? 1 + in.byte() % 3 : 2));
    if (in.byte() < 200) {
        kxSetCell(cell.get(), 0, doubleMatrix(in, count, 1).release());
        // Byte values from 220 up draw the size anew from 0 to 4, so that row counts that differ
        // from the number of states, and widths other than 3, occur as well.
        const std::size_t rows = in.byte() < 220 ? count : in.byte() % 5;
        const std::size_t cols = in.byte() < 220 ? 3 : in.byte() % 5;
        KxArrayPtr colors(kxCreateDoubleMatrix(rows, cols, kxREAL));
        for (std::size_t i = 0; i < rows * cols; ++i) kxGetPr(colors.get())[i] = in.byte();
        kxSetCell(cell.get(), 1, colors.release());
    } else {
        for (std::size_t i = 0; i < kxGetNumberOfElements(cell.get()); ++i)
            if (in.flag()) kxSetCell(cell.get(), i, buildArray(in, depth + 1).release());
    }
    return cell;
}

KxArrayPtr limitsRow(FuzzInput& in) {
    const std::size_t n = 1 + in.byte() % 4;
    KxArrayPtr a(kxCreateDoubleMatrix(1, n, kxREAL));
    double* pr = kxGetPr(a.get());
    // About half the elements are small whole numbers from -128 to 127; a second byte of 200, for
    // example, becomes -56.
    for (std::size_t i = 0; i < n; ++i) pr[i] = in.byte() < 128 ? double(std::int8_t(in.byte())) : in.number();
    return a;
}

}  // namespace

KxArrayPtr buildArray(FuzzInput& in, int depth) {
    // Bands (8 and 12) and states (9 and 13) each have two numbers, which doubles their share.
    const std::uint8_t kind = in.byte() % (depth >= kMaxDepth ? 8 : 14);
    // Drawn for every kind, even where unused; 0 is possible, so empty arrays come up often.
    const std::size_t m = in.byte() % 5;
    const std::size_t n = in.byte() % 5;
    KxArrayPtr a;
    switch (kind) {
        case 0: a = doubleMatrix(in, m, n); break;
        case 1: a = doubleMatrix(in, m, n, true); break;
        case 2: {
            const std::size_t dims[] = {m, n, 1 + std::size_t(in.byte() % 3)};
            a.reset(kxCreateNumericArray(3, dims, kxDOUBLE_CLASS, kxREAL));
            fillDoubles(in, a.get());
            break;
        }
        case 3: {
            const std::size_t dims[] = {m, n};
            const kxClassID ids[] = {kxSINGLE_CLASS, kxINT32_CLASS, kxLOGICAL_CLASS};
            a.reset(kxCreateNumericArray(2, dims, ids[in.pick(3)], kxREAL));
            break;
        }
        case 4: a.reset(kxCreateString(in.bytes().c_str())); break;
        case 5: {
            const kxClassID ids[] = {kxFUNCTION_CLASS, kxOPAQUE_CLASS, kxOBJECT_CLASS, kxVOID_CLASS};
            a.reset(kxCreateOpaqueArray(ids[in.pick(4)]));
            break;
        }
        case 6: a = limitsRow(in); break;
        case 7: a.reset(kxCreateDoubleScalar(in.number())); break;
        case 8: a = bands(in, depth); break;
        case 9: a = states(in, depth); break;
        case 10: {
            a.reset(kxCreateCellMatrix(m, n));
            for (std::size_t i = 0; i < m * n; ++i)
                if (in.flag()) kxSetCell(a.get(), i, buildArray(in, depth + 1).release());
            break;
        }
        case 11: {
            std::vector<std::string> names;
            const int count = in.byte() % 4;
            static const char* const known[] = {"Min", "Max", "Color"};
            for (int f = 0; f < count; ++f) names.push_back(in.flag() ? std::string(known[in.pick(3)]) : in.bytes());
            // Collected after `names` is complete: a push_back that reallocates would leave
            // earlier c_str() pointers dangling.
            std::vector<const char*> fields;
            for (const auto& s : names) fields.push_back(s.c_str());
            a.reset(kxCreateStructMatrix(m, n, count, fields.data()));
            // The drawn names may repeat or be arbitrary text; when creation returns null, a
            // struct without fields takes its place so that the code below has an array to work
            // on.
            if (!a) a.reset(kxCreateStructMatrix(m, n, 0, nullptr));
            for (std::size_t i = 0; i < m * n; ++i)
                for (const char* f : fields)
                    if (in.flag()) kxSetField(a.get(), i, f, buildArray(in, depth + 1).release());
            break;
        }
        case 12: a = bands(in, depth); break;
        default: a = states(in, depth); break;
    }
    // Keeps the promise of a non-null result, whichever creation call returned null.
    if (!a) a.reset(kxCreateDoubleMatrix(0, 0, kxREAL));
    // One byte value in sixteen sets the flags, to a value from 0 to 7. Nested arrays get their
    // own chance, as they come through here too.
    if ((in.byte() & 15) == 0) kxSetStorageFlags(a.get(), in.byte() & 7);
    return a;
}

}  // namespace vxfuzz
