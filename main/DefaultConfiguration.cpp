/*
 * Supplies the default configuration document and the starting values of the legacy settings. The
 * document is put together as text, with two SVG pictures embedded as base64 data URLs, so it
 * needs no outside image files. It is built once, while the library loads, and then handed out by
 * constant reference. The legacy settings are a new object on each call, so one caller's changes
 * do not reach another.
 */
#include "DefaultConfiguration.hpp"

#include <Poco/Base64Encoder.h>

#include <sstream>

namespace vorlic_webblocks_customwebblocks {

namespace {

/// The gauge needle, pointing right from its hub (declared 1890 by 567).
const char* const kNeedleSvg =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1890\" height=\"567\" viewBox=\"0 0 1890 567\">"
    "<defs><linearGradient id=\"blade\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\">"
    "<stop offset=\"0\" stop-color=\"#ff7a5c\"/><stop offset=\"1\" stop-color=\"#b3200b\"/>"
    "</linearGradient></defs>"
    "<path d=\"M120 283.5 L1720 246 L1870 283.5 L1720 321 Z\" fill=\"url(#blade)\" stroke=\"#5a0f05\" "
    "stroke-width=\"6\"/>"
    "<circle cx=\"283.5\" cy=\"283.5\" r=\"160\" fill=\"#2b2b2b\" stroke=\"#111111\" stroke-width=\"12\"/>"
    "<circle cx=\"283.5\" cy=\"283.5\" r=\"64\" fill=\"#a0a0a0\"/>"
    "</svg>";

/// The dial face: a dark disc with a bezel (declared 500 by 500).
const char* const kDialFaceSvg =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"500\" height=\"500\" viewBox=\"0 0 500 500\">"
    "<defs><radialGradient id=\"face\" cx=\"0.5\" cy=\"0.45\" r=\"0.6\">"
    "<stop offset=\"0\" stop-color=\"#3a3f47\"/><stop offset=\"1\" stop-color=\"#101215\"/>"
    "</radialGradient><linearGradient id=\"bezel\" x1=\"0\" y1=\"0\" x2=\"1\" y2=\"1\">"
    "<stop offset=\"0\" stop-color=\"#e6e6e6\"/><stop offset=\"1\" stop-color=\"#5c5c5c\"/>"
    "</linearGradient></defs>"
    "<circle cx=\"250\" cy=\"250\" r=\"246\" fill=\"url(#bezel)\"/>"
    "<circle cx=\"250\" cy=\"250\" r=\"226\" fill=\"url(#face)\"/>"
    "<circle cx=\"250\" cy=\"250\" r=\"226\" fill=\"none\" stroke=\"#000000\" stroke-opacity=\"0.5\" "
    "stroke-width=\"4\"/>"
    "</svg>";

// Turns SVG source into a URL that carries the picture itself. The first three characters, "<sv",
// encode to "PHN2", so the result begins "data:image/svg+xml;base64,PHN2".
std::string svgDataUrl(const char* svg) {
    std::ostringstream out;
    out << "data:image/svg+xml;base64,";
    Poco::Base64Encoder encoder(out);
    // By default the encoder breaks its output into lines. A raw line break is not allowed inside
    // a JSON string, and the URL is pasted into one.
    encoder.rdbuf()->setLineLength(0);  // one unbroken line
    encoder << svg;
    // Base64 works on groups of three bytes. Closing writes out the last incomplete group with its
    // padding, so it must come before str(); otherwise up to two bytes of the picture could be
    // missing.
    encoder.close();
    return out.str();
}

// Joins the JSON by hand, so the member order and the spelling of the numbers are exactly as
// written. Nothing checks the syntax here: each member brings its own comma, and the last one of
// an object must have none. The data URLs need no escaping, since base64 uses neither quotes nor
// backslashes.
std::string buildDefaultConfiguration() {
    std::string text;
    text += "{\"components\":[";
    text += "{\"name\":\"CircularScaleComponent\",\"settings\":{";
    // The scale runs from 0 to 100, the same range as "GaugeMin" and "GaugeMax" in the legacy
    // settings.
    text += "\"bounds\":{\"max\":100,\"min\":0,\"tickInterval\":\"auto\"},";
    text += "\"direction\":\"cw\",";
    text += "\"internalTickHeightScaleFactor\":1,";
    text += "\"flipLimits\":0,";
    text += "\"innerRadius\":0.75,";
    text += "\"labelColor\":[255,252,199],";
    text += "\"labelRadius\":0.36,";
    text += "\"labelFont\":{\"font\":\"Arial\",\"fontSize\":12},";
    text += "\"labelTransparency\":1,";
    // The size repeats the width and height declared in kNeedleSvg, 1890 by 567; change them
    // together.
    text += "\"needleImage\":{\"size\":[1890,567],\"src\":\"" + svgDataUrl(kNeedleSvg) + "\"},";
    text += "\"minorTickHeightScaleFactor\":0.2,";
    text += "\"needleOffset\":[0.14,0],";
    text += "\"needleOrientation\":-45,";
    text += "\"needleRotation\":180,";
    text += "\"needleSize\":{\"height\":0.13,\"width\":0.41},";
    text += "\"outerRadius\":0.9,";
    text += "\"position\":[0.06486742424242424,0.05627705627705628,0.8917748917748918,0.8787878787878788],";
    text += "\"scaleAngle\":270,";
    text += "\"scaleAngleOffset\":135,";
    text += "\"scaleColors\":[],";
    text += "\"scaleColorsSize\":0.2,";
    text += "\"scalePosition\":[0,0,1,1],";
    text += "\"showLabels\":1,";
    text += "\"showMinorTicks\":1,";
    text += "\"showSpanLine\":1,";
    text += "\"showTicks\":1,";
    text += "\"tickColor\":[255,255,200],";
    text += "\"tickTransparency\":1,";
    text += "\"valueBarColor\":[0,114,189],";
    text += "\"valueBarPosition\":[0,0,1,1],";
    text += "\"valueBarSize\":0.2,";
    text += "\"valueBarTransparency\":1";
    text += "}},";
    text += "{\"name\":\"BackgroundImageComponent\",\"settings\":{";
    // Likewise the 500 by 500 declared in kDialFaceSvg.
    text += "\"image\":{\"size\":[500,500],\"src\":\"" + svgDataUrl(kDialFaceSvg) + "\"},";
    text += "\"position\":[0,0,1,1],";
    text += "\"scaleMode\":\"0\"";
    text += "}},";
    text += "{\"name\":\"ForegroundImageComponent\",\"settings\":{";
    // Carries no picture data: the size is zero by zero, and the source is the word "default"
    // instead of a data URL.
    text += "\"image\":{\"size\":[0,0],\"src\":\"default\",\"srcOrientation\":[]},";
    text += "\"isForeground\":1,";
    text += "\"position\":[0,0,1,1],";
    text += "\"scaleMode\":\"0\"";
    text += "}}";
    text += "],";
    // The value kinds are mixed: showBackgroundColor is the number 0, while fixedAspectRatio is
    // the text "on". "signal" is the same text that the signal table returns as its binding type.
    text += "\"settings\":{\"BindingType\":\"signal\",\"backgroundOffset\":0.14,\"backgroundOpacity\":1,"
            "\"showBackgroundColor\":0,\"fixedAspectRatio\":\"on\"},";
    text += "\"type\":\"CircularGauge\"}";
    return text;
}

/// The 25 initial members of "legacySettings", with their initial texts.
const char* const kInitialLegacySettings[][2] = {
    {"GaugeValue", "0"},
    {"CenterOffsetX", "0"},
    {"CenterOffsetY", "0"},
    {"NeedleImage", ""},
    {"NeedleXPos", "0.45"},
    {"NeedleYPos", "0.45"},
    {"NeedleHeight", "0.125"},
    {"NeedleWidth", "0.125"},
    {"NeedleInitialRotation", "0"},
    {"BackgroundImage", ""},
    {"GaugeMin", "0"},
    {"GaugeMax", "100"},
    {"GaugeArcDefined", "true"},
    {"GaugeArcRadius", "0.125"},
    {"GaugeArcStrokeWidth", "0.05"},
    {"GaugeArcColor", "#9ec0f7"},
    {"GaugeArcRotation", "0"},
    {"GaugeArcRatio", "1"},
    {"GaugeArcTransparency", "1"},
    {"ValueArcTransparency", "1"},
    {"ValueArcColor", "#002d77"},
    {"GaugeTickVisible", "true"},
    {"GaugeTickTransparency", "1"},
    {"GaugeTickColor", "#6D6E70"},
    {"ScaleColorsJSON", ""},
};

/// Built while the library loads, so that later readers only read it.
[[maybe_unused]] const std::string& kLoadedDefault = defaultConfigurationText();

}  // namespace

const std::string& defaultConfigurationText() {
    // A function-local static is initialised on the first call, by one thread only. The load-time
    // reference above makes that call; the picture pointers it needs are constants and therefore
    // already set.
    static const std::string text = buildDefaultConfiguration();
    return text;
}

Poco::JSON::Object::Ptr makeInitialLegacySettings() {
    Poco::JSON::Object::Ptr settings = new Poco::JSON::Object;
    // Every value is stored as a string, also those that look like numbers or booleans: "GaugeMax"
    // holds the text "100" and "GaugeArcDefined" the text "true".
    for (const auto& member : kInitialLegacySettings) settings->set(member[0], std::string(member[1]));
    return settings;
}

}  // namespace vorlic_webblocks_customwebblocks
