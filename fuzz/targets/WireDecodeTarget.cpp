// The demo host's decoding of browser messages, and the replies it builds
// from what it decoded. Decoding never throws; it gives a message or a
// reason; every reply is JSON that both readers accept; a named value sent
// back to a browser decodes to the same name and text.
#include "FuzzEnvironment.hpp"
#include "FuzzInput.hpp"
#include "FuzzTargets.hpp"

#include "JsonText.hpp"
#include "WireProtocol.hpp"

#include <cmath>

namespace vxfuzz {

namespace wire = vxdemo::wire;

int fuzzWireDecode(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    wire::Decoded decoded;
    guarded("decodeClientMessage", kNone, [&] { decoded = wire::decodeClientMessage(text); });

    if (decoded.message.has_value() == !decoded.error.empty())
        fail("decodeClientMessage gave both or neither of a message and an error");
    if (!decoded.message) {
        std::string reply;
        guarded("encodeError", kNone, [&] { reply = wire::encodeError(decoded.error, decoded.id); });
        requireJson(reply, "error reply");
        return 0;
    }
    if (const auto* param = std::get_if<wire::ParamMessage>(&*decoded.message)) {
        if (param->name.empty() || param->name.size() > wire::kMaxNameBytes) fail("decoded name out of bounds");
        if (!std::isfinite(param->handle)) fail("decoded handle not finite");
        if (!vxdemo::isValidUtf8(param->name) || !vxdemo::isValidUtf8(param->value))
            fail("decoded name or value is not valid UTF-8");
        const std::string echo = wire::encodeParamText(param->handle, param->name, param->value);
        requireJson(echo, "named value sent back");
        const wire::Decoded again = wire::decodeClientMessage(echo);
        const auto* back = again.message ? std::get_if<wire::ParamMessage>(&*again.message) : nullptr;
        if (!back || back->handle != param->handle || back->name != param->name || back->value != param->value)
            fail("a named value sent back does not decode to the same name and text");
    } else if (const auto* tuning = std::get_if<wire::TuningMessage>(&*decoded.message)) {
        if (tuning->event != "ValueChanging" && tuning->event != "ValueChanged") fail("decoded an unknown event");
        if (!vxdemo::isValidUtf8(tuning->value)) fail("decoded tuning text is not valid UTF-8");
        requireJson(wire::encodeParamText(tuning->handle, "Value", tuning->value), "Value sent back");
    }
    requireJson(wire::encodeSaved("model.json", decoded.id), "saved reply");
    return 0;
}

}  // namespace vxfuzz
