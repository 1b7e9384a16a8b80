/*
 * Turns a JournalStatus into the forms others read: a state name, a JSON object, that object as
 * text, and the sentence for a refused action. The functions keep nothing between calls and work
 * only from the status passed in.
 */
#include "JournalStatus.hpp"

#include "JsonText.hpp"


namespace vxdemo {

const char* journalStateName(JournalState state) {
    switch (state) {
        case JournalState::Ok: return "ok";
        case JournalState::Behind: return "behind";
        case JournalState::Failing: return "failing";
    }
    // Reached only by a value outside the enumeration, which is reported as the worst state.
    return "failing";
}

Poco::JSON::Object::Ptr journalStatusObject(const JournalStatus& s) {
    Poco::JSON::Object::Ptr o = new Poco::JSON::Object(Poco::JSON_PRESERVE_KEY_ORDER);
    o->set("state", std::string(journalStateName(s.state)));
    o->set("reason", s.reason);
    o->set("waiting", s.waiting);
    o->set("waitingBytes", static_cast<std::uint64_t>(s.waitingBytes));
    o->set("notWritten", s.notWritten);
    o->set("written", s.written);
    o->set("spilled", s.spilled);
    o->set("spillBytes", s.spillBytes);
    if (!s.recovered.empty()) o->set("recovered", s.recovered);
    return o;
}

std::string journalStatusJson(const JournalStatus& s) { return toJson(Poco::Dynamic::Var(journalStatusObject(s))); }

std::string journalRefusal(const JournalStatus& s) {
    // The sentence always names a cause, even when the status carries no reason.
    return "the journal cannot record this: " + (s.reason.empty() ? std::string("it is not writing") : s.reason);
}

}  // namespace vxdemo
