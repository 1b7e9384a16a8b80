// Reads one HTTP/1.1 request from the bytes a connection receives, in any
// number of pieces: Boost.Beast's parser does the framing (RFC 9112), and
// this class adds the checks the parser leaves to its user (one valid Host,
// version 1.0 or 1.1 only, only a final "chunked" coding, never a length
// with a coding). A refused request names the status to answer; the
// connection is then closed, since its framing can no longer be trusted.
//
// Owned and used by the front door's loop thread only; one per request.
#pragma once

#include "HttpMessage.hpp"

#include <cstddef>
#include <memory>
#include <string>

namespace vxdemo {

class RequestReader {
public:
    enum class State {
        Head,      ///< the header block is not whole yet
        HeadDone,  ///< head() is ready: give the body limit with setBodyLimit()
        Body,      ///< the body is not whole yet
        Done,      ///< take() the request
        Refused,   ///< refusalStatus() and refusalReason() say why
    };

    explicit RequestReader(std::size_t maxHeaderBytes);
    ~RequestReader();
    RequestReader(const RequestReader&) = delete;
    RequestReader& operator=(const RequestReader&) = delete;

    /// Reads from `data`; returns how many bytes it used (the rest belongs to
    /// a later call or, once Done, to the next request). In Head it uses
    /// nothing until the header block is whole: give it all received bytes
    /// again with the new ones appended.
    std::size_t feed(const char* data, std::size_t size);
    /// Where the request comes from; set before feeding.
    void setOrigin(std::string peerAddress, bool secure) {
        fRequest.peerAddress = std::move(peerAddress);
        fRequest.secure = secure;
    }

    State state() const { return fState; }
    /// The request without its body; valid from HeadDone on.
    const HttpRequest& head() const { return fRequest; }
    /// Once in HeadDone: the largest body taken. A larger declared body is
    /// refused with 413 here, a chunked one once it grows past it.
    void setBodyLimit(std::size_t limit);
    /// The whole request, once Done.
    HttpRequest take();

    int refusalStatus() const { return fRefusalStatus; }
    const std::string& refusalReason() const { return fRefusalReason; }
    /// The client asked to close after this request (Connection: close, or
    /// HTTP/1.0 without keep-alive); valid from HeadDone on.
    bool wantsClose() const { return fWantsClose; }

private:
    void refuse(int status, std::string reason);
    void checkHead();

    struct Parser;
    std::unique_ptr<Parser> fParser;
    State fState = State::Head;
    HttpRequest fRequest;
    bool fWantsClose = false;
    int fRefusalStatus = 0;
    std::string fRefusalReason;
};

}  // namespace vxdemo
