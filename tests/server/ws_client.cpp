/*
 * Implements a WebSocket client whose background thread queues incoming messages for the test
 * thread, plus one-shot HTTP helpers that each open their own connection to 127.0.0.1. The
 * constructor performs the upgrade on the calling thread and then starts the reader, which appends
 * to fMessages and fTaken, counts frames and finally sets fClosed, under fMutex and with a
 * notification on fChanged. The waiting and reading methods take the same mutex to look at that
 * state. Every request gets its Host and Origin from applyHeaders.
 */
#include "ws_client.hpp"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Parser.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/StreamCopier.h>

#include <sstream>

namespace vxdemo_test {

namespace {

void applyHeaders(Poco::Net::HTTPRequest& request, int port, const std::map<std::string, std::string>& headers) {
    const std::string own = "127.0.0.1:" + std::to_string(port);
    std::map<std::string, std::string> h = {{"Host", own}, {"Origin", "http://" + own}};
    for (const auto& kv : headers) h[kv.first] = kv.second;
    for (const auto& kv : h) {
        if (kv.second.empty()) {
            request.erase(kv.first);
        } else if (kv.first == "Host") {
            request.setHost(kv.second);
        } else {
            request.set(kv.first, kv.second);
        }
    }
}

}  // namespace

// Malformed text and valid JSON of another type, such as "[1,2]", both give null, so callers have
// a single case to test.
Message parseObject(const std::string& text) {
    try {
        Poco::JSON::Parser parser;
        Poco::Dynamic::Var v = parser.parse(text);
        if (v.type() == typeid(Poco::JSON::Object::Ptr)) return v.extract<Poco::JSON::Object::Ptr>();
    } catch (const Poco::Exception&) {
    }
    return nullptr;
}

// The upgrade happens while the WebSocket is constructed, so a refusal throws before the reader
// thread exists and leaves no thread to join.
WsClient::WsClient(int port, const std::map<std::string, std::string>& headers, const std::string& source) {
    if (source.empty()) {
        fSession = std::make_unique<Poco::Net::HTTPClientSession>("127.0.0.1", static_cast<Poco::UInt16>(port));
    } else {
        Poco::Net::StreamSocket socket;
        // Binding before connecting fixes the address the host sees as the peer. Port 0 lets the
        // system pick a free local port.
        socket.impl()->bind(Poco::Net::SocketAddress(source, 0), false);
        socket.connect(Poco::Net::SocketAddress("127.0.0.1", static_cast<Poco::UInt16>(port)));
        fSession = std::make_unique<Poco::Net::HTTPClientSession>(socket);
    }
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, "/ws", Poco::Net::HTTPMessage::HTTP_1_1);
    applyHeaders(request, port, headers);
    Poco::Net::HTTPResponse response;
    fSocket = std::make_unique<Poco::Net::WebSocket>(*fSession, request, response);
    // 64 << 20 is 67108864 bytes (64 MiB). The limit is set before the reader starts, so it holds
    // from the first frame on.
    fSocket->setMaxPayloadSize(64 << 20);
    // Started last, because readLoop uses fSocket at once.
    fReader = std::thread([this] { readLoop(); });
}

// The first shutdown sends a close frame; the second shuts the TCP connection down, so that a
// reader blocked in receiveFrame wakes even if the host never answers. Each has its own try, since
// the second must run when the first throws. The join has to finish before the members that the
// thread uses are destroyed.
WsClient::~WsClient() {
    try {
        fSocket->shutdown();
    } catch (const Poco::Exception&) {
    }
    try {
        fSocket->impl()->shutdown();
    } catch (const Poco::Exception&) {
    }
    if (fReader.joinable()) fReader.join();
}

