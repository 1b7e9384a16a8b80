// The real host's two wires side by side: a browser that asks for the
// compact wire (/ws?wire=compact) gets the names and the publications'
// texts once and then only what changed, a late one the whole state and
// every key first, and after a reload the new names and every value; a
// browser on /ws gets the plain messages as before.
#include "raw_ws.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using Poco::JSON::Array;
using Poco::JSON::Object;
using vxdemo_test::RawWebSocket;

namespace {

const char* const kBrowserOffer = "permessage-deflate; client_max_window_bits";

/// Every message of the frames that come within `time` (each frame a batch).
std::vector<Object::Ptr> messagesFor(RawWebSocket& ws, std::chrono::milliseconds time) {
    std::vector<Object::Ptr> out;
    const auto until = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < until) {
        const RawWebSocket::Frame f = ws.message(
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()) + 1ms);
        if (f.opcode == 0xFF || f.opcode == 0x8) break;
        if (f.opcode != 0x1) continue;
        Poco::JSON::Parser parser;
        const Object::Ptr frame = parser.parse(f.payload).extract<Object::Ptr>();
        EXPECT_EQ(frame->getValue<std::string>("type"), "batch");
        const Array::Ptr list = frame->getArray("messages");
        for (std::size_t i = 0; i < list->size(); ++i) out.push_back(list->getObject(static_cast<unsigned>(i)));
    }
    return out;
}

std::vector<std::string> typesOf(const std::vector<Object::Ptr>& messages) {
    std::vector<std::string> out;
    for (const auto& m : messages) out.push_back(m->getValue<std::string>("type"));
    return out;
}

std::size_t countOf(const std::vector<std::string>& types, const std::string& type) {
    return static_cast<std::size_t>(std::count(types.begin(), types.end(), type));
}

/// The indices a state or values message's runs name.
std::vector<std::size_t> indicesOf(const Object::Ptr& m, const char* member) {
    std::vector<std::size_t> out;
    const Array::Ptr runs = m->getArray(member);
    for (std::size_t r = 0; r + 1 < runs->size(); r += 2) {
        const std::size_t first = runs->getElement<std::size_t>(static_cast<unsigned>(r));
        const std::size_t count = runs->getElement<std::size_t>(static_cast<unsigned>(r + 1));
        for (std::size_t i = first; i < first + count; ++i) out.push_back(i);
    }
    return out;
}

std::size_t namesIn(const Object::Ptr& names) {
    return names->getArray("signals")->size() + names->getArray("parameters")->size() + names->getArray("variables")->size();
}

class CompactWireHostTest : public vxdemo_test::HostTest {
protected:
    void script(const std::string& body) {
        Poco::Net::HTTPClientSession session("127.0.0.1", static_cast<Poco::UInt16>(port));
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_POST, "/api/script", Poco::Net::HTTPMessage::HTTP_1_1);
        request.setContentType("application/json");
        request.setContentLength(static_cast<std::streamsize>(body.size()));
        session.sendRequest(request) << body;
        Poco::Net::HTTPResponse response;
        session.receiveResponse(response);
        ASSERT_EQ(response.getStatus(), Poco::Net::HTTPResponse::HTTP_OK) << body;
    }
};

