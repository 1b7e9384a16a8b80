#include "HistoryObserver.hpp"

#include "HistoryAnswer.hpp"
#include "HistoryQuery.hpp"

namespace vxdemo {

std::string HistoryObserver::answerText(const HistoryQuery& query) const {
    return historyAnswerJson(answerHistory(*fStore.catalog(), query, fArchive));
}

}  // namespace vxdemo
