// The value traffic of a block: tuning events from the front end with any
// event name and text, on unbound blocks and blocks bound to a signal, a
// parameter or a variable, mixed with publications and source updates.
// Oracle for the number: Boost's lexical_cast, which the conversion follows.
#include "FuzzEnvironment.hpp"
#include "FuzzInput.hpp"
#include "FuzzTargets.hpp"

#include "main/CustomWebBlock.hpp"

#include <boost/lexical_cast.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace vxfuzz {

namespace {

namespace cwb = vorlic_webblocks_customwebblocks;

// NaN differs from itself under ==, yet a text such as "nan" converts to it, so two NaNs have to
// count as the same number.
bool sameDouble(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// The longest result is a sign, 309 digits, a point and 6 decimals, 317 characters in all, so 400
// bytes hold any finite double. For example, 7.25 becomes "7.250000".
std::string fixedText(double value) {
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%f", value);
    return buffer;
}

}  // namespace

int fuzzTuningUpdate(const std::uint8_t* data, std::size_t size) {
    initialise();
    FuzzInput in(data, size);
    const std::unique_ptr<FuzzBlock> made = makeFuzzBlock(in);
    host::Workspace& workspace = made->workspace;
    const BlockKind kind = made->kind;
    std::unique_ptr<vx_hmi::DashboardBlock>& block = made->block;
    cwb::CustomWebBlock* custom = made->custom;

    const auto binding = static_cast<vx_hmi::BindingKind>(in.pick(4));
    const std::string target = "k";
    const double initial = 7.25;
    // The source is created before the block is bound to it. 7.25 is exact in binary, so it can be
    // compared without tolerance.
    if (binding == vx_hmi::BindingKind::Parameter) workspace.setParameter(target, initial);
    if (binding == vx_hmi::BindingKind::Variable) workspace.setVariable(target, initial);
    block->setBinding({binding, target});
    // These two kinds have a number in the workspace that can be read back. With the others there
    // is no such source, and boundValue must not be asked.
    const bool boundToSource =
        binding == vx_hmi::BindingKind::Parameter || binding == vx_hmi::BindingKind::Variable;
    const auto boundValue = [&] {
        return binding == vx_hmi::BindingKind::Variable ? workspace.variable(target) : workspace.parameter(target);
    };

    host::testing::Recorder recorder;
    // Two valid events and near misses in ending, case and length; known below accepts the exact
    // spellings alone.
    static const std::vector<std::string> events = {"ValueChanging", "ValueChanged", "ValueChange", "valuechanged",
                                                    ""};
    for (int step = 0; step < 8 && !in.empty(); ++step) {
        const std::size_t firstPublication = recorder.publications().size();
        // Read before the operation is chosen, for the check at the end of the step that all four
        // share.
        const ustring configuration = storedText(*block, "Configuration");
        const std::uint8_t op = in.byte() % 4;
        if (op == 0) {
            const std::string event = (in.byte() & 7) != 0 ? in.pickFrom(events) : in.bytes();
            const ustring value = in.anyText();
            const std::string what = std::string("handleTuningUpdate(\"") + event + "\") on " + blockKindName(kind);
            const bool known = event == "ValueChanging" || event == "ValueChanged";
            const ustring valueBefore = storedText(*block, "Value");
            const double sourceBefore = boundToSource ? boundValue() : 0;

            // What Boost's conversion makes of the text.
            bool convertible = true;
            double number = 0;
            try {
                // The cast takes the whole text or raises: "1e3" gives 1000, while "1x" and the
                // empty text are not convertible.
                number = boost::lexical_cast<double>(fl::i18n::to_utf8(value));
            } catch (const boost::bad_lexical_cast&) {
                convertible = false;
            }

            // Stays false if the call raises, so the last check of this branch also demands an
            // unchanged source after an exception.
            bool reached = false;
            const unsigned allowed = custom ? kLexicalCast : kNone;
            const bool returned = guarded(what.c_str(), allowed, [&] { reached = block->handleTuningUpdate(event, value); });

            // Holds even when the conversion fails: "ValueChanged" with "abc" must leave "abc" in
            // Value, although the bound source keeps its number.
            if (storedText(*block, "Value") != (known ? value : valueBefore))
                fail(what + ": Value is not the text of a known event, or changed for another");
            if (custom) {
                const bool shouldReach = known && boundToSource && convertible;
                // Raising is accepted in one case, a known event on a bound source with a text
                // that is no number. Returning false is equally accepted there.
                if (!returned && !(known && boundToSource && !convertible))
                    fail(what + ": raised where the text needs no conversion or is a number");
                if (returned && reached != shouldReach) fail(what + ": wrong answer");
                if (shouldReach && !sameDouble(boundValue(), number))
                    fail(what + ": the model got another number than Boost's conversion gives");
            }
            if (boundToSource && !reached && !sameDouble(boundValue(), sourceBefore))
                fail(what + ": the model changed although the value did not reach it");
        } else if (op == 1) {
            const double value = in.number();
            const std::string what = "publishValue on " + std::string(blockKindName(kind));
            const std::string latestBefore = block->copyLatestValueText();
            // The custom web block skips a repeat of the value it published last.
            const bool repeat = custom && value == custom->getLastPublishedValue() && !latestBefore.empty();
            guarded(what.c_str(), kNone, [&] { block->publishValue(value); });
            if (block->copyLatestValueText() != (repeat ? latestBefore : fixedText(value)))
                fail(what + ": latest value text is not the %f text of the last value");
        } else if (op == 2) {
            // This operation and the next have no expected result of their own; they must raise
            // nothing and pass the shared checks below.
            const ustring value = in.anyText();
            guarded("onSetParamValue", kNone, [&] { block->onSetParamValue(value); });
        } else {
            const double value = in.number();
            guarded("handleSourceValueUpdate", kNone, [&] { block->handleSourceValueUpdate(value); });
        }
        if (storedText(*block, "Configuration") != configuration) fail("value traffic changed the Configuration");
        requirePublicationsJson(recorder, firstPublication, "value traffic");
    }
    requireBlockInfoJson(*block, std::string("after value traffic on ") + blockKindName(kind));
    return 0;
}

}  // namespace vxfuzz
