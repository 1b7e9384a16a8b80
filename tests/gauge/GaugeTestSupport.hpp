// Shared fixture of the gauge tests: the expected rows of the gauge's keyed
// parameters, and a prototype and a copy observed through a Recorder.
#pragma once

#include "gauge/CustomGaugeWebBlock.hpp"
#include "gauge/CustomGaugeWebBlockPrmDescs.hpp"

#include "host/kx_array.hpp"
#include "host/test_support.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace gauge_test {

// One expected table row. The block information lists the value under `key`, and when defaultEntry
// is true it also has an entry named `key` plus "Default", as in "needleXLoc" and
// "needleXLocDefault".
struct ExpectedParam {
    const char* name;
    const char* prompt;
    const char* key;
    const char* defaultText;
    int attributeSet;
    bool defaultEntry;
};

/// Rows 1 to 33 of the gauge table, written out independently of the code.
inline const std::vector<ExpectedParam>& expectedParams() {
    // Built on the first call and kept until the process ends, so the returned reference stays
    // valid. 24 of the 33 rows have a default entry; the block information test counts on both
    // numbers, so adding a row or flipping a flag means changing it as well.
    static const std::vector<ExpectedParam> rows = {
        {"GaugeValue", "GaugeValue:", "gaugeValue", "0", 1, false},
        {"CenterOffsetX", "Center Offset X: ", "gaugeCenterOffsetX", "0", 2, true},
        {"CenterOffsetY", "Center Offset Y: ", "gaugeCenterOffsetY", "0", 2, true},
        {"NeedleImage", "Needle Image: ", "needleImageBase64", "", 2, true},
        {"NeedleXPos", "Needle X Position:", "needleXLoc", "0.45", 3, true},
        {"NeedleYPos", "Needle Y Position:", "needleYLoc", "0.45", 3, true},
        {"NeedleHeight", "Needle Height:", "needleHeight", "0.125", 3, true},
        {"NeedleWidth", "Needle Width:", "needleWidth", "0.125", 3, true},
        {"NeedleInitialRotation", "Needle Initial Rotation:", "needleInitialRotation", "0", 2, true},
        {"BackgroundImage", "Background Image: ", "backgroundImageBase64", "", 2, false},
        {"GaugeMin", "Gauge Minimum Value:", "gaugeMin", "0", 4, false},
        {"GaugeMax", "Gauge Maximum Value:", "gaugeMax", "100", 4, false},
        {"GaugeArcDefined", "Gauge Arc Defined:", "gaugeArcDefined", "false", 2, true},
        {"GaugeArcRadius", "Gauge Arc Radius:", "gaugeArcRadius", "0.125", 3, true},
        {"GaugeArcStrokeWidth", "Gauge Arc Stroke Width:", "gaugeArcStrokeWidth", "0.05", 3, true},
        {"GaugeArcColor", "Gauge Arc Color:", "gaugeArcColor", "#9ec0f7", 2, true},
        {"GaugeArcRotation", "Gauge Arc Rotation:", "gaugeArcRotation", "0", 2, true},
        {"GaugeArcRatio", "Gauge Arc Ratio:", "gaugeArcRatio", "1", 2, true},
        {"GaugeArcTransparency", "Gauge Arc Transparency: ", "gaugeArcTransparency", "1", 2, true},
        {"ValueArcTransparency", "Value Arc Transparency: ", "valueArcTransparency", "1", 2, true},
        {"ValueArcColor", "Value Arc Color: ", "valueArcColor", "#002d77", 2, true},
        {"GaugeTickVisible", "Gauge Tick Visible: ", "gaugeTickVisible", "true", 2, false},
        {"GaugeTickTransparency", "Gauge Tick Transparency: ", "gaugeTickTransparency", "1", 2, true},
        {"GaugeTickColor", "Gauge Tick Color: ", "gaugeTickColor", "#6D6E70", 2, true},
        {"TickInterval", "Tick Interval:", "gaugeTickInterval", "auto", 4, true},
        {"ScaleColorsJSON", "Scale Colors:", "scaleColors", "", 2, false},
        {"fixedAspectRatio", "Fixed Aspect Ratio:", "fixedAspectRatio", "off", 2, false},
        {"IsLinearGauge", "Is Gauge Linear: ", "isLinearGauge", "false", 2, false},
        {"GaugeTrackLeft", "Gauge Track Left: ", "gaugeTrackLeft", "0.35", 2, true},
        {"GaugeTrackTop", "Gauge Track Top: ", "gaugeTrackTop", "0.35", 2, true},
        {"GaugeTrackHeight", "Gauge Track Height: ", "gaugeTrackHeight", "0.1", 2, true},
        {"GaugeTrackWidth", "Gauge Track Width: ", "gaugeTrackWidth", "0.3", 2, true},
        {"GaugeTrackRotation", "Gauge Track Rotation: ", "gaugeTrackRotation", "0", 2, false},
    };
    return rows;
}

