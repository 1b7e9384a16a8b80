// A WebSocket client for the integration tests: connects to the demo host,
// sends text frames and collects every message it receives (the messages of
// a {"type":"batch"} frame one by one, in order).
#pragma once

#include <Poco/JSON/Object.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/WebSocket.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vxdemo_test {

using Message = Poco::JSON::Object::Ptr;

class WsClient {
public:
    /// Connects to ws://127.0.0.1:PORT/ws with the page's own Origin, unless
    /// `headers` says otherwise ("Host", "Origin"; an empty value leaves the
    /// header out). `source`: the loopback address to connect from
    /// ("127.0.0.2"; empty: the system's choice), as from another machine.
    /// Throws Poco::Exception when the host refuses.
    explicit WsClient(int port, const std::map<std::string, std::string>& headers = {},
                      const std::string& source = {});
    ~WsClient();

    void send(const std::string& text);
    /// A raw frame (fragments, binary frames, oversized payloads).
    void sendFrame(const std::string& payload, int flags);

    /// The next message, after those already matched, that satisfies
    /// `match`; null when none comes in time.
    Message waitFor(const std::function<bool(const Message&)>& match, std::chrono::milliseconds timeout);
    /// Frames received so far.
    std::size_t frames();
    /// Every message received so far, in order.
    std::vector<Message> received();
    /// True once the host has closed the connection.
    bool waitClosed(std::chrono::milliseconds timeout);

private:
    void readLoop();

    std::unique_ptr<Poco::Net::HTTPClientSession> fSession;
    std::unique_ptr<Poco::Net::WebSocket> fSocket;
    std::mutex fMutex;
    std::condition_variable fChanged;
    std::vector<Message> fMessages;
    std::vector<bool> fTaken;
    bool fClosed = false;
    std::size_t fFrames = 0;
    std::thread fReader;
};

/// The HTTP status of a WebSocket upgrade attempt with these headers (101 when
/// accepted).
int upgradeStatus(int port, const std::map<std::string, std::string>& headers);

/// POST /api/script with a JSON body; returns the HTTP status and the body.
std::pair<int, std::string> postScript(int port, const std::string& body,
                                       const std::map<std::string, std::string>& headers = {},
                                       const std::string& contentType = "application/json");

/// POST a JSON body to `path`; returns the HTTP status and the body.
std::pair<int, std::string> postJson(int port, const std::string& path, const std::string& body);

/// GET `path`; returns the HTTP status, the Content-Type and the body.
struct HttpReply {
    int status = 0;
    std::string contentType, body;
    std::string allow;  ///< the Allow header (a 405's)
};
HttpReply httpGet(int port, const std::string& path, const std::map<std::string, std::string>& headers = {});
/// A request with any method and no body.
HttpReply httpRequest(int port, const std::string& method, const std::string& path);

/// Parses a JSON object text (null when it is none).
Message parseObject(const std::string& text);

}  // namespace vxdemo_test
