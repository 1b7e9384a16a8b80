/*
 * Fills the caller's message in place: a new params object, held through Poco's counted pointer,
 * takes the block's identity and the value, then goes into the message beside the action.
 */
#include "main/ValueMessage.hpp"

#include "main/Utils.hpp"

#include <string>

namespace vorlic_webblocks_customwebblocks {

void fillValueMessage(Poco::JSON::Object& message, const vx_hmi::DashboardBlock& block, double value) {
    Poco::JSON::Object::Ptr params = new Poco::JSON::Object;
    params->set("Model", block.getModelHandleAsFormatedString());
    params->set("id", block.getWebBlockInstanceId());
    params->set("value", jsonNumber(value));
    message.set("action", std::string("update"));
    message.set("params", params);
}

}  // namespace vorlic_webblocks_customwebblocks
