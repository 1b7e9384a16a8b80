// The history as an observer of the block thread's turns: it owns the store
// and its recorder and records each turn's changes (block thread); the
// answers to GET /api/history are read from the store on any thread.
#pragma once

#include "HistoryRecorder.hpp"
#include "HistoryStore.hpp"
#include "TurnObserver.hpp"

#include <string>

namespace vxdemo {

struct HistoryQuery;

class HistoryObserver : public TurnObserver {
public:
    /// `archive` (may be null) takes every sample and answers for the past
    /// the memory no longer holds; it outlives the observer.
    explicit HistoryObserver(const HistorySettings& settings, HistoryArchive* archive = nullptr)
        : fStore(settings), fRecorder(fStore, wallClockMs, archive), fArchive(archive) {}

    void onTurn(const TurnChanges& changes) override { fRecorder.recordTurn(changes); }

    /// The GET /api/history answer (any thread). Throws HistoryQueryError
    /// for a name the model lacks.
    std::string answerText(const HistoryQuery& query) const;
    /// The same answer as CSV (GET /api/history.csv; any thread).
    std::string answerCsv(const HistoryQuery& query) const;

private:
    HistoryStore fStore;        // read from any thread, see HistoryStore
    HistoryRecorder fRecorder;  // block thread
    HistoryArchive* fArchive;   // see HistoryArchive for its threads
};

}  // namespace vxdemo
