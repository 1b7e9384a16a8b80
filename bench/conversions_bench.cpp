// The value-text conversions: text to double (strict, lenient, stringToDouble)
// beside std::from_chars on the same texts, and double to text ("%.17g" for
// parameters, "%f" for the published value) beside std::to_chars.
#include "benches.hpp"

#include "bench_support.hpp"

#include "main/Utils.hpp"

#include <charconv>
#include <cstring>
#include <string>
#include <vector>

namespace benchsupport {

namespace {

// The list is built on the first call, which the benchmarks make before their loops, so its
// construction is not timed. The texts have no leading space or plus sign, which std::from_chars
// would reject.
const std::vector<std::string>& numberTexts() {
    static const std::vector<std::string> texts = {"0", "100", "-45", "0.45", "12.5", "1e3", "3.1415926535897931",
                                                   "-0.001", "255", "0.10000000000000001"};
    return texts;
}

// These are the values of numberTexts in the same order; the last text there is 0.1 written with
// 17 significant digits.
const std::vector<double>& numbers() {
    static const std::vector<double> values = {0, 100, -45, 0.45, 12.5, 1e3, 3.1415926535897931, -0.001, 255, 0.1};
    return values;
}

// The converter is a template argument, so each one gets its own loop with the callee fixed at
// compile time.
template <double (*Convert)(const std::string&)>
void TextToDouble(benchmark::State& state) {
    const auto& texts = numberTexts();
    std::size_t i = 0;
    AllocScope scope(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(Convert(texts[i]));
        // Wrapping by comparison keeps a division out of the timed loop: after index 9 the counter
        // reaches 10, the size, and returns to 0.
        if (++i == texts.size()) i = 0;
    }
}

void FloorFromChars(benchmark::State& state) {
    const auto& texts = numberTexts();
    std::size_t i = 0;
    AllocScope scope(state);
    for (auto _ : state) {
        double v = 0;
        // The returned error code is not looked at: every listed text is a valid number, and v
        // would simply stay 0 if one were not.
        std::from_chars(texts[i].data(), texts[i].data() + texts[i].size(), v);
        benchmark::DoNotOptimize(v);
        if (++i == texts.size()) i = 0;
    }
}

template <std::string (*Convert)(double)>
void DoubleToText(benchmark::State& state) {
    const auto& values = numbers();
    std::size_t i = 0;
    AllocScope scope(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(Convert(values[i]));
        if (++i == values.size()) i = 0;
    }
}

// General format with precision 17 corresponds to "%.17g" and fixed with 6 to "%f": 12.5 becomes
// "12.5" in the first and "12.500000" in the second.
template <int Precision, std::chars_format Format>
void FloorToChars(benchmark::State& state) {
    const auto& values = numbers();
    std::size_t i = 0;
    AllocScope scope(state);
    for (auto _ : state) {
        // The longest fixed text of a double has a sign, 309 digits, a point and 6 decimals, 317
        // characters in all, so 400 is enough for either format.
        char buffer[400];
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, values[i], Format, Precision);
        // std::to_chars writes no terminating zero, so the string is made from the range up to
        // r.ptr. Building it also matches the converters, which return a std::string.
        benchmark::DoNotOptimize(std::string(buffer, r.ptr));
        if (++i == values.size()) i = 0;
    }
}

}  // namespace

void registerConversionsBenchmarks() {
    namespace u = vorlic_webblocks_customwebblocks;
    benchmark::RegisterBenchmark("Convert/TextToDoubleStrict", TextToDouble<&u::textToDoubleStrict>);
    benchmark::RegisterBenchmark("Convert/TextToDoubleLenient", TextToDouble<&u::textToDoubleLenient>);
    benchmark::RegisterBenchmark("Convert/StringToDouble", TextToDouble<&u::stringToDouble>);
    // One floor serves all three text-to-double rows, since they run over the same texts; the two
    // double-to-text rows need one each because their formats differ.
    benchmark::RegisterBenchmark("Floor/FromChars", FloorFromChars);
    benchmark::RegisterBenchmark("Convert/DoubleToText", DoubleToText<&u::doubleToText>);
    benchmark::RegisterBenchmark("Floor/ToChars17g", FloorToChars<17, std::chars_format::general>);
    benchmark::RegisterBenchmark("Convert/DoubleToFixedText", DoubleToText<&u::doubleToFixedText>);
    benchmark::RegisterBenchmark("Floor/ToCharsFixed6", FloorToChars<6, std::chars_format::fixed>);
    const std::string copy = copyFloor(20);
    addRow("textToDoubleStrict", "Convert/TextToDoubleStrict", "Floor/FromChars", copy, Goal{0, 1.5, false});
    addRow("textToDoubleLenient", "Convert/TextToDoubleLenient", "Floor/FromChars", copy, Goal{0, 1.5, false});
    addRow("stringToDouble", "Convert/StringToDouble", "Floor/FromChars", copy, Goal{0, 1.5, false});
    addRow("doubleToText (%.17g)", "Convert/DoubleToText", "Floor/ToChars17g", copy, Goal{0, 1.5, false});
    addRow("doubleToFixedText (%f)", "Convert/DoubleToFixedText", "Floor/ToCharsFixed6", copy, Goal{0, 1.5, false});
}

}  // namespace benchsupport
