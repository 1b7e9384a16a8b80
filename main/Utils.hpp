// Engine utilities: value-text conversions, UTF-16/UTF-8 conversion, the
// small engine arrays for colours and limits, and the enumerated-type call.
//
// The conversions never look at the global C or C++ locale and may be called
// from any thread. getEnumDefinition runs on the host's block thread.
#pragma once

#include "EnumDefinition.hpp"

#include "host/kx_array.hpp"
#include "host/ustring.hpp"

#include <Poco/Dynamic/Var.h>
#include <Poco/JSON/Array.h>

#include <cstddef>
#include <string>

namespace vorlic_webblocks_customwebblocks {

/// UTF-16 ↔ UTF-8 through the host's converters (made once at load).
std::string utf16ToUtf8(const ustring& text);
ustring utf8ToUtf16(const std::string& text);

/// Strict text to double (classic locale whatever the global locale):
/// throws boost::bad_lexical_cast for a text it cannot read.
double textToDoubleStrict(const std::string& text);
/// The same for a UTF-16 text, as textToDoubleStrict(utf16ToUtf8(text)) but
/// without making the UTF-8 string when the text is short and ASCII.
double textToDoubleStrict(const ustring& text);
/// Lenient: not-a-number instead of throwing.
double textToDoubleLenient(const std::string& text);
/// The special texts "-inf", "-1.#INF", "inf", "1.#INF", "1.#QNAN",
/// "-1.#QNAN" first, then the lenient conversion. Never throws.
double stringToDouble(const std::string& text);
/// |value| ≤ largest finite double.
bool isFiniteNumber(double value);
/// "%.17g" as Boost's lexical_cast to text gives it (classic locale).
std::string doubleToText(double value);
/// "%f" (classic locale): 2.5 gives "2.500000".
std::string doubleToFixedText(double value);
/// Longest "%f" text of a double: sign, 309 integer digits, point, 6 digits.
constexpr std::size_t kFixedTextCapacity = 320;
/// "%f" into `buffer`, without touching the heap; returns the length.
std::size_t formatFixedText(double value, char (&buffer)[kFixedTextCapacity]);

/// Compact text of a JSON value as the JSON library's writer gives it
/// (indent 0: no spaces, no line breaks).
std::string toCompactJson(const Poco::Dynamic::Var& value);

/// A JSON number, or an empty Var (written as null) when not finite.
Poco::Dynamic::Var jsonNumber(double value);

/// Room for any text of jsonNumberText: the longest is a negative number
/// with 15 zeros after the point and 17 digits (35 characters).
constexpr std::size_t kJsonNumberTextCapacity = 40;
/// The text that the JSON library's writer gives for `value` as a number
/// (its shortest form: 255, 0.1, 1e+21, 1e-7 as 0.0000001, -0.0 as 0), or
/// "null" when it is not finite; into `buffer`, without touching the heap.
/// Returns the length (no terminating NUL).
std::size_t jsonNumberText(double value, char (&buffer)[kJsonNumberTextCapacity]);

/// Scale limits from an engine array; tick -1 means automatic.
bool readLimits(const kxArray* array, double& minimum, double& maximum, double& tick);
/// New 1-by-3 [minimum tick maximum], owned by the caller; a non-finite tick becomes -1.
kxArray* makeLimitsArray(double minimum, double maximum, double tick);
/// Three components, each from 0 to `largest`, of a real double 3-element array.
bool readColor(const kxArray* array, double largest, double (&components)[3]);
/// JSON array of the three components as numbers.
Poco::JSON::Array::Ptr makeColorArray(double r, double g, double b);
/// A real (not complex) double array; false for null.
bool isRealDoubleArray(const kxArray* array);
/// A "Min" or "Max" field of a scale-colour band: a plain, finite double
/// scalar (non-finite limits could not be written back as JSON).
bool readBandLimit(const kxArray* field, double& value);
/// Whether `value` holds a JSON array.
bool isJsonArray(const Poco::Dynamic::Var& value);

/// Asks the engine ("vorlic.hmi.getEnumDefintionForValidType") whether
/// `typeName` is a valid enumerated type and, when it is, fills `definition`
/// (labels and values paired by position, up to the shorter list). Queues the
/// request on the engine thread and blocks the calling thread until it is
/// done. Printed output and error output are reported as information (literal
/// text), whatever the outcome. Engine errors, "feval returned null." and
/// "kxArray contained <class> but expected <type>" propagate after that, with
/// `definition` unchanged.
bool getEnumDefinition(const ustring& typeName, EnumDefinition& definition);

}  // namespace vorlic_webblocks_customwebblocks
