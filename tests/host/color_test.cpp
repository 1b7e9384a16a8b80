/*
 * Checks the conversion of text to a colour, which accepts an array of three numbers from 0 to 1
 * or a "#" followed by six hex digits. Accepted text yields a colour that the caller must release,
 * and other text yields null.
 */
#include "host/color.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Colours are handed back through the library's own release function, not through delete.
struct ColorDeleter {
    void operator()(vxColor* c) const { vxuReleaseColor(c); }
};
using ColorPtr = std::unique_ptr<vxColor, ColorDeleter>;

ColorPtr parse(const std::string& text) { return ColorPtr(vxuStringToColor(fl::i18n::to_utf16(text), false)); }

TEST(StringToColor, AcceptsComponentArraysAndHexTexts) {
    struct Case {
        std::string text;
        double r, g, b;
    };
    // Each pair of hex digits is divided by 255, so "80" is 128 and becomes 128/255, about 0.502.
    // Blanks are allowed around an array.
    const Case cases[] = {
        {"[0,0.5,1]", 0, 0.5, 1},
        {"[0, 0.5, 1]", 0, 0.5, 1},
        {" [1,1,1] ", 1, 1, 1},
        {"[0,0,0]", 0, 0, 0},
        {"[1e-3,0.25,1.0]", 0.001, 0.25, 1},
        {"#ff8000", 1, 128 / 255.0, 0},
        {"#FF8000", 1, 128 / 255.0, 0},
        {"#000000", 0, 0, 0},
        {"#0a0B0c", 10 / 255.0, 11 / 255.0, 12 / 255.0},
    };
    for (const Case& c : cases) {
        const ColorPtr color = parse(c.text);
        ASSERT_TRUE(color) << c.text;
        EXPECT_DOUBLE_EQ(color->r, c.r) << c.text;
        EXPECT_DOUBLE_EQ(color->g, c.g) << c.text;
        EXPECT_DOUBLE_EQ(color->b, c.b) << c.text;
    }
}

TEST(StringToColor, RejectsEverythingElse) {
    // Among these are values just outside the range, a number too large for a double, 2 to the
    // power of 64, and hex texts with blanks around them.
    const std::string bad[] = {
        "", " ", "red", "[0,0.5]", "[0,0.5,1,1]", "[]", "[0,1.5,0]", "[-0.1,0,0]", "[0,0,1.0000001]",
        "[\"0\",0,0]", "[true,0,0]", "[null,0,0]", "[[0],0,0]", "[0,0,0", "[0,0,0]x", "[1e400,0,0]",
        "[18446744073709551616,0,0]", "[0,0,0],[1,1,1]", "{\"r\":1}", "#ff80", "#ff80001", "#gg0000", " #ff0000",
        "#ff0000 ", "ff0000", "#", "0.5"};
    for (const std::string& text : bad) EXPECT_FALSE(parse(text)) << text;
    // A lone surrogate is not a colour either (and must not crash).
    EXPECT_FALSE(vxuStringToColor(ustring(1, char16_t(0xD800)), true));
}

TEST(StringToColor, AlphaFlagChangesNothing) {
    const ColorPtr with(vxuStringToColor(u"#102030", true));
    const ColorPtr without(vxuStringToColor(u"#102030", false));
    ASSERT_TRUE(with && without);
    EXPECT_EQ(with->g, without->g);
    EXPECT_FALSE(vxuStringToColor(u"#10203040", true));
    // Releasing null must do nothing.
    vxuReleaseColor(nullptr);
}

}  // namespace