void WsClient::readLoop() {
    Poco::Buffer<char> buffer(0);
    for (;;) {
        int flags = 0;
        int n = 0;
        // receiveFrame appends to the buffer, so without this reset a frame would be parsed
        // together with the ones before it.
        buffer.resize(0);
        try {
            n = fSocket->receiveFrame(buffer, flags);
        } catch (const Poco::Exception&) {
            // A read error ends the loop just as a close frame does, so fClosed becomes true in
            // both cases.
            break;
        }
        const int op = flags & Poco::Net::WebSocket::FRAME_OP_BITMASK;
        // Zero bytes with zero flags mean that the connection ended without a close frame. An
        // empty text frame has nonzero flags and does not stop the loop.
        if ((n == 0 && flags == 0) || op == Poco::Net::WebSocket::FRAME_OP_CLOSE) break;
        // Other opcodes are skipped before the count, as is text that holds no JSON object, so
        // frames() leaves them out.
        if (op != Poco::Net::WebSocket::FRAME_OP_TEXT) continue;
        Message m = parseObject(std::string(buffer.begin(), buffer.size()));
        if (!m) continue;
        std::lock_guard<std::mutex> lock(fMutex);
        // Counts frames and not messages: a batch of three adds one here and three entries to
        // fMessages.
        ++fFrames;
        // A batch frame carries the host's messages in order: the tests see
        // them one by one.
        Poco::JSON::Array::Ptr batch;
        // If "messages" is missing or is no array, batch stays null and the frame is stored as an
        // ordinary message.
        if (m->has("type") && m->get("type").toString() == "batch") batch = m->getArray("messages");
        if (batch) {
            for (std::size_t i = 0; i < batch->size(); ++i) {
                Message inner = batch->getObject(static_cast<unsigned>(i));
                if (!inner) continue;
                fMessages.push_back(inner);
                // fTaken runs parallel to fMessages. Both grow under the same lock, so one index
                // is valid for both.
                fTaken.push_back(false);
            }
        } else {
            fMessages.push_back(m);
            fTaken.push_back(false);
        }
        fChanged.notify_all();
    }
    // Setting the flag under the mutex keeps a waiter from missing the notification between its
    // check and its wait.
    std::lock_guard<std::mutex> lock(fMutex);
    fClosed = true;
    fChanged.notify_all();
}

// FRAME_TEXT includes the final-fragment bit, so the text goes out as one complete message.
void WsClient::send(const std::string& text) { sendFrame(text, Poco::Net::WebSocket::FRAME_TEXT); }

void WsClient::sendFrame(const std::string& payload, int flags) {
    fSocket->sendFrame(payload.data(), static_cast<int>(payload.size()), flags);
}

// Marks the match as taken, so the same message is not returned twice. Messages passed over stay
// available: if B is taken out of A, B, C, a later call can still find A. `match` runs with fMutex
// held and must not call frames(), received() or another method that locks it.
Message WsClient::waitFor(const std::function<bool(const Message&)>& match, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(fMutex);
    // One fixed deadline for the whole call, so a stream of messages that don't match cannot
    // prolong the wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Survives the wake-ups, so `match` sees each message at most once per call.
    std::size_t checked = 0;
    for (;;) {
        for (; checked < fMessages.size(); ++checked) {
            if (!fTaken[checked] && match(fMessages[checked])) {
                fTaken[checked] = true;
                return fMessages[checked];
            }
        }
        // Tested after the scan, so messages that arrived before the close are still found.
        if (fClosed) return nullptr;
        if (fChanged.wait_until(lock, deadline) == std::cv_status::timeout) return nullptr;
    }
}

std::size_t WsClient::frames() {
    std::lock_guard<std::mutex> lock(fMutex);
    return fFrames;
}

// Includes messages that waitFor has taken. The list is a copy, but its entries are shared
// pointers to the same objects.
std::vector<Message> WsClient::received() {
    std::lock_guard<std::mutex> lock(fMutex);
    return fMessages;
}

bool WsClient::waitClosed(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(fMutex);
    return fChanged.wait_for(lock, timeout, [this] { return fClosed; });
}

