// The front door's request reader on any bytes, fed as the front door feeds
// it: whole, and again in pieces whose sizes the input picks. A request read
// in pieces must be the same request with the same bytes left over, and a
// refusal a refusal: a reader that depends on where a read happened
// to stop would desync a connection.
// A refusal names a status the front door answers with.
#include "FuzzEnvironment.hpp"
#include "FuzzTargets.hpp"

#include "RequestReader.hpp"

#include <string>

namespace vxfuzz {

namespace {

using vxdemo::RequestReader;

struct Outcome {
    RequestReader::State state = RequestReader::State::Head;
    int status = 0;
    vxdemo::HttpRequest request;
    std::size_t used = 0;  // bytes of the input the request took
};

constexpr std::size_t kMaxHeader = 2048;
constexpr std::size_t kBodyLimit = 512;

/// Feeds `text` in pieces of the sizes `sizes` cycles through (0: whole).
Outcome readRequest(const std::string& text, const std::string& sizes) {
    RequestReader reader(kMaxHeader);
    reader.setOrigin("127.0.0.1", false);
    Outcome out;
    std::string pending;  // received, not yet taken
    std::size_t received = 0, turn = 0;
    while (true) {
        // Take what the reader can from what has arrived.
        while (true) {
            const std::size_t n = reader.feed(pending.data(), pending.size());
            if (n > pending.size()) fail("the reader took more bytes than it was given");
            pending.erase(0, n);
            out.used += n;
            if (reader.state() == RequestReader::State::HeadDone) {
                reader.setBodyLimit(kBodyLimit);
                continue;
            }
            if (n == 0 || reader.state() == RequestReader::State::Done ||
                reader.state() == RequestReader::State::Refused)
                break;
        }
        const RequestReader::State s = reader.state();
        if (s == RequestReader::State::Done || s == RequestReader::State::Refused) break;
        if (received == text.size()) break;
        std::size_t piece = text.size() - received;
        if (!sizes.empty()) {
            const std::size_t pick = static_cast<unsigned char>(sizes[turn++ % sizes.size()]) % 17 + 1;
            if (pick < piece) piece = pick;
        }
        pending.append(text, received, piece);
        received += piece;
    }
    out.state = reader.state();
    if (out.state == RequestReader::State::Refused) {
        out.status = reader.refusalStatus();
        // What was left unread is never a request: the connection closes.
        out.used = 0;
    } else if (out.state == RequestReader::State::Done) {
        out.request = reader.take();
    } else {
        out.used = 0;  // waits for more: nothing is answered yet
    }
    return out;
}

}  // namespace

int fuzzHttpRequest(const std::uint8_t* data, std::size_t size) {
    // The first byte says how many of the next bytes give the piece sizes.
    if (size == 0) return 0;
    const std::size_t sizeBytes = std::min<std::size_t>(data[0] % 8, size - 1);
    const std::string sizes(reinterpret_cast<const char*>(data + 1), sizeBytes);
    const std::string text(reinterpret_cast<const char*>(data + 1 + sizeBytes), size - 1 - sizeBytes);

    const Outcome whole = readRequest(text, "");
    const Outcome pieces = readRequest(text, sizes.empty() ? std::string(1, '\0') : sizes);

    if (whole.state == RequestReader::State::Done) {
        const vxdemo::HttpRequest& r = whole.request;
        if (r.method.empty()) fail("a request without a method");
        if (r.version != 10 && r.version != 11) fail("a request of a version other than 1.0 or 1.1");
        if (r.body.size() > kBodyLimit) fail("a body past its limit");
        if (whole.used > text.size()) fail("a request longer than the input");
        if (r.version == 11 && r.headers.all("Host").size() != 1) fail("an HTTP/1.1 request without exactly one Host");
    }
    // Reads may end a request at other moments (a bad header field is seen
    // once its line or the block is whole), never with other outcomes: a
    // request or a refusal on one side is the same on the other, or the other
    // still waits for bytes and has answered nothing.
    const auto waiting = [](const Outcome& o) {
        return o.state == RequestReader::State::Head || o.state == RequestReader::State::Body;
    };
    const bool oneRefusedOneWaits = (whole.state == RequestReader::State::Refused && waiting(pieces)) ||
                                    (pieces.state == RequestReader::State::Refused && waiting(whole));
    if (whole.state != pieces.state && !oneRefusedOneWaits && !(waiting(whole) && waiting(pieces)))
        fail("the request reads differently in pieces");
    // Both refused: the status may differ (a bad version is seen once the
    // request line is whole, a bad field once the block is), and the
    // connection closes either way.
    for (const Outcome* o : {&whole, &pieces}) {
        if (o->state != RequestReader::State::Refused) continue;
        switch (o->status) {
            case 400: case 413: case 431: case 501: case 505: break;
            default: fail("a refusal with a status the front door does not answer");
        }
    }
    if (whole.state == RequestReader::State::Done) {
        if (whole.used != pieces.used) fail("the request ends at another byte in pieces");
        if (whole.request.method != pieces.request.method || whole.request.target != pieces.request.target ||
            whole.request.body != pieces.request.body ||
            whole.request.headers.items() != pieces.request.headers.items())
            fail("the request reads differently in pieces");
    }
    return 0;
}

}  // namespace vxfuzz
