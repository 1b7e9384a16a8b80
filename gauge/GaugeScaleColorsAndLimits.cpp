/*
 * Converts the gauge's colour bands and limits between engine arrays and the texts stored in the
 * block. Each setter checks its whole input first, then stores the text and notifies the front
 * end, so a refused value changes nothing. The getters rebuild arrays from the stored texts, which
 * means that ScaleColors and Limits hold no data of their own: the bands live as JSON in
 * ScaleColorsJSON, the limits in GaugeMin, GaugeMax and TickInterval.
 */
#include "gauge/GaugeScaleColorsAndLimits.hpp"

#include "gauge/CustomGaugeWebBlockPrmDescs.hpp"
#include "main/Utils.hpp"

#include "host/block.hpp"
#include "host/web_block.hpp"

#include <Poco/Exception.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <string>

namespace vorlic_webblocks_customwebblocks {

namespace {

using Table = CustomGaugeWebBlockPrmDescs;

// Field names of a band in the struct; the setter reads and the JSON text uses the same three, so
// a change here must be made in both functions below.
const char* kBandFields[] = {"Min", "Max", "Color"};

int idOf(Table::Row row) { return Table::getInstance().paramId(row); }

// Valid just for rows below kStringParamCount; ScaleMin and the rows after it have no entry in
// this array.
const char* keyOf(Table::Row row) { return Table::stringParams()[static_cast<std::size_t>(row)].jsonKey; }

// Stores without telling the front end, so callers pair it with notify() for the same row and
// text.
void store(VXBlock* block, Table::Row row, const ustring& text) {
    block->setGrParamValue(idOf(row), text);
}

void notify(VXBlock* block, Table::Row row, const ustring& text) {
    WebBlock::notifyWebContentOfParamUpdate(dynamic_cast<WebBlock*>(block), keyOf(row), text, false);
}

vxsvDiagnostic invalidScaleColors() {
    return vxsvCreateDiagnostic(VorlicHMI::errors::InvalidConfiguration(), u"");
}


/// Empty text for a parameter that was never set.
std::string storedText(const VXBlock* block, Table::Row row) {
    const ustring* text = block->getGrPrmValue(Table::getInstance().descriptor(row));
    return text ? utf16ToUtf8(*text) : std::string();
}

// Conversion also accepts a number written as JSON text, such as "10". The caller takes over the
// new array.
kxArray* newScalar(const Poco::Dynamic::Var& value) { return kxCreateDoubleScalar(value.convert<double>()); }

}  // namespace

vxsvDiagnostic setGaugeScaleColors(VXBlock* block, const kxArray* value, const VXPrmDesc* /*desc*/) {
    if (!block || !value || !kxIsStruct(value)) return invalidScaleColors();

    const std::size_t count = kxGetNumberOfElements(value);
    Poco::JSON::Array::Ptr bands = new Poco::JSON::Array;
    // One bad band ends the call before anything is stored, so earlier good bands are not kept. An
    // empty struct skips the loop and is stored as an empty JSON array, not as empty text.
    for (std::size_t i = 0; i < count; ++i) {
        Poco::JSON::Object::Ptr band = new Poco::JSON::Object;
        double minimum = 0;
        double maximum = 0;
        if (!readBandLimit(kxGetField(value, i, "Min"), minimum)) return invalidScaleColors();
        band->set("Min", jsonNumber(minimum));
        if (!readBandLimit(kxGetField(value, i, "Max"), maximum)) return invalidScaleColors();
        // Equal limits pass, so 20 to 20 is accepted and 20 to 10 is not. The negated form also
        // refuses a NaN maximum, for which a plain "less than" test would be false.
        if (!(maximum >= band->getValue<double>("Min"))) return invalidScaleColors();
        band->set("Max", jsonNumber(maximum));
        double color[3] = {0, 0, 0};
        if (!readColor(kxGetField(value, i, "Color"), 1.0, color)) return invalidScaleColors();
        band->set("Color", makeColorArray(color[0], color[1], color[2]));
        bands->add(band);
    }

    const ustring text = utf8ToUtf16(toCompactJson(bands));
    store(block, Table::ScaleColorsJSON, text);
    notify(block, Table::ScaleColorsJSON, text);
    return nullptr;
}

kxArray* getGaugeScaleColors(VXBlock* block, const VXPrmDesc* /*desc*/) {
    if (!block) return nullptr;
    const ustring text = block->getGrParamUValue(idOf(Table::ScaleColorsJSON), false);
    if (text.empty()) return nullptr;

    Poco::Dynamic::Var root;
    try {
        Poco::JSON::Parser parser;
        root = parser.parse(utf16ToUtf8(text));
    } catch (const Poco::Exception&) {
        // Not JSON: the engine sees no value.
        return nullptr;
    }

    Poco::JSON::Array::Ptr list;
    // A lone JSON object counts as one band, so {"Min":0,...} and [{"Min":0,...}] give the same
    // 1-by-1 struct.
    std::size_t count = 1;
    if (isJsonArray(root)) {
        list = root.extract<Poco::JSON::Array::Ptr>();
        count = list->size();
    }

    // Held by KxArrayPtr until the end, so that a conversion error in a later band does not leak
    // the struct.
    KxArrayPtr result(kxCreateStructMatrix(count, 1, 3, kBandFields));
    for (std::size_t i = 0; i < count; ++i) {
        // Anything but an object here raises the JSON library's conversion error.
        const Poco::JSON::Object::Ptr band =
            list ? list->get(static_cast<unsigned>(i)).extract<Poco::JSON::Object::Ptr>()
                 : root.extract<Poco::JSON::Object::Ptr>();
        kxSetField(result.get(), i, "Min", newScalar(band->get("Min")));
        kxSetField(result.get(), i, "Max", newScalar(band->get("Max")));

        KxArrayPtr color(kxCreateDoubleMatrix(1, 3, kxREAL));
        const Poco::Dynamic::Var colorValue = band->get("Color");
        // A colour that is not an array leaves the matrix as it was created. From an array the
        // first three components are taken and further ones ignored.
        if (isJsonArray(colorValue)) {
            const Poco::JSON::Array::Ptr components = colorValue.extract<Poco::JSON::Array::Ptr>();
            double* pr = kxGetPr(color.get());
            for (unsigned c = 0; c < 3; ++c) pr[c] = components->get(c).convert<double>();
        }
        // release() passes the matrix to the struct, which holds it from here on.
        kxSetField(result.get(), i, "Color", color.release());
    }
    return result.release();
}

vxsvDiagnostic setGaugeLimits(VXBlock* block, const kxArray* value, const VXPrmDesc* /*desc*/) {
    double minimum = 0;
    double maximum = 0;
    double tick = 0;
    // All three numbers must be read before the first store, so the limits change together or not
    // at all.
    if (!block || !value || !readLimits(value, minimum, maximum, tick))
        return vxsvCreateDiagnosticFromMessageID("VorlicHMI:dialogs", "InvalidLimitsParam");

    const ustring minText = utf8ToUtf16(doubleToText(minimum));
    const ustring maxText = utf8ToUtf16(doubleToText(maximum));
    const ustring tickText = utf8ToUtf16(doubleToText(tick));
    store(block, Table::GaugeMin, minText);
    store(block, Table::GaugeMax, maxText);
    store(block, Table::TickInterval, tickText);
    // Sent after all three are stored, so the block already holds the complete new set when the
    // first notice goes out.
    notify(block, Table::GaugeMin, minText);
    notify(block, Table::GaugeMax, maxText);
    notify(block, Table::TickInterval, tickText);
    return nullptr;
}

kxArray* getGaugeLimits(VXBlock* block, const VXPrmDesc* /*desc*/) {
    if (!block) return nullptr;
    const double minimum = textToDoubleLenient(storedText(block, Table::GaugeMin));
    const double maximum = textToDoubleLenient(storedText(block, Table::GaugeMax));
    const std::string tickText = storedText(block, Table::TickInterval);
    // The word "auto" has no number, so it is reported as -1: the default texts "0", "100" and
    // "auto" come back as 0, 100 and -1.
    const double tick = tickText == "auto" ? -1.0 : textToDoubleLenient(tickText);
    return makeLimitsArray(minimum, maximum, tick);
}

}  // namespace vorlic_webblocks_customwebblocks
