// The configuration document: setLegacySetting and ConfigurationSetter on the
// default document and on documents of 10x and 100x its size (POCO floor:
// parsing and stringifying the same text), getCustomType on an unchanged and
// on a changing configuration, and the block information (getSerializedProps).
#include "benches.hpp"

#include "bench_support.hpp"

#include "main/ConfigurationInterface.hpp"
#include "main/CustomWebBlockInfo.hpp"
#include "main/DefaultConfiguration.hpp"
#include "main/ParamAccessors.hpp"
#include "main/Utils.hpp"

#include "host/block_info.hpp"
#include "host/json_helper.hpp"

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <Poco/JSON/Stringifier.h>

#include <memory>
#include <sstream>

namespace benchsupport {

namespace {

// The factor 1 must stay in this list and appear once: the registration loop adds the
// empty-Configuration and unchanged-document benchmarks only on that pass.
const std::size_t kFactors[] = {1, 10, 100};

std::string documentName(std::size_t factor) { return std::to_string(factor) + "x"; }

/// A block whose Configuration holds `document`.
BlockPtr blockWithDocument(const std::string& document) {
    BlockPtr block = makeBlock(Variant::SingleSignal);
    // The text goes straight into the parameter, so a caller starts from the document as given,
    // without "legacySettings" unless it is already there.
    block->setParamText("Configuration", cwb::utf8ToUtf16(document));
    return block;
}

// Every timed call starts from a document that already holds the setting, which is why its floor
// is given the text with "legacySettings" and not the plain document.
void SetLegacySetting(benchmark::State& state, const std::string& document) {
    BlockPtr block = blockWithDocument(document);
    cwb::ConfigurationInterface& ci = *block->getConfigurationInterface();
    ci.setLegacySetting("GaugeMin", u"5");  // steady state: "legacySettings" exists
    AllocScope scope(state);
    for (auto _ : state) ci.setLegacySetting("GaugeMin", u"5");
}

/// An empty Configuration every time: the default document is taken, given
/// "legacySettings" and stored.
void SetLegacySettingFromEmpty(benchmark::State& state) {
    BlockPtr block = makeBlock(Variant::SingleSignal);
    cwb::ConfigurationInterface& ci = *block->getConfigurationInterface();
    const ustring empty;
    AllocScope scope(state);
    for (auto _ : state) {
        // The reset has to be inside the loop: without it the second pass would find the document
        // stored by the first. Its cost therefore counts in the measured time, and the POCO floor
        // has no counterpart for it.
        block->setConfigurationText(empty);
        ci.setLegacySetting("GaugeMin", u"5");
    }
}

/// POCO's parser on the default document and its writer on the result (the
/// result parsed once, beforehand).
void FloorPocoDefaultWithLegacy(benchmark::State& state, const std::string& withLegacy) {
    const std::string& document = cwb::defaultConfigurationText();
    Poco::JSON::Parser resultParser;
    // Parsing the result out here leaves one parse of the default document and one write of the
    // larger result in the loop. The cost of adding the member is not part of the floor.
    const Poco::Dynamic::Var result = resultParser.parse(withLegacy);
    AllocScope scope(state);
    for (auto _ : state) {
        Poco::JSON::Parser parser;
        benchmark::DoNotOptimize(parser.parse(document));
        std::ostringstream out;
        // An indent of 0 makes POCO write the text on one line, without whitespace for layout.
        Poco::JSON::Stringifier::stringify(result, out, 0);
        benchmark::DoNotOptimize(out.str());
    }
}

void ConfigurationSetterRun(benchmark::State& state, const std::string& document) {
    BlockPtr block = blockWithDocument(document);
    // The id, the UTF-16 text and the name are made ahead of the loop, so only the setter call is
    // timed. The text equals the one the block already holds, so the setter stores the same
    // document again and the size stays constant.
    const int id = block->prmId("Configuration");
    const ustring text = cwb::utf8ToUtf16(document);
    const std::string name = "Configuration";
    AllocScope scope(state);
    for (auto _ : state) benchmark::DoNotOptimize(cwb::ConfigurationSetter(name, block.get(), text, id));
}

/// POCO's parser and writer on the same text: the document read and written once.
void FloorPocoParseStringify(benchmark::State& state, const std::string& document) {
    AllocScope scope(state);
    for (auto _ : state) {
        // The parser is built anew on every pass, so its construction is part of the floor. Two
        // rows use this function: setLegacySetting with the extended document and
        // ConfigurationSetter with the plain one.
        Poco::JSON::Parser parser;
        const Poco::Dynamic::Var parsed = parser.parse(document);
        std::ostringstream out;
        Poco::JSON::Stringifier::stringify(parsed, out, 0);
        benchmark::DoNotOptimize(out.str());
    }
}

// Parsing without writing is the measure for getCustomType, which returns a type and has no
// document to produce. The unchanged and the changing row at 1x share this floor.
void FloorPocoParse(benchmark::State& state, const std::string& document) {
    AllocScope scope(state);
    for (auto _ : state) {
        Poco::JSON::Parser parser;
        benchmark::DoNotOptimize(parser.parse(document));
    }
}

void GetCustomTypeUnchanged(benchmark::State& state, const std::string& document) {
    BlockPtr block = blockWithDocument(document);
    AllocScope scope(state);
    // Nothing writes to the block between the calls, so a result kept from an earlier read could
    // serve the later ones. The first read is inside the loop too and is averaged in with the
    // rest.
    for (auto _ : state) benchmark::DoNotOptimize(cwb::CustomWebBlock::getCustomType(block.get()));
}

/// Every read sees another text: nothing can be reused.
void GetCustomTypeChanging(benchmark::State& state, const std::string& document) {
    BlockPtr block = blockWithDocument(document);
    // The trailing space leaves the JSON value as it was but makes the text one unit longer: a
    // document of 1000 units alternates with one of 1001. The parsing work stays practically equal
    // while the texts differ.
    const ustring texts[2] = {cwb::utf8ToUtf16(document), cwb::utf8ToUtf16(document + " ")};
    const int id = block->prmId("Configuration");
    std::size_t i = 0;
    AllocScope scope(state);
    for (auto _ : state) {
        // The store is timed along with the read. The first pass writes the text the block already
        // holds; from the second pass on, each write differs from the one before, as i runs 0, 1,
        // 0, 1.
        block->setGrParamValue(id, texts[i]);
        i ^= 1;
        benchmark::DoNotOptimize(cwb::CustomWebBlock::getCustomType(block.get()));
    }
}

BlockPtr publishedBlock(const std::string& document) {
    BlockPtr block = blockWithDocument(document);
    // The same 12.5 is written as "Value" in floorProps; change both together, or the measured
    // properties and their floor no longer describe the same block.
    block->publishValue(12.5);
    return block;
}

void GetSerializedProps(benchmark::State& state, const std::string& document) {
    BlockPtr block = publishedBlock(document);
    AllocScope scope(state);
    for (auto _ : state) {
        // A new info object is made and destroyed on every pass, so its lifetime cost is measured.
        // The floor builds its own info object per pass as well.
        std::unique_ptr<WebBlockInfo> info(block->createBlockInfo());
        Poco::JSON::Object::Ptr props = new Poco::JSON::Object;
        info->getSerializedProps(props);
        benchmark::DoNotOptimize(props.get());
    }
}

/// Narrows an ASCII text: the least a UTF-16 to UTF-8 conversion can do.
std::string narrowed(const ustring& text) {
    std::string out(text.size(), '\0');
    // Each UTF-16 unit becomes exactly one byte, which is valid UTF-8 only below 0x80. A unit such
    // as 0xE9 would come out as the single byte 0xE9 instead of the pair 0xC3 0xA9, so the
    // documents must stay ASCII.
    for (std::size_t i = 0; i < text.size(); ++i) out[i] = static_cast<char>(text[i]);
    return out;
}

/// The host's own properties and the same four members set with POCO, the
/// stored document narrowed to UTF-8 by a plain loop.
Poco::JSON::Object::Ptr floorProps(const cwb::CustomWebBlock& block, const std::string& background) {
    vx_hmi::DashboardBlockInfo info(&block);
    Poco::JSON::Object::Ptr props = new Poco::JSON::Object;
    info.getSerializedProps(props);
    // The stored text is read and narrowed on every call, whereas the background colour arrives
    // already converted by the caller.
    props->set("Configuration", narrowed(block.configurationText()));
    props->set("blockOrientation", block.getOrientationAsString());
    props->set("CustomBackgroundColor", background);
    props->set("Value", 12.5);
    return props;
}

void FloorPocoSerializedProps(benchmark::State& state, const std::string& document) {
    BlockPtr block = publishedBlock(document);
    const std::string background = cwb::utf16ToUtf8(block->getParamText("CustomBackgroundColor"));
    AllocScope scope(state);
    // The temporary pointer returned by floorProps lives until the end of the full expression, so
    // the raw pointer is still valid inside DoNotOptimize.
    for (auto _ : state) benchmark::DoNotOptimize(floorProps(*block, background).get());
}

void BlockInfoText(benchmark::State& state, const std::string& document) {
    BlockPtr block = publishedBlock(document);
    AllocScope scope(state);
    for (auto _ : state) {
        std::unique_ptr<WebBlockInfo> info(block->createBlockInfo());
        // The text is asked of the info object directly, so this row covers collecting the
        // properties and writing them out; its floor adds a Stringifier run to floorProps for the
        // same reason.
        benchmark::DoNotOptimize(info->getExtendedWebBlockConfigParams());
    }
}

/// The floor of the properties, stringified by POCO.
void FloorPocoBlockInfoText(benchmark::State& state, const std::string& document) {
    BlockPtr block = publishedBlock(document);
    const std::string background = cwb::utf16ToUtf8(block->getParamText("CustomBackgroundColor"));
    AllocScope scope(state);
    for (auto _ : state) {
        std::ostringstream out;
        Poco::JSON::Stringifier::stringify(floorProps(*block, background), out, 0);
        benchmark::DoNotOptimize(out.str());
    }
}

}  // namespace

void registerConfigurationBenchmarks() {
    // Each series pairs a text size in bytes with the name of the benchmark that ran on it;
    // addScaling takes them after the loop, when every factor has added its point.
    std::vector<std::pair<double, std::string>> legacyPoints, setterPoints, typePoints;
    for (const std::size_t factor : kFactors) {
        const std::string document = scaledDocument(factor);
        // The document as setLegacySetting keeps it: with "legacySettings".
        std::string withLegacy;
        {
            // This throwaway block runs the very setter being measured, so the floor parses and
            // writes the text that setter really leaves behind.
            BlockPtr block = blockWithDocument(document);
            block->getConfigurationInterface()->setLegacySetting("GaugeMin", u"5");
            withLegacy = cwb::utf16ToUtf8(block->getParamText("Configuration"));
        }
        const std::string suffix = documentName(factor);
        const std::string legacy = "SetLegacySetting/" + suffix;
        const std::string setter = "ConfigurationSetter/" + suffix;
        const std::string changing = "GetCustomType/Changing/" + suffix;
        // The extra "withLegacy" part keeps this name apart from the setter's floor, which would
        // otherwise be identical for the same suffix.
        const std::string legacyFloor = "Floor/PocoParseStringify/withLegacy/" + suffix;
        const std::string setterFloor = "Floor/PocoParseStringify/" + suffix;
        const std::string parseFloor = "Floor/PocoParse/document/" + suffix;
        // The library keeps its own copy of the extra argument, so the benchmark can run after
        // document and withLegacy have gone out of scope at the end of this pass.
        benchmark::RegisterBenchmark(legacy.c_str(), SetLegacySetting, document);
        benchmark::RegisterBenchmark(legacyFloor.c_str(), FloorPocoParseStringify, withLegacy);
        benchmark::RegisterBenchmark(setter.c_str(), ConfigurationSetterRun, document);
        benchmark::RegisterBenchmark(setterFloor.c_str(), FloorPocoParseStringify, document);
        benchmark::RegisterBenchmark(changing.c_str(), GetCustomTypeChanging, document);
        benchmark::RegisterBenchmark(parseFloor.c_str(), FloorPocoParse, document);
        addRow("setLegacySetting, document " + suffix, legacy, legacyFloor, copyFloor(4 * withLegacy.size()),
               Goal{0, 1.5, false});
        addRow("ConfigurationSetter, document " + suffix, setter, setterFloor, copyFloor(4 * document.size()),
               Goal{0, 1.5, false});
        addRow("getCustomType, changing document " + suffix, changing, parseFloor, copyFloor(2 * document.size()),
               Goal{0, 1.5, false});
        // The size here is that of withLegacy, the text the timed calls work on, and not that of
        // the shorter input document.
        legacyPoints.emplace_back(static_cast<double>(withLegacy.size()), legacy);
        setterPoints.emplace_back(static_cast<double>(document.size()), setter);
        typePoints.emplace_back(static_cast<double>(document.size()), changing);

        if (factor == 1) {
            benchmark::RegisterBenchmark("SetLegacySetting/FromEmpty", SetLegacySettingFromEmpty);
            benchmark::RegisterBenchmark("Floor/PocoDefaultWithLegacy", FloorPocoDefaultWithLegacy, withLegacy);
            // The starting text and the result differ in size here, so each is weighted by itself:
            // with 1000 and 1100 bytes, copyFloor gets 2000 + 2200 = 4200, while the 1x row above
            // passes 4 * 1100 = 4400.
            addRow("setLegacySetting, empty Configuration", "SetLegacySetting/FromEmpty",
                   "Floor/PocoDefaultWithLegacy", copyFloor(2 * document.size() + 2 * withLegacy.size()),
                   Goal{0, 1.5, false});
            benchmark::RegisterBenchmark("GetCustomType/Unchanged/1x", GetCustomTypeUnchanged, document);
            // This row sets the first Goal field and leaves the second at 0, the reverse of the
            // other rows in this function. It reuses the parse floor registered earlier in the
            // same pass.
            addRow("getCustomType, unchanged document 1x", "GetCustomType/Unchanged/1x", parseFloor,
                   copyFloor(2 * document.size()), Goal{1000, 0, false});
        }
        const std::string props = "GetSerializedProps/" + suffix;
        const std::string propsFloor = "Floor/PocoSerializedProps/" + suffix;
        const std::string text = "BlockInfoText/" + suffix;
        const std::string textFloor = "Floor/PocoBlockInfoText/" + suffix;
        benchmark::RegisterBenchmark(props.c_str(), GetSerializedProps, document);
        benchmark::RegisterBenchmark(propsFloor.c_str(), FloorPocoSerializedProps, document);
        benchmark::RegisterBenchmark(text.c_str(), BlockInfoText, document);
        benchmark::RegisterBenchmark(textFloor.c_str(), FloorPocoBlockInfoText, document);
        // The two block information groups are compared with their floors at each size but feed no
        // scaling series.
        addRow("getSerializedProps, document " + suffix, props, propsFloor, copyFloor(3 * document.size()),
               Goal{0, 1.5, false});
        addRow("block info text, document " + suffix, text, textFloor, copyFloor(3 * document.size()),
               Goal{0, 1.5, false});
    }
    addScaling("setLegacySetting", "bytes", legacyPoints);
    addScaling("ConfigurationSetter", "bytes", setterPoints);
    addScaling("getCustomType, changing document", "bytes", typePoints);
}

}  // namespace benchsupport
