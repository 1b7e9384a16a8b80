/*
 * Looks up message texts by catalog name and id and fills in their numbered placeholders. The
 * patterns sit in one map of UTF-8 strings, built on first use and only read afterwards. Getting a
 * text finds the pattern, converts it to UTF-16 and replaces markers such as {0} with the caller's
 * arguments, while the existence test looks only at the key. An unknown key gives a visible marker
 * text, not a failure.
 */
#include "host/message_catalog.hpp"

#include <map>
#include <utility>

namespace host {

namespace {

using Catalog = std::map<std::pair<std::string, std::string>, std::string>;

// The static is initialized once, even if several threads make the first call together. Nothing
// changes the map after that, so lookups take no lock.
const Catalog& catalog() {
    // Immortal: blocks may report during static destruction.
    static const Catalog* c = new Catalog{
        {{"VorlicHMI:dialogs", "InvalidLimitsParam"},
         "The scale limits must be a vector [min max] or [min tick max] of finite numbers, with min not above "
         "max, a tick below the range and at most 150 ticks."},
        {{"VorlicHMI:dialogs", "GaugeScaleColorsPropertyType"},
         "The scale colors must be a structure array with fields Min, Max and Color, where Min and Max are "
         "numbers with Min not above Max and Color is a vector of three values from 0 to 1."},
        {{"VorlicHMI:dialogs", "InvalidEnumDataType"},
         "The enumerated data type of this block is not a valid enumerated type."},
        {{"VorlicHMI:dialogs", "EnumDataTypeNotSet"},
         "This block uses an enumerated data type, but no type name is set."},
        {{"VorlicHMI:dialogs", "GaugeInvalidLimits"}, "The scale limit must be a finite number."},
        {{"CustomWebBlocks:messages", "InvalidDefaultColorParam"},
         "The default color must be a real double vector of at least three values (red, green, blue)."},
        {{"CustomWebBlocks:messages", "InvalidStatesParam"},
         "The states must be a cell array holding n state values and an n-by-3 matrix of colors from 0 to 255."},
        {{"VorlicHMI:errors", "InvalidConfiguration"}, "The block configuration is not valid."},
        {{"CustomWebBlocks:messages", "EmptyCustomBackgroundColorError"},
         "The custom background color is empty: give a color."},
        {{"CustomWebBlocks:messages", "InvalidCustomBackgroundColorError"},
         "The custom background color is not a valid color."},
        {{"CustomWebBlocks:messages", "InvalidConfigurationText"},
         "The configuration text is not a JSON object; the configuration was left unchanged."},
        {{"VxHost:params", "UnknownParameter"}, "The block has no parameter named '{0}'."},
        {{"VxHost:params", "ReadOnlyParameter"}, "The parameter '{0}' cannot be set."},
        {{"VxHost:params", "InvalidValue"}, "The value given for the parameter '{0}' is not valid."},
        {{"VxHost:errors", "CaughtException"}, "An error occurred: {0}"},
        {{"VxHost:errors", "EngineError"}, "The engine reported an error: {0}"},
    };
    return *c;
}

// Works in one pass and never rescans inserted text, so an argument that itself contains "{1}"
// comes out unchanged. With the argument Min, "named '{0}'." becomes "named 'Min'.".
ustring fill(const std::string& pattern, const std::vector<ustring>& args) {
    ustring out;
    const ustring p = fl::i18n::to_utf16(pattern);
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (p[i] == u'{') {
            std::size_t j = i + 1;
            std::size_t index = 0;
            // Reads at most five digits, which keeps index at 99999 or below, so it cannot
            // overflow.
            while (j < p.size() && p[j] >= u'0' && p[j] <= u'9' && j - i < 6) {
                index = index * 10 + static_cast<std::size_t>(p[j] - u'0');
                ++j;
            }
            // Needs at least one digit and the closing brace. Otherwise, as in "{}" or "{a}", the
            // brace is copied as ordinary text.
            if (j > i + 1 && j < p.size() && p[j] == u'}') {
                // A missing argument is left empty: the text stays readable.
                if (index < args.size()) out += args[index];
                // Stops on the closing brace; the loop's own increment then steps past it.
                i = j;
                continue;
            }
        }
        out += p[i];
    }
    return out;
}

}  // namespace

ustring messageText(const std::string& catalogName, const std::string& id, const std::vector<ustring>& args) {
    const auto& c = catalog();
    const auto it = c.find({catalogName, id});
    // For example "<VxHost:params:Foo>" for an unknown id Foo; the arguments are not used here.
    if (it == c.end()) return fl::i18n::to_utf16("<" + catalogName + ":" + id + ">");
    return fill(it->second, args);
}

bool hasMessage(const std::string& catalogName, const std::string& id) {
    return catalog().count({catalogName, id}) != 0;
}

}  // namespace host
