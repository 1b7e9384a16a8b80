// The compact wire's model state: a browser that holds the keyframe and
// applies every delta sees every value, quality and time the plain model
// message would show, while a delta carries only what changed.
#include "CompactState.hpp"

#include <gtest/gtest.h>

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using vxdemo::Quality;
using vxdemo::Stamp;
using vxdemo::wire::CompactState;
using vxdemo::wire::StateSnapshot;
using Poco::JSON::Array;
using Poco::JSON::Object;

/// What the page holds: the names and, per index, value and stamp as shown.
struct Shown {
    // Signals, then parameters, then variables in one flat list, so index i means the same entry
    // here, in values and in stamps.
    std::vector<std::string> names;
    std::vector<double> values;
    struct S {
        std::string quality = "waiting";
        // Set when a stamp arrived with offset 0: its time is then read as the at of the latest
        // message, so it moves on with each step without being sent again.
        bool follows = false;
        std::int64_t time = 0;
        std::string reason;
    };
    std::vector<S> stamps;
    std::int64_t at = 0;

    // Plays the browser: a names message sizes the tables, and each state message then overwrites
    // only the indices it mentions. The ASSERTs in here leave only this function, so the calling
    // test goes on unless it looks for failures itself.
    void apply(const std::string& text) {
        Poco::JSON::Parser parser;
        const Object::Ptr m = parser.parse(text).extract<Object::Ptr>();
        const std::string type = m->getValue<std::string>("type");
        if (type == "names") {
            // New names throw away everything held, since an index may now mean another entry. The
            // state message that follows therefore has to bring every value and stamp.
            names.clear();
            for (const char* g : {"signals", "parameters", "variables"}) {
                const Array::Ptr a = m->getArray(g);
                for (std::size_t i = 0; i < a->size(); ++i) names.push_back(a->getElement<std::string>(static_cast<unsigned>(i)));
            }
            values.assign(names.size(), NAN);
            stamps.assign(names.size(), S());
            return;
        }
        ASSERT_EQ(type, "state");
        at = m->getValue<std::int64_t>("at");
        // The member i holds pairs of first index and count, while v is one flat list in the same
        // order. With i [0,1,2,1] and v [1.5,4], values[0] becomes 1.5 and values[2] becomes 4;
        // index 1 keeps what it had.
        const Array::Ptr runs = m->getArray("i"), v = m->getArray("v"), q = m->getArray("q");
        // Position in v, carried on from one run to the next and not restarted with each.
        std::size_t k = 0;
        for (std::size_t r = 0; r + 1 < runs->size(); r += 2) {
            const std::size_t first = runs->getElement<std::size_t>(static_cast<unsigned>(r));
            const std::size_t count = runs->getElement<std::size_t>(static_cast<unsigned>(r + 1));
            for (std::size_t i = first; i < first + count; ++i, ++k) {
                ASSERT_LT(i, values.size());
                // A null in v stands for a number JSON cannot hold; it is kept as NaN so that it
                // differs from a real 0.
                const Poco::Dynamic::Var x = v->get(static_cast<unsigned>(k));
                values[i] = x.isEmpty() ? NAN : x.convert<double>();
            }
        }
        // The runs must account for exactly the values sent; a surplus in v would otherwise pass
        // unnoticed.
        ASSERT_EQ(k, v->size());
        for (std::size_t e = 0; e < q->size(); ++e) {
            const Array::Ptr entry = q->getArray(static_cast<unsigned>(e));
            const std::size_t i = entry->getElement<std::size_t>(0);
            ASSERT_LT(i, stamps.size());
            S s;
            s.quality = entry->getElement<std::string>(1);
            const Poco::Dynamic::Var off = entry->get(2);
            // Three forms of offset: null means no time at all, 0 means the stamp moves with at,
            // and anything else is a fixed age. With at 1100 and offset 100 the stamp stays at
            // 1000, however far later messages move at.
            s.follows = !off.isEmpty() && off.convert<std::int64_t>() == 0;
            s.time = off.isEmpty() || s.follows ? 0 : at - off.convert<std::int64_t>();
            // The reason is there only when there is one. Since s starts empty, an entry without
            // it also clears the reason shown before.
            if (entry->size() > 3) s.reason = entry->getElement<std::string>(3);
            stamps[i] = s;
        }
    }
    std::int64_t timeAt(std::size_t i) const { return stamps[i].follows ? at : stamps[i].time; }
};

const char* qualityText(Quality q) { return vxdemo::qualityName(q); }

