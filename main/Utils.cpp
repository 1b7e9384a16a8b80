#include "Utils.hpp"

#include "host/command_distributor.hpp"
#include "host/engine.hpp"

#include <Poco/JSON/Stringifier.h>
#include <boost/lexical_cast/bad_lexical_cast.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <istream>
#include <limits>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string_view>
#include <system_error>
#include <typeinfo>

namespace vorlic_webblocks_customwebblocks {

namespace {

// ---- text conversion -------------------------------------------------------

// Never destroyed: blocks may convert texts while statics are torn down.
const fl::i18n::Converter& toUtf8Converter() {
    static const fl::i18n::Converter* converter = new fl::i18n::Converter("UTF-8");
    return *converter;
}

const fl::i18n::Converter& toUtf16Converter() {
    static const fl::i18n::Converter* converter = new fl::i18n::Converter("UTF-8");
    return *converter;
}

/// Both converters exist from load on, so that later calls only read them.
[[maybe_unused]] const fl::i18n::Converter& kLoadedToUtf8 = toUtf8Converter();
// Initialising these references runs both function-local statics during this unit's start-up; a
// static elsewhere that converts earlier still gets a finished converter, because the first call
// creates it.
[[maybe_unused]] const fl::i18n::Converter& kLoadedToUtf16 = toUtf16Converter();

// ---- text to double --------------------------------------------------------

bool equalsIgnoringCase(const char* begin, const char* lower, std::size_t count) {
    // The second text must be lower case already and both must hold count characters; nothing here
    // checks it. Folding covers A to Z alone, so no locale takes part.
    for (std::size_t i = 0; i < count; ++i) {
        char c = begin[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

/// "nan", "nan(...)", "inf", "infinity" in any case, with an optional sign.
bool parseInfNan(const char* begin, const char* end, double& value) {
    if (begin == end) return false;
    const bool negative = *begin == '-';
    if (negative || *begin == '+') ++begin;
    if (end - begin < 3) return false;
    if (equalsIgnoringCase(begin, "nan", 3)) {
        begin += 3;
        if (begin != end) {
            // What stands between the parentheses is not looked at: "nan()" and "nan(x)" pass,
            // "nan(" and "nanx" do not.
            if (end - begin < 2) return false;
            if (*begin != '(' || *(end - 1) != ')') return false;
        }
        value = std::copysign(std::numeric_limits<double>::quiet_NaN(), negative ? -1.0 : 1.0);
        return true;
    }
    const std::ptrdiff_t length = end - begin;
    if ((length == 3 && equalsIgnoringCase(begin, "inf", 3)) ||
        (length == 8 && equalsIgnoringCase(begin, "infinity", 8))) {
        value = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        return true;
    }
    return false;
}

/// A read-only stream buffer over a character range (no copy).
class RangeBuffer : public std::streambuf {
public:
    RangeBuffer(const char* begin, const char* end) {
        char* b = const_cast<char*>(begin);  // never written: get area only
        setg(b, b, b + (end - begin));
    }
};

/// The stream reading of a decimal number, as Boost's conversion does it, but
/// always in the classic locale: the whole text must be consumed.
bool parseDecimal(const char* begin, const char* end, double& value) {
    RangeBuffer buffer(begin, end);
    std::istream stream(&buffer);
    stream.imbue(std::locale::classic());
    stream.unsetf(std::ios::skipws);
    stream.precision(17);
    double parsed = 0;
    if (!(stream >> parsed)) return false;
    // Something left over means a partial reading: for "12,5" the stream gives 12 and this get()
    // returns the comma.
    if (stream.get() != std::char_traits<char>::eof()) return false;
    value = parsed;
    return true;
}

/// The common case without a stream: a text that from_chars reads whole is
/// one that the stream reads whole too, to the same correctly rounded double.
/// Anything else (a leading "+" before another sign, a range error, a text
/// that it stops short of) is left to the stream, which decides as before.
bool parseDecimalFast(const char* begin, const char* end, double& value) {
    const char* digits = begin;
    if (*digits == '+') {
        ++digits;
        // from_chars has no "+"; after it, the stream takes no second sign.
        if (digits == end || *digits == '-' || *digits == '+') return false;
    }
    double parsed = 0;
    const std::from_chars_result r = std::from_chars(digits, end, parsed, std::chars_format::general);
    if (r.ec != std::errc() || r.ptr != end) return false;
    value = parsed;
    return true;
}

bool tryTextToDouble(const char* begin, const char* end, double& value) {
    // The output is written on success only, and each attempt below may fail without harm to the
    // next. "1e999" shows the full path: from_chars reports a range error twice, the stream fails
    // too, and the result is false.
    if (begin == end) return false;
    // The common case first: a digit or point, after at most a minus, read
    // whole by from_chars (which then also ended on a digit or the point).
    const char* lead = begin + (*begin == '-' ? 1 : 0);
    if (lead != end && ((*lead >= '0' && *lead <= '9') || *lead == '.')) {
        double parsed = 0;
        const std::from_chars_result r = std::from_chars(begin, end, parsed, std::chars_format::general);
        if (r.ec == std::errc() && r.ptr == end) {
            value = parsed;
            return true;
        }
    }
    // A digit or point after the sign cannot start "nan" or "inf".
    const char* first = begin + (*begin == '-' || *begin == '+' ? 1 : 0);
    const bool numeric = first != end && ((*first >= '0' && *first <= '9') || *first == '.');
    if (!numeric && parseInfNan(begin, end, value)) return true;
    double parsed = 0;
    if (!parseDecimalFast(begin, end, parsed) && !parseDecimal(begin, end, parsed)) return false;
    // Some libraries read "1e", "1e-" or "2+" from their beginning; such texts
    // are refused for the same result everywhere.
    const char last = *(end - 1);
    if (last == 'e' || last == 'E' || last == '-' || last == '+') return false;
    value = parsed;
    return true;
}

// ---- double to text --------------------------------------------------------

std::string formatWith(double value, std::chars_format format, int precision) {
    char buffer[512];  // "%f" of the largest double needs 316 characters
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value, format, precision);
    if (result.ec != std::errc()) throw std::runtime_error("number formatting failed");
    return std::string(buffer, result.ptr);
}

// ---- engine arrays ---------------------------------------------------------


// ---- the enumerated-type engine call ---------------------------------------

const char* const kEnumFunction = "vorlic.hmi.getEnumDefintionForValidType";

[[noreturn]] void throwNull() { throw std::runtime_error("feval returned null."); }

// Being noreturn, it can end a switch in a function that returns a value, as numericElement does.
// Each caller has ruled out null for the array first.
[[noreturn]] void throwMistyped(const kxArray* found, const char* expected) {
    throw std::runtime_error(std::string("kxArray contained ") + kxGetClassName(found) + " but expected " + expected);
}

/// Classes that hold no numbers at all.
bool isNonNumericKind(const kxArray* array) {
    // Passing this test does not mean numericElement can read the class: one that its switch lacks
    // still throws there, while toBoolean takes it through kxGetScalar.
    switch (kxGetClassID(array)) {
        case kxCELL_CLASS:
        case kxSTRUCT_CLASS:
        case kxFUNCTION_CLASS:
        case kxOPAQUE_CLASS:
        case kxOBJECT_CLASS:
        case kxUNKNOWN_CLASS:
        case kxVOID_CLASS:
            return true;
        default:
            return false;
    }
}

bool toBoolean(const kxArray* array) {
    if (array == nullptr) return false;
    if (isNonNumericKind(array)) throwMistyped(array, "boolean");
    return kxGetScalar(array) != 0;
}

double numericElement(const kxArray* array, std::size_t index) {
    // The cast must match the element type of each class. The index is not checked, so callers
    // stay below the element count. Characters give their UTF-16 code unit, 'A' becoming 65.
    switch (kxGetClassID(array)) {
        case kxDOUBLE_CLASS: return kxGetPr(array)[index];
        case kxSINGLE_CLASS: return static_cast<const float*>(kxGetData(array))[index];
        case kxINT32_CLASS: return static_cast<const std::int32_t*>(kxGetData(array))[index];
        case kxLOGICAL_CLASS: return static_cast<const bool*>(kxGetData(array))[index] ? 1.0 : 0.0;
        case kxCHAR_CLASS: return static_cast<const char16_t*>(kxGetData(array))[index];
        default: throwMistyped(array, "double");
    }
}

std::vector<double> toDoubles(const kxArray* array) {
    std::vector<double> values;
    if (array == nullptr) return values;
    const std::size_t count = kxGetNumberOfElements(array);
    values.reserve(count);
    if (kxIsCell(array)) {
        for (std::size_t i = 0; i < count; ++i) {
            const kxArray* cell = kxGetCell(array, i);
            if (cell == nullptr) throwNull();
            if (isNonNumericKind(cell)) throwMistyped(cell, "double");
            // An empty cell keeps its place as not-a-number, because labels are matched by
            // position later: {1, [], 3} gives 1, NaN, 3. Of a cell with several elements the
            // first counts.
            values.push_back(kxIsEmpty(cell) ? std::numeric_limits<double>::quiet_NaN() : numericElement(cell, 0));
        }
        return values;
    }
    if (isNonNumericKind(array)) throwMistyped(array, "double");
    for (std::size_t i = 0; i < count; ++i) values.push_back(numericElement(array, i));
    return values;
}

ustring toLabel(const kxArray* array) {
    if (array == nullptr) throwNull();
    // One level of wrapping is undone, so a cell holding a single text works like the text; a cell
    // nested deeper fails the character check.
    if (kxIsCell(array) && kxGetNumberOfElements(array) == 1) {
        array = kxGetCell(array, 0);
        if (array == nullptr) throwNull();
    }
    if (!kxIsChar(array)) throwMistyped(array, "char");
    return kxGetUString(array);
}

std::vector<ustring> toLabels(const kxArray* array) {
    if (array == nullptr) throwNull();
    std::vector<ustring> labels;
    if (kxIsChar(array)) {
        labels.push_back(kxGetUString(array));
        return labels;
    }
    if (!kxIsCell(array)) throwMistyped(array, "char");
    const std::size_t count = kxGetNumberOfElements(array);
    labels.reserve(count);
    // A null cell makes toLabel throw, so the labels keep the positions of the cells.
    for (std::size_t i = 0; i < count; ++i) labels.push_back(toLabel(kxGetCell(array, i)));
    return labels;
}

}  // namespace

// ---- text conversion -------------------------------------------------------

std::string utf16ToUtf8(const ustring& text) { return fl::i18n::to_string(text, toUtf8Converter()); }

ustring utf8ToUtf16(const std::string& text) { return fl::i18n::to_ustring(text, toUtf16Converter()); }

// ---- numbers and texts -----------------------------------------------------

double textToDoubleStrict(const std::string& text) {
    double value = 0;
    if (!tryTextToDouble(text.data(), text.data() + text.size(), value))
        throw boost::bad_lexical_cast(typeid(std::string), typeid(double));
    return value;
}

double textToDoubleStrict(const ustring& text) {
    // A number text is short and ASCII: narrowed unit for unit on the stack,
    // the bytes are those utf16ToUtf8 would make, without the string.
    char narrow[64];
    const std::size_t n = text.size();
    if (n <= sizeof narrow) {
        std::size_t i = 0;
        for (; i < n && text[i] < 0x80; ++i) narrow[i] = static_cast<char>(text[i]);
        if (i == n) {
            double value = 0;
            if (!tryTextToDouble(narrow, narrow + n, value))
                throw boost::bad_lexical_cast(typeid(std::string), typeid(double));
            return value;
        }
    }
    return textToDoubleStrict(utf16ToUtf8(text));
}

double textToDoubleLenient(const std::string& text) {
    double value = 0;
    return tryTextToDouble(text.data(), text.data() + text.size(), value) ? value
                                                                           : std::numeric_limits<double>::quiet_NaN();
}

double stringToDouble(const std::string& text) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    // Views compare lengths first: a number text costs no character compare.
    const std::string_view t(text);
    // The texts with "#" have to be caught here: the general reading stops at the "#" and would
    // turn "1.#INF" into not-a-number.
    if (t == std::string_view("-inf") || t == std::string_view("-1.#INF")) return -inf;
    if (t == std::string_view("inf") || t == std::string_view("1.#INF")) return inf;
    if (t == std::string_view("1.#QNAN") || t == std::string_view("-1.#QNAN"))
        return std::numeric_limits<double>::quiet_NaN();
    return textToDoubleLenient(text);
}

// The comparison is false for not-a-number as well, so one test covers it and both infinities.
bool isFiniteNumber(double value) { return std::fabs(value) <= std::numeric_limits<double>::max(); }

std::string doubleToText(double value) { return formatWith(value, std::chars_format::general, 17); }

std::string doubleToFixedText(double value) {
    char buffer[kFixedTextCapacity];
    return std::string(buffer, formatFixedText(value, buffer));
}

std::size_t formatFixedText(double value, char (&buffer)[kFixedTextCapacity]) {
    // The error code needs no test: the longest text takes 1 + 309 + 1 + 6 = 317 characters and
    // the buffer has 320.
    const std::to_chars_result r = std::to_chars(buffer, buffer + kFixedTextCapacity, value, std::chars_format::fixed, 6);
    return static_cast<std::size_t>(r.ptr - buffer);
}

std::string toCompactJson(const Poco::Dynamic::Var& value) {
    std::ostringstream out;
    Poco::JSON::Stringifier::stringify(value, out, 0);
    return out.str();
}

Poco::Dynamic::Var jsonNumber(double value) {
    if (!isFiniteNumber(value)) return Poco::Dynamic::Var();
    return Poco::Dynamic::Var(value);
}

std::size_t jsonNumberText(double value, char (&buffer)[kJsonNumberTextCapacity]) {
    if (!isFiniteNumber(value)) {
        std::memcpy(buffer, "null", 4);
        return 4;
    }
    // The writer's form is double-conversion's shortest one (flags UNIQUE_ZERO
    // and EMIT_POSITIVE_EXPONENT_SIGN, decimal notation for exponents from -15
    // to 14): the same shortest round-trip digits that to_chars finds, laid
    // out by those rules.
    if (value == 0) {
        buffer[0] = '0';  // -0.0 included
        return 1;
    }
    char scientific[32];
    // The number is taken apart into digits and exponent and then laid out again. 1234.5 prints as
    // "1.2345e+03", giving digits 12345, length 5 and exponent 3.
    const std::to_chars_result r =
        std::to_chars(scientific, scientific + sizeof scientific, value, std::chars_format::scientific);
    const char* p = scientific;
    char* out = buffer;
    if (*p == '-') *out++ = *p++;
    char digits[20];
    int length = 0;
    for (; *p != 'e'; ++p)
        if (*p != '.') digits[length++] = *p;
    ++p;  // 'e'
    const bool negativeExponent = *p == '-';
    ++p;  // its sign
    int exponent = 0;
    for (; p != r.ptr; ++p) exponent = exponent * 10 + (*p - '0');
    if (negativeExponent) exponent = -exponent;

    // The bounds decide the notation: 1e14 is written out with 14 zeros, 1e15 becomes "1e+15".
    if (exponent >= -15 && exponent < 15) {
        const int point = exponent + 1;  // digits before the decimal point
        // All digits lie behind the point: 0.00025 has digits 25 and exponent -4, so point is -3
        // and three zeros go between "0." and "25".
        if (point <= 0) {
            *out++ = '0';
            *out++ = '.';
            for (int i = 0; i < -point; ++i) *out++ = '0';
            std::memcpy(out, digits, static_cast<std::size_t>(length));
            out += length;
        } else if (point >= length) {
            // A whole number, padded up to the point: 1200 has digits 12 and point 4, so two zeros
            // follow.
            std::memcpy(out, digits, static_cast<std::size_t>(length));
            out += length;
            for (int i = length; i < point; ++i) *out++ = '0';
        } else {
            // The point falls inside the digits: for 1234.5 it is 4, which gives "1234", the point
            // and "5".
            std::memcpy(out, digits, static_cast<std::size_t>(point));
            out += point;
            *out++ = '.';
            std::memcpy(out, digits + point, static_cast<std::size_t>(length - point));
            out += length - point;
        }
    } else {
        *out++ = digits[0];
        // A single digit gets no point: "1e+21", but "1.5e+21".
        if (length > 1) {
            *out++ = '.';
            std::memcpy(out, digits + 1, static_cast<std::size_t>(length - 1));
            out += length - 1;
        }
        *out++ = 'e';
        *out++ = exponent < 0 ? '-' : '+';
        const int magnitude = exponent < 0 ? -exponent : exponent;
        char reversed[4];
        int n = 0;
        // Digits come out last first and are then written backwards: 21 is collected as 1, 2. A
        // double's exponent has at most three digits, so four places do.
        for (int m = magnitude; m > 0 || n == 0; m /= 10) reversed[n++] = static_cast<char>('0' + m % 10);
        while (n > 0) *out++ = reversed[--n];
    }
    return static_cast<std::size_t>(out - buffer);
}

// ---- engine arrays ---------------------------------------------------------

bool readLimits(const kxArray* array, double& minimum, double& maximum, double& tick) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    // Every output starts as not-a-number, so an element count other than 2 or 3 fails the
    // finiteness test below. After a false return the outputs may hold part of the array and
    // should not be used.
    minimum = maximum = tick = nan;
    if (!isRealDoubleArray(array)) return false;
    const std::size_t count = kxGetNumberOfElements(array);
    const double* data = kxGetPr(array);
    if (count == 2) {
        minimum = data[0];
        maximum = data[1];
    } else if (count == 3) {
        minimum = data[0];
        maximum = data[2];
        // The middle element is the tick. A negative one leaves not-a-number, which ends as
        // automatic; zero and infinity end there too.
        if (data[1] >= 0) tick = data[1];
    }
    // Equal limits pass this test, but then a positive tick is refused further down: [5 -1 5] is
    // accepted, [5 1 5] is not.
    if (!isFiniteNumber(minimum) || !isFiniteNumber(maximum) || !(minimum <= maximum)) return false;
    if (isFiniteNumber(tick) && tick > 0) {
        // With [0 10 100] the quotient is 10 and the tick stays; with [0 1 150] it is 150, one
        // tick too many. Should the subtraction overflow to infinity, the quotient test refuses
        // it.
        const double range = maximum - minimum;
        if (tick >= range) return false;
        // The tick count floor(range / tick) + 1 may be at most 150; comparing
        // the quotient keeps a huge quotient out of any integer conversion.
        if (!(range / tick < 150.0)) return false;
        return true;
    }
    tick = -1;
    return true;
}

kxArray* makeLimitsArray(double minimum, double maximum, double tick) {
    kxArray* array = kxCreateDoubleMatrix(1, 3, kxREAL);
    double* data = kxGetPr(array);
    data[0] = minimum;
    data[1] = isFiniteNumber(tick) ? tick : -1;
    data[2] = maximum;
    return array;
}

bool readColor(const kxArray* array, double largest, double (&components)[3]) {
    if (!isRealDoubleArray(array) || kxGetNumberOfElements(array) != 3) return false;
    const double* data = kxGetPr(array);
    for (int i = 0; i < 3; ++i) {
        if (!(data[i] >= 0 && data[i] <= largest)) return false;
    }
    // Copied after all three passed, so a refused colour leaves the output as it was.
    std::copy(data, data + 3, components);
    return true;
}

Poco::JSON::Array::Ptr makeColorArray(double r, double g, double b) {
    Poco::JSON::Array::Ptr array = new Poco::JSON::Array;
    array->add(jsonNumber(r));
    array->add(jsonNumber(g));
    array->add(jsonNumber(b));
    return array;
}

bool isJsonArray(const Poco::Dynamic::Var& value) {
    // A Var can hold the array by pointer or by value. The type is compared first because extract
    // throws on a mismatch, and a null pointer counts as no array.
    if (value.type() == typeid(Poco::JSON::Array::Ptr)) return !value.extract<Poco::JSON::Array::Ptr>().isNull();
    return value.type() == typeid(Poco::JSON::Array);
}

// ---- the enumerated-type engine call ---------------------------------------

bool getEnumDefinition(const ustring& typeName, EnumDefinition& definition) {
    cmddistributor::LocalEngine& engine = cmddistributor::currentLocalEngine();

    // The options point to the streams, and the texts are read after the try block, so all of
    // these are declared outside it and stay alive until the request is done and its output
    // reported.
    ustring printed;
    ustring printedErrors;
    cmddistributor::OutputStream outputStream(printed);
    cmddistributor::OutputStream errorStream(printedErrors);
    cmddistributor::RunOptions options;
    options.outputSink = &outputStream;
    options.errorSink = &errorStream;
    options.dequeueOption = 1;
    options.outputTraits[0] = 4;
    options.outputTraits[1] = 6;
    options.errorTraits[0] = 4;
    options.errorTraits[1] = 6;

    bool valid = false;
    std::exception_ptr failure;
    try {
        // The request gets the raw pointer, so the owner has to live until pending.get() has
        // returned.
        const KxArrayPtr name(matrix::create(typeName.data(), typeName.size()));
        std::future<cmddistributor::Results> pending = engine.queue(kEnumFunction, {name.get()}, 3, options);
        const cmddistributor::Results results = pending.get();
        // A result the engine did not deliver is passed on as null; each converter has its own
        // answer: false, an empty list or an exception.
        auto result = [&results](std::size_t i) -> const kxArray* {
            return i < results.size() ? results[i].get() : nullptr;
        };
        valid = toBoolean(result(0));
        // Both lists are converted before the valid flag is looked at, so missing or mistyped
        // labels throw even for a type reported as not valid.
        std::vector<double> values = toDoubles(result(1));
        std::vector<ustring> labels = toLabels(result(2));
        if (valid) {
            // Members are paired by position; an unpaired tail is dropped.
            const std::size_t count = std::min(values.size(), labels.size());
            // Three values and two labels leave two members. The definition is first touched
            // below, when every conversion has succeeded.
            values.resize(count);
            labels.resize(count);
            definition.typeName = typeName;
            definition.values = std::move(values);
            definition.labels = std::move(labels);
        }
    } catch (...) {
        // Held back so that the printed output is reported before the error leaves.
        failure = std::current_exception();
    }

    // What the engine printed is reported whatever the outcome, output first.
    if (!printed.empty()) vxsvReportAsInfo(printed);
    if (!printedErrors.empty()) vxsvReportAsInfo(printedErrors);

    if (failure) std::rethrow_exception(failure);
    return valid;
}

bool isRealDoubleArray(const kxArray* array) {
    return array != nullptr && kxIsDouble(array) && !kxIsComplex(array);
}

bool readBandLimit(const kxArray* field, double& value) {
    if (field == nullptr || !kxIsDouble(field) || !kxIsScalar(field) || !kxIsPlainArray(field)) return false;
    // The output is set before the finiteness test, so after false it may hold an infinity or
    // not-a-number.
    value = kxGetScalar(field);
    return isFiniteNumber(value);
}

}  // namespace vorlic_webblocks_customwebblocks
