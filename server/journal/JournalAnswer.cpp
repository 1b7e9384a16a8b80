/*
 * Runs a journal question and turns its result, or the exception it ends in, into a status and a
 * JSON body.
 */
#include "JournalAnswer.hpp"

#include "JournalDatabase.hpp"
#include "JsonText.hpp"

#include <stdexcept>

namespace vxdemo {

JournalAnswer journalErrorAnswer(int status, const std::string& message, const JournalStatus* journal) {
    Poco::JSON::Object::Ptr o = new Poco::JSON::Object(Poco::JSON_PRESERVE_KEY_ORDER);
    o->set("ok", false);
    o->set("error", message);
    if (journal) o->set("journal", journalStatusObject(*journal));
    return {status, toJson(Poco::Dynamic::Var(o))};
}

JournalAnswer answerJournalQuestion(const std::function<std::string()>& page,
                                    const std::function<JournalStatus()>& status) {
    // The order of the handlers matters: JournalBusy is itself a JournalError and would otherwise
    // get the general wording.
    try {
        return {200, page()};
    } catch (const std::invalid_argument& e) {
        return journalErrorAnswer(400, e.what());
    } catch (const JournalBusy& e) {
        // Asked after the failure, so the body shows the state of that moment.
        const JournalStatus s = status();
        return journalErrorAnswer(503, e.what(), &s);
    } catch (const JournalError& e) {
        const JournalStatus s = status();
        return journalErrorAnswer(503, std::string("the journal cannot answer: ") + e.what(), &s);
    }
}

}  // namespace vxdemo