/// The page shows exactly what the snapshot holds.
void expectShows(const Shown& page, const StateSnapshot& s, const std::string& when) {
    // Ends the comparison on a size mismatch, because the loop below indexes both sides by the
    // same i.
    ASSERT_EQ(page.values.size(), s.values.size()) << when;
    for (std::size_t i = 0; i < s.values.size(); ++i) {
        // NaN never compares equal to itself, and infinities also reach the page as null, so
        // whatever is not finite is checked as NaN.
        if (std::isfinite(s.values[i])) {
            EXPECT_EQ(page.values[i], s.values[i]) << when << " value " << i;
        } else {
            EXPECT_TRUE(std::isnan(page.values[i])) << when << " value " << i;
        }
        EXPECT_EQ(page.stamps[i].quality, qualityText(s.stamps[i].quality)) << when << " quality " << i;
        // A waiting entry goes out without a time, which the page holds as 0, whatever timeMs the
        // snapshot has.
        const std::int64_t time = s.stamps[i].quality == Quality::Waiting ? 0 : s.stamps[i].timeMs;
        EXPECT_EQ(page.timeAt(i), time) << when << " time " << i;
        // Only bad and stale stamps are expected to show a reason; for the other qualities the
        // page must show none, even if the snapshot has one.
        const bool carries = s.stamps[i].quality == Quality::Bad || s.stamps[i].quality == Quality::Stale;
        EXPECT_EQ(page.stamps[i].reason, carries ? s.stamps[i].reason : "") << when;
    }
}

// Values and stamps must be given in index order, signals before parameters. The variables are
// left unset, which is why the expected texts show an empty list.
StateSnapshot snapshot(std::vector<std::string> signals, std::vector<std::string> parameters, std::vector<double> values,
                       std::vector<Stamp> stamps, std::int64_t now = 1000, double time = 0) {
    StateSnapshot s;
    s.signals = std::move(signals);
    s.parameters = std::move(parameters);
    s.values = std::move(values);
    s.stamps = std::move(stamps);
    s.now = now;
    s.time = time;
    return s;
}

Stamp good(std::int64_t t) { return Stamp{Quality::Good, t, {}}; }

TEST(CompactState, EachDeltaCarriesOnlyWhatChanged) {
    // Two sines stamped at each step, a parameter stamped at loading.
    const StateSnapshot first = snapshot({"a", "b"}, {"p"}, {1, 2, 3}, {good(1000), good(1000), good(500)}, 1000);
    struct Case {
        const char* what;
        StateSnapshot next;
        const char* text;  // the whole delta
    };
    // In the starting snapshot the sines' stamps equal its time (1000), so they follow. A next
    // stamp of 1100 at time 1100 still follows and sends nothing, while one that stays at 1000 has
    // to be sent with offset 100. The parameter's 500 is a fixed time and needs no entry until it
    // is written.
    const std::vector<Case> cases = {
        {"nothing changed but the step: the sines follow its time",
         snapshot({"a", "b"}, {"p"}, {1, 2, 3}, {good(1100), good(1100), good(500)}, 1100, 0.1),
         R"({"type":"state","time":0.1,"now":1100,"at":1100,"i":[],"v":[],"q":[]})"},
        {"two values changed",
         snapshot({"a", "b"}, {"p"}, {1.5, 2, 4}, {good(1100), good(1100), good(500)}, 1100, 0.1),
         R"({"type":"state","time":0.1,"now":1100,"at":1100,"i":[0,1,2,1],"v":[1.5,4],"q":[]})"},
        {"a signal went stale: its quality and its own time, as an offset",
         snapshot({"a", "b"}, {"p"}, {1, 2, 3}, {Stamp{Quality::Stale, 1000, {}}, good(1100), good(500)}, 1100, 0.1),
         R"({"type":"state","time":0.1,"now":1100,"at":1100,"i":[],"v":[],"q":[[0,"stale",100]]})"},
        {"a stale value whose lost source said why carries the reason, as on the plain wire",
         snapshot({"a", "b"}, {"p"}, {1, 2, 3}, {Stamp{Quality::Stale, 1000, "device plc: cannot connect"}, good(1100), good(500)}, 1100, 0.1),
         R"({"type":"state","time":0.1,"now":1100,"at":1100,"i":[],"v":[],"q":[[0,"stale",100,"device plc: cannot connect"]]})"},
        {"a bad value with its reason, a waiting one without a time",
         snapshot({"a", "b"}, {"p"}, {1, NAN, 3}, {Stamp{Quality::Bad, 1100, "not a number"}, Stamp{Quality::Waiting, 0, {}}, good(500)}, 1100),
         R"({"type":"state","time":0,"now":1100,"at":1100,"i":[1,1],"v":[null],"q":[[0,"bad",0,"not a number"],[1,"waiting",null]]})"},
        {"the parameter was written: its new time",
         snapshot({"a", "b"}, {"p"}, {1, 2, 9}, {good(1100), good(1100), good(1050)}, 1100),
         R"({"type":"state","time":0,"now":1100,"at":1100,"i":[2,1],"v":[9],"q":[[2,"good",50]]})"},
    };
    for (const Case& c : cases) {
        // A fresh state for each case, because delta also moves the held state on; sharing one
        // would compare a case with the one before it.
        CompactState state;
        state.reset(first);
        const std::vector<std::string> out = state.delta(c.next);
        ASSERT_EQ(out.size(), 1u) << c.what;
        EXPECT_EQ(out[0], c.text) << c.what;
    }
}