TEST_F(CompactWireHostTest, TheCompactWireCarriesWhatChangedAndThePlainWireStaysAsItWas) {
    start();
    RawWebSocket compact(port, kBrowserOffer, "/ws?wire=compact");
    RawWebSocket plain(port, kBrowserOffer, "/ws");
    const std::vector<Object::Ptr> c = messagesFor(compact, 1500ms);
    const std::vector<Object::Ptr> p = messagesFor(plain, 1500ms);
    const std::vector<std::string> ct = typesOf(c), pt = typesOf(p);
    // The compact greeting: the hello, the names and the whole state, the
    // alarms, then the publications' table.
    ASSERT_GE(ct.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(ct.begin(), ct.begin() + 5),
              (std::vector<std::string>{"hello", "names", "state", "alarms", "keys"}));
    EXPECT_EQ(countOf(ct, "model"), 0u);
    EXPECT_EQ(countOf(ct, "publish"), 0u);  // every library text fits the table
    EXPECT_GE(countOf(ct, "state"), 8u);    // ten a second
    EXPECT_GE(countOf(ct, "values"), 8u);
    // The whole state first; every value and key named after it is known.
    const std::size_t names = namesIn(c[1]);
    EXPECT_EQ(indicesOf(c[2], "i").size(), names);
    EXPECT_EQ(c[2]->getArray("q")->size(), names);
    std::size_t keys = 0, stamps = 0;
    for (const auto& m : c) {
        const std::string type = m->getValue<std::string>("type");
        if (type == "keys") {
            EXPECT_EQ(m->getValue<std::size_t>("from"), keys) << "keys announced once, in order";
            keys += m->getArray("keys")->size();
        } else if (type == "values") {
            for (std::size_t k : indicesOf(m, "k")) EXPECT_LT(k, keys) << "a value before its key";
            EXPECT_EQ(indicesOf(m, "k").size(), m->getArray("v")->size());
        } else if (type == "state" && m != c[2]) {
            for (std::size_t i : indicesOf(m, "i")) EXPECT_LT(i, names);
            stamps += m->getArray("q")->size();
        }
    }
    EXPECT_GT(keys, 0u);
    // The demo's computed signals follow the step: their stamps do not come
    // again each frame.
    EXPECT_LT(stamps, names * countOf(ct, "state") / 4);
    // The plain wire as scripts know it.
    ASSERT_GE(pt.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(pt.begin(), pt.begin() + 3), (std::vector<std::string>{"hello", "model", "alarms"}));
    for (const char* t : {"names", "state", "keys", "values"}) EXPECT_EQ(countOf(pt, t), 0u) << t;
    EXPECT_GE(countOf(pt, "publish"), 8u);
    EXPECT_GE(countOf(pt, "model"), 8u);
    // Both wires name the same values.
    const Object::Ptr model = p[1];
    EXPECT_EQ(model->getObject("signals")->size() + model->getObject("parameters")->size() +
                  model->getObject("variables")->size(),
              names);
}

TEST_F(CompactWireHostTest, ALateBrowserGetsTheWholeStateAndEveryKeyAndAReloadTheStateAfterTheHello) {
    start();
    RawWebSocket first(port, kBrowserOffer, "/ws?wire=compact");
    std::size_t keys = 0;
    for (const auto& m : messagesFor(first, 1000ms)) {
        if (m->getValue<std::string>("type") == "keys") keys += m->getArray("keys")->size();
    }
    ASSERT_GT(keys, 0u);
    RawWebSocket late(port, kBrowserOffer, "/ws?wire=compact");
    const std::vector<Object::Ptr> l = messagesFor(late, 500ms);
    ASSERT_GE(l.size(), 6u);
    EXPECT_EQ(typesOf(std::vector<Object::Ptr>(l.begin(), l.begin() + 6)),
              (std::vector<std::string>{"hello", "names", "state", "alarms", "keys", "values"}));
    EXPECT_EQ(indicesOf(l[2], "i").size(), namesIn(l[1]));
    EXPECT_EQ(l[4]->getValue<std::size_t>("from"), 0u);
    EXPECT_GE(l[4]->getArray("keys")->size(), keys);
    // Every key's newest number, for the blocks whose value does not move.
    EXPECT_EQ(indicesOf(l[5], "k").size(), l[4]->getArray("keys")->size());

    // The model loaded again: the hello and, in the same frame, the state
    // (the same names: what changed against the state before; another
    // model's names bring every value, see CompactState's tests).
    script(R"({"call":"reload","args":[]})");
    for (RawWebSocket* ws : {&first, &late}) {
        const std::vector<Object::Ptr> r = messagesFor(*ws, 1000ms);
        const std::vector<std::string> t = typesOf(r);
        const auto hello = std::find(t.begin(), t.end(), "hello");
        ASSERT_NE(hello, t.end());
        const std::size_t at = static_cast<std::size_t>(hello - t.begin());
        ASSERT_GT(r.size(), at + 2);
        EXPECT_EQ(t[at + 1], "state") << "the same names: no names message";
    }
}

}  // namespace
