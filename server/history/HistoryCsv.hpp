// The history answer as CSV (GET /api/history.csv): one row per sample or
// bucket of each series, in the order of the names, times as Unix ms and as
// ISO 8601 UTC. Pure; any thread.
#pragma once

#include "HistoryAnswer.hpp"

#include <string>

namespace vxdemo {

/// Header: series,unit,time_ms,time_utc,value,min,max,last,quality. A raw
/// sample fills value (min, max and last empty), a reduced bucket min, max
/// and last (value empty); a value that is not a reading is empty. Names
/// and units are quoted when they need it, and a leading =, +, - or @ is
/// escaped so that a spreadsheet never runs one as a formula.
std::string historyAnswerCsv(const HistoryAnswer& answer);

}  // namespace vxdemo