TEST(CompactState, KeyframeAndNewNamesCarryEverything) {
    CompactState state;
    EXPECT_FALSE(state.has());
    state.reset(snapshot({"a"}, {"p"}, {1, 3}, {good(1000), good(500)}, 1000));
    EXPECT_TRUE(state.has());
    const std::vector<std::string> key = state.keyframe();
    ASSERT_EQ(key.size(), 2u);
    EXPECT_EQ(key[0], R"({"type":"names","signals":["a"],"parameters":["p"],"variables":[]})");
    // One run of two covers both values. The signal's stamp has offset 0, the parameter's 1000 -
    // 500 = 500.
    EXPECT_EQ(key[1], R"({"type":"state","time":0,"now":1000,"at":1000,"i":[0,2],"v":[1,3],"q":[[0,"good",0],[1,"good",500]]})");
    // Another model (a signal more): the names again, then every value.
    const std::vector<std::string> next =
        state.delta(snapshot({"a", "c"}, {"p"}, {1, 7, 3}, {good(2000), good(2000), good(500)}, 2000));
    // The added signal moves p from index 1 to 2, so a message of differences would land on the
    // wrong entries. The unchanged p is sent again too, with offset 2000 - 500 = 1500.
    ASSERT_EQ(next.size(), 2u);
    EXPECT_EQ(next[0], R"({"type":"names","signals":["a","c"],"parameters":["p"],"variables":[]})");
    EXPECT_EQ(next[1], R"({"type":"state","time":0,"now":2000,"at":2000,"i":[0,3],"v":[1,7,3],"q":[[0,"good",0],[1,"good",0],[2,"good",1500]]})");
}

