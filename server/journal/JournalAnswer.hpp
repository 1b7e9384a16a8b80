// The answer of a journal question as plain values (HTTP status and JSON
// body), so that the HTTP handlers only pass text in and out. A question
// the journal cannot answer gets 503 with the reason, never 404: 404 is for
// a host that keeps no such journal.
#pragma once

#include "JournalStatus.hpp"

#include <functional>
#include <string>

namespace vxdemo {

struct JournalAnswer {
    int status = 200;
    std::string body;  ///< JSON
};

/// {"ok":false,"error":MESSAGE} with `status` (and "journal": the state when given).
JournalAnswer journalErrorAnswer(int status, const std::string& message, const JournalStatus* journal = nullptr);

/// 200 with what `page` returns; std::invalid_argument from it is 400 (a
/// bad query), JournalBusy 503 "the journal is busy ..." and any other
/// JournalError 503 with the reason, both with the journal's state.
JournalAnswer answerJournalQuestion(const std::function<std::string()>& page,
                                    const std::function<JournalStatus()>& status);

}  // namespace vxdemo
