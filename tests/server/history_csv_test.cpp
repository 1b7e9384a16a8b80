// The history answer as CSV: rows that say what the JSON answer says (raw
// and reduced, the quality of each row from the runs, no value that is not a
// reading), fields a spreadsheet cannot take for formulas, and the route.
#include "test_support.hpp"

#include "HistoryCsv.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

using vxdemo::HistoryAnswer;
using vxdemo::HistorySeriesAnswer;
using vxdemo::Quality;

namespace {

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find("\r\n", at);
        out.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return out;
}

}  // namespace

TEST(HistoryCsv, EveryRowIsTheAnswersSampleOrBucketWithItsQuality) {
    HistoryAnswer a;
    HistorySeriesAnswer raw;
    raw.name = "speed";
    raw.unit = "km/h";
    raw.times = {1700000000000, 1700000000020, 1700000000040};
    raw.values = {19.5, std::nan(""), 20};
    raw.quality = {{0, Quality::Good}, {1, Quality::Stale}, {2, Quality::Good}};
    HistorySeriesAnswer reduced;
    reduced.name = "=cmd|x";  // a name a spreadsheet would run
    reduced.unit = "m, \"wet\"";
    reduced.reduced = true;
    reduced.times = {1700000000000, 1700000060000};
    reduced.min = {-1, std::nan("")};
    reduced.max = {1e300, std::nan("")};
    reduced.last = {0.25, std::nan("")};
    reduced.mean = {0.5, std::nan("")};
    reduced.good = {12, 0};
    reduced.quality = {{0, Quality::Good}, {1, Quality::Bad}};
    a.series = {raw, reduced};
    EXPECT_EQ(lines(vxdemo::historyAnswerCsv(a)),
              (std::vector<std::string>{
                  "series,unit,time_ms,time_utc,value,min,max,last,quality,mean,n",
                  "speed,km/h,1700000000000,2023-11-14T22:13:20.000Z,19.5,,,,good,,",
                  "speed,km/h,1700000000020,2023-11-14T22:13:20.020Z,,,,,stale,,",
                  "speed,km/h,1700000000040,2023-11-14T22:13:20.040Z,20,,,,good,,",
                  "\"'=cmd|x\",\"m, \"\"wet\"\"\",1700000000000,2023-11-14T22:13:20.000Z,,-1,1e+300,0.25,good,0.5,12",
                  "\"'=cmd|x\",\"m, \"\"wet\"\"\",1700000060000,2023-11-14T22:14:20.000Z,,,,,bad,,0",
              }));
    EXPECT_EQ(lines(vxdemo::historyAnswerCsv(HistoryAnswer{})).size(), 1u) << "the header alone";
}

class HistoryCsvHostTest : public vxdemo_test::HostTest {};

TEST_F(HistoryCsvHostTest, TheRouteAnswersTheSameRangeAsTheJsonAndRefusesTheSameWay) {
    start();
    vxdemo_test::HttpReply json;
    const auto deadline = std::chrono::steady_clock::now() + vxdemo_test::kWait;
    std::string range;
    while (std::chrono::steady_clock::now() < deadline) {
        json = vxdemo_test::httpGet(port, "/api/history?names=speed");
        auto m = vxdemo_test::parseObject(json.body);
        const auto from = m->getObject("kept")->get("from").convert<std::int64_t>();
        const auto to = m->getObject("kept")->get("to").convert<std::int64_t>();
        if (to - from > 500) {
            range = "names=speed&from=" + std::to_string(from) + "&to=" + std::to_string(from + 400);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_FALSE(range.empty());
    json = vxdemo_test::httpGet(port, "/api/history?" + range);
    vxdemo_test::HttpReply csv = vxdemo_test::httpGet(port, "/api/history.csv?" + range);
    ASSERT_EQ(csv.status, 200) << csv.body;
    EXPECT_EQ(csv.contentType.rfind("text/csv", 0), 0u) << csv.contentType;
    auto m = vxdemo_test::parseObject(json.body);
    auto times = m->getArray("series")->getObject(0)->getArray("times");
    const std::vector<std::string> rows = lines(csv.body);
    ASSERT_EQ(rows.size(), times->size() + 1);
    for (std::size_t i = 0; i < times->size(); ++i) {
        EXPECT_EQ(rows[i + 1].rfind("speed,km/h," + times->get(static_cast<unsigned>(i)).toString() + ",", 0), 0u)
            << rows[i + 1];
    }
    vxdemo_test::HttpReply refused = vxdemo_test::httpGet(port, "/api/history.csv?names=nope");
    EXPECT_EQ(refused.status, 400);
    EXPECT_NE(refused.body.find("unknown name"), std::string::npos) << refused.body;
}