/// A run of random steps: after each delta, a browser that started from the
/// keyframe, and one that joined at a random step, show the snapshot exactly.
/// Writes the run as the page decoder's fixture (web/tests/unit/fixtures).
TEST(CompactState, BrowsersThatApplyEveryDeltaShowEveryValueQualityAndTime) {
    // A fixed seed, and plain modulo below in place of a standard distribution, whose results
    // differ between libraries: the fixture compared at the end needs the same run every time.
    std::mt19937 random(7);
    const std::vector<std::string> signals = {"s0", "s1", "s2", "s3", "mqtt"};
    const std::vector<std::string> parameters = {"p0", "p1"};
    const std::size_t n = signals.size() + parameters.size();
    std::vector<double> values(n, 0);
    std::vector<Stamp> stamps(n, good(1000));
    // The MQTT entry starts without a value, so the run also covers the change from waiting to
    // good.
    stamps[4] = Stamp{Quality::Waiting, 0, {}};
    std::int64_t now = 1000;
    CompactState state;
    state.reset(snapshot(signals, parameters, values, stamps, now));
    Shown page;
    for (const std::string& m : state.keyframe()) page.apply(m);
    Shown late;
    bool lateJoined = false;
    std::ostringstream fixture;
    // 17 significant digits bring a double back exactly; the default of 6 would round the values
    // the page is checked against.
    fixture.precision(17);
    fixture << "{\"steps\":[";
    // Taken before the first delta, since the fixture's steps apply on top of this starting state
    // and keyframe() later returns a newer one.
    std::vector<std::string> first = state.keyframe();
    for (int step = 0; step < 300; ++step) {
        now += 100;
        for (std::size_t i = 0; i < n; ++i) {
            // Drawn for every entry in every step. For the computed signals 0 to 6 move the value,
            // 7 and 8 only renew the stamp, and 9 makes it bad with the old value kept.
            const unsigned r = random() % 10;
            if (i < 4) {
                // Computed signals: the step's time, a value that mostly moves.
                if (r < 7) values[i] = std::round(std::sin(step * 0.3 + static_cast<double>(i)) * 1e6) / 1e3;
                stamps[i] = r == 9 ? Stamp{Quality::Bad, now, "input bad " + std::to_string(step % 3)} : good(now);
            } else if (i == 4) {
                // An MQTT signal: arrives now and then, goes stale.
                if (r < 2) { values[i] = step; stamps[i] = good(now - 37); }
                else if (r == 2 && stamps[i].quality == Quality::Good) stamps[i].quality = Quality::Stale;
            } else if (r == 0) {
                values[i] = step * 0.5;  // a parameter written
                // Three milliseconds before the step, so the offset is never 0 and the stamp must
                // stay put while at moves on.
                stamps[i] = good(now - 3);
            }
        }
        const StateSnapshot s = snapshot(signals, parameters, values, stamps, now, step * 0.1);
        const std::vector<std::string> delta = state.delta(s);
        // The names stay the same throughout, so no names message may come along.
        ASSERT_EQ(delta.size(), 1u);
        page.apply(delta[0]);
        expectShows(page, s, "step " + std::to_string(step));
        if (lateJoined) {
            late.apply(delta[0]);
            expectShows(late, s, "late, step " + std::to_string(step));
        } else if (step == 150) {
            // The keyframe is taken after this step's delta and already includes it; the late page
            // applies deltas only from the next step on.
            for (const std::string& m : state.keyframe()) late.apply(m);
            expectShows(late, s, "late keyframe");
            lateJoined = true;
        }
        // Stops at the first wrong step, before later ones repeat the same failure and before a
        // fixture is written from a faulty run.
        if (::testing::Test::HasFailure()) return;
        // The fixture: the message and what the page must show after it.
        if (step < 40) {
            // The delta goes in as a JSON object, not as a quoted string, next to the values and
            // stamps expected once it is applied.
            fixture << (step ? "," : "") << "{\"message\":" << delta[0] << ",\"values\":[";
            for (std::size_t i = 0; i < n; ++i) {
                fixture << (i ? "," : "");
                if (std::isfinite(values[i])) fixture << values[i]; else fixture << "null";
            }
            fixture << "],\"stamps\":[";
            for (std::size_t i = 0; i < n; ++i) {
                const std::int64_t t = stamps[i].quality == Quality::Waiting ? 0 : stamps[i].timeMs;
                fixture << (i ? "," : "") << "[\"" << qualityText(stamps[i].quality) << "\",";
                if (t) fixture << t; else fixture << "null";
                // Put in without escaping, which works because the reasons made up above hold no
                // quotes or backslashes.
                fixture << ",\"" << (stamps[i].quality == Quality::Bad ? stamps[i].reason : "") << "\"]";
            }
            fixture << "]}";
        }
    }
    fixture << "],\"keyframe\":[" << first[0] << "," << first[1] << "]}";
    // Steps where only the step's time moved carry nothing else (the first
    // may still bring stamps back to good).
    auto quietStep = [&](std::int64_t t) {
        // Copies the last step's stamps and renews only the four computed signals; the MQTT entry,
        // the parameters and all values stay as they were.
        std::vector<Stamp> s = stamps;
        for (std::size_t i = 0; i < 4; ++i) s[i] = good(t);
        return state.delta(snapshot(signals, parameters, values, s, t))[0];
    };
    // Its result is dropped on purpose: this call may still turn bad stamps good and sets the
    // model time back to 0. Only the second call differs from its predecessor by the step's time
    // alone.
    quietStep(now + 100);
    EXPECT_EQ(quietStep(now + 200), "{\"type\":\"state\",\"time\":0,\"now\":" + std::to_string(now + 200) +
                                        ",\"at\":" + std::to_string(now + 200) + ",\"i\":[],\"v\":[],\"q\":[]}");

    const std::string path = std::string(VX_TEST_SOURCE_DIR) + "/../web/tests/unit/fixtures/compact-state.json";
    // Read before the branch below, as opening the same path for writing empties the file. If it
    // is missing, the text stays empty and the comparison fails.
    std::ifstream kept(path);
    std::stringstream keptText;
    keptText << kept.rdbuf();
    // In this mode nothing is compared: the run's output becomes the new expected text.
    if (std::getenv("VX_WRITE_FIXTURES")) {
        std::ofstream(path) << fixture.str() << "\n";
    } else {
        EXPECT_EQ(keptText.str(), fixture.str() + "\n")
            << "the encoder's output changed: check it, then VX_WRITE_FIXTURES=1 rewrites " << path;
    }
}

}  // namespace