/// The set bits of S1..S5.
inline std::vector<int> expectedBits(int set) {
    // Set 2 is set 1 plus bit 25, set 3 adds bit 7 to set 2, set 4 is set 2 without bit 12, and
    // set 5 adds bits 6, 9 and 22 to set 4. Bits count from zero and go up to 32, so a mask
    // holding them needs more than 32 bits. An unknown set gives an empty list.
    switch (set) {
        case 1: return {0, 4, 12, 15, 30, 31, 32};
        case 2: return {0, 4, 12, 15, 25, 30, 31, 32};
        case 3: return {0, 4, 7, 12, 15, 25, 30, 31, 32};
        case 4: return {0, 4, 15, 25, 30, 31, 32};
        case 5: return {0, 4, 6, 9, 15, 22, 25, 30, 31, 32};
        default: return {};
    }
}

inline std::string utf8(const ustring& s) { return fl::i18n::to_utf8(s); }
inline ustring utf16(const std::string& s) { return fl::i18n::to_utf16(s); }

using GaugePtr = std::unique_ptr<vorlic_webblocks_customwebblocks::CustomGaugeWebBlock>;

// cloneBlock hands over a raw pointer that the caller owns. If the copy is not a gauge it is
// deleted here and the result is null, so nothing leaks and callers have to check for null.
inline GaugePtr cloneOf(const vorlic_webblocks_customwebblocks::CustomGaugeWebBlock& block) {
    VXBlock* copy = block.cloneBlock();
    auto* gauge = dynamic_cast<vorlic_webblocks_customwebblocks::CustomGaugeWebBlock*>(copy);
    if (!gauge) delete copy;
    return GaugePtr(gauge);
}

/// A prototype and a copy of it; the recorder sees what reaches the front end
/// and the channels from the moment the fixture is set up.
class GaugeFixture : public ::testing::Test {
protected:
    // The model handle is set before the prototype is created, so it is already in place when the
    // context is passed on. Tests change the copy and leave the prototype at its defaults.
    void SetUp() override {
        context.modelHandle = 7;
        prototype.reset(vorlic_webblocks_customwebblocks::CustomGaugeWebBlock::createPrototype(&context));
        ASSERT_TRUE(prototype);
        block = cloneOf(*prototype);
        ASSERT_TRUE(block);
        // Drops whatever was recorded while the two blocks were being made, so sent() starts out
        // empty in each test.
        recorder.clear();
    }

    const CustomGaugeWebBlockPrmDescs& table() const { return CustomGaugeWebBlockPrmDescs::getInstance(); }
    // Reads through the parameter's id on the block that is passed in, so the same helper serves
    // both the prototype and the copy; the overload below it picks the copy.
    std::string text(const VXBlock& b, const std::string& name) const { return utf8(b.getGrParamUValue(b.prmId(name))); }
    std::string text(const std::string& name) const { return text(*block, name); }
    // Takes UTF-8 and converts it to the host's UTF-16 text, so tests can write non-ASCII values
    // as byte escapes.
    void store(const std::string& name, const std::string& value) { block->setGrParamValue(block->prmId(name), utf16(value)); }

    /// (name, text) of every front-end message so far.
    std::vector<std::pair<std::string, std::string>> sent() const {
        // Copies names and texts in the recorder's order, so a result kept by a test does not
        // change when more messages arrive.
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& m : recorder.frontEnd()) out.emplace_back(m.name, m.text());
        return out;
    }

    // Members are destroyed in reverse order: the copy and the prototype go first, then the
    // recorder, and the context last. Keep the context declared ahead of the blocks, since the
    // prototype is created with a pointer to it.
    VxBlockContext context;
    host::testing::Recorder recorder;
    GaugePtr prototype;
    GaugePtr block;
};

}  // namespace gauge_test
