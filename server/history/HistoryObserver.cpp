/*
 * Answers a history query as JSON or CSV; the catalogue pointer lives through the whole
 * expression, so a reset meanwhile cannot free the series.
 */
#include "HistoryObserver.hpp"

#include "HistoryAnswer.hpp"
#include "HistoryCsv.hpp"
#include "HistoryQuery.hpp"

namespace vxdemo {

std::string HistoryObserver::answerText(const HistoryQuery& query) const {
    return historyAnswerJson(answerHistory(*fStore.catalog(), query, fArchive));
}

std::string HistoryObserver::answerCsv(const HistoryQuery& query) const {
    return historyAnswerCsv(answerHistory(*fStore.catalog(), query, fArchive));
}

}  // namespace vxdemo