// Poco reports a refused upgrade by throwing WebSocketException, with the host's answer already in
// `response`. Other failures, such as a refused TCP connection, reach the caller as exceptions.
int upgradeStatus(int port, const std::map<std::string, std::string>& headers) {
    Poco::Net::HTTPClientSession session("127.0.0.1", static_cast<Poco::UInt16>(port));
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, "/ws", Poco::Net::HTTPMessage::HTTP_1_1);
    applyHeaders(request, port, headers);
    Poco::Net::HTTPResponse response;
    try {
        Poco::Net::WebSocket socket(session, request, response);
        socket.shutdown();
        return 101;
    } catch (const Poco::Net::WebSocketException&) {
        return response.getStatus();
    }
}

std::pair<int, std::string> postScript(int port, const std::string& body,
                                       const std::map<std::string, std::string>& headers,
                                       const std::string& contentType) {
    Poco::Net::HTTPClientSession session("127.0.0.1", static_cast<Poco::UInt16>(port));
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_POST, "/api/script", Poco::Net::HTTPMessage::HTTP_1_1);
    // By default no Origin is sent, unlike with WsClient. The caller's headers are merged
    // afterwards and can put one back.
    std::map<std::string, std::string> h = {{"Origin", ""}};
    for (const auto& kv : headers) h[kv.first] = kv.second;
    applyHeaders(request, port, h);
    // An empty contentType leaves the header out altogether.
    if (!contentType.empty()) request.setContentType(contentType);
    // Has to be set before sendRequest, which writes the headers; the body follows on the stream
    // it returns.
    request.setContentLength(static_cast<std::streamsize>(body.size()));
    session.sendRequest(request) << body;
    Poco::Net::HTTPResponse response;
    std::istream& in = session.receiveResponse(response);
    std::ostringstream out;
    Poco::StreamCopier::copyStream(in, out);
    return {response.getStatus(), out.str()};
}

std::pair<int, std::string> postJson(int port, const std::string& path, const std::string& body) {
    Poco::Net::HTTPClientSession session("127.0.0.1", static_cast<Poco::UInt16>(port));
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_POST, path, Poco::Net::HTTPMessage::HTTP_1_1);
    applyHeaders(request, port, {{"Origin", ""}});
    request.setContentType("application/json");
    request.setContentLength(static_cast<std::streamsize>(body.size()));
    session.sendRequest(request) << body;
    Poco::Net::HTTPResponse response;
    std::istream& in = session.receiveResponse(response);
    std::ostringstream out;
    Poco::StreamCopier::copyStream(in, out);
    return {response.getStatus(), out.str()};
}

// Leaves `allow` empty whatever the host answers; httpRequest is the helper that fills it in.
HttpReply httpGet(int port, const std::string& path, const std::map<std::string, std::string>& headers) {
    Poco::Net::HTTPClientSession session("127.0.0.1", static_cast<Poco::UInt16>(port));
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, path, Poco::Net::HTTPMessage::HTTP_1_1);
    std::map<std::string, std::string> h = {{"Origin", ""}};
    for (const auto& kv : headers) h[kv.first] = kv.second;
    applyHeaders(request, port, h);
    session.sendRequest(request);
    Poco::Net::HTTPResponse response;
    std::istream& in = session.receiveResponse(response);
    std::ostringstream out;
    Poco::StreamCopier::copyStream(in, out);
    return {response.getStatus(), response.getContentType(), out.str(), {}};
}

HttpReply httpRequest(int port, const std::string& method, const std::string& path) {
    Poco::Net::HTTPClientSession session("127.0.0.1", static_cast<Poco::UInt16>(port));
    Poco::Net::HTTPRequest request(method, path, Poco::Net::HTTPMessage::HTTP_1_1);
    applyHeaders(request, port, {{"Origin", ""}});
    // States explicitly that no body follows, whichever method is used.
    request.setContentLength(0);
    session.sendRequest(request);
    Poco::Net::HTTPResponse response;
    std::istream& in = session.receiveResponse(response);
    std::ostringstream out;
    Poco::StreamCopier::copyStream(in, out);
    // `allow` is empty when the response has no Allow header.
    return {response.getStatus(), response.getContentType(), out.str(), response.get("Allow", "")};
}

}  // namespace vxdemo_test
