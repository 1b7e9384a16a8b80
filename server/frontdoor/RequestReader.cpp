/*
 * Turns the bytes of one request into an HttpRequest, in two stages with a pause between them.
 * feed() parses until the header block is complete, and checkHead() then applies the framing rules
 * and fills in the request. The caller must answer with setBodyLimit() before feed() takes body
 * bytes; after that it reads on until the body is whole and take() can hand the request over. A
 * refusal at any stage is final and leaves a status and a reason.
 */
#include "RequestReader.hpp"

#include "HostField.hpp"
#include "RequestTarget.hpp"

#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <algorithm>
#include <limits>
#include <cctype>
#include <vector>

namespace vxdemo {

namespace http = boost::beast::http;

// Defined here so that the Beast types stay within this file.
struct RequestReader::Parser {
    http::request_parser<http::string_body> parser;
};

namespace {

std::string lowerTrimmed(const std::string& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    std::string out = text.substr(begin, end - begin);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

/// The comma-separated members of every field called `name`, lower case.
std::vector<std::string> listMembers(const HttpHeaders& headers, const std::string& name) {
    std::vector<std::string> members;
    for (const auto& value : headers.all(name)) {
        std::size_t start = 0;
        for (;;) {
            const auto comma = value.find(',', start);
            // Without a further comma the count is still larger than what remains, so substr takes
            // the rest. "gzip, Chunked" gives "gzip" and "chunked"; an empty value gives one empty
            // member.
            members.push_back(lowerTrimmed(value.substr(start, comma - start)));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
    return members;
}

// `name` must be lower case, as the members are; whole members are compared, not parts of them.
bool hasMember(const std::vector<std::string>& members, const char* name) {
    return std::find(members.begin(), members.end(), name) != members.end();
}

bool isDigits(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

/// The request line (at `data`) ends in a well-formed "HTTP/d.d".
bool namesAnotherVersion(const char* data, std::size_t size) {
    const std::string text(data, std::min<std::size_t>(size, 8192));
    const auto lineEnd = text.find("\r\n");
    if (lineEnd == std::string::npos) return false;
    const std::string line = text.substr(0, lineEnd);
    const auto space = line.rfind(' ');
    // Two separate spaces are needed, around the target; with a single one, find and rfind meet at
    // the same place.
    if (space == std::string::npos || line.find(' ') == space) return false;
    const std::string version = line.substr(space + 1);
    return version.size() == 8 && version.compare(0, 5, "HTTP/") == 0 && std::isdigit(static_cast<unsigned char>(version[5])) &&
           version[6] == '.' && std::isdigit(static_cast<unsigned char>(version[7]));
}

}  // namespace

RequestReader::RequestReader(std::size_t maxHeaderBytes) : fParser(std::make_unique<Parser>()) {
    // Clamped before the cast, as a larger value would wrap: 4294967296 would become a limit of 0.
    fParser->parser.header_limit(static_cast<std::uint32_t>(std::min<std::size_t>(maxHeaderBytes, UINT32_MAX)));
    // Stop after the header block, so that the body limit can be asked first.
    fParser->parser.eager(false);
    // No limit of the parser's own until then: it would check a declared
    // length against its default (1 MiB) before setBodyLimit() is asked.
    // (Not boost::none: this Beast compares a length with none as larger.)
    fParser->parser.body_limit(std::numeric_limits<std::uint64_t>::max());
}

RequestReader::~RequestReader() = default;

void RequestReader::refuse(int status, std::string reason) {
    fState = State::Refused;
    fRefusalStatus = status;
    fRefusalReason = std::move(reason);
}

// Returns how many bytes were consumed. The caller keeps the rest and offers it again: an
// unfinished element together with the bytes that follow it, or, after the header block, the start
// of the body. Returns 0 while the body limit is still to be set, and once the request is done or
// refused.
std::size_t RequestReader::feed(const char* data, std::size_t size) {
    if (fState != State::Head && fState != State::Body) return 0;
    auto& parser = fParser->parser;
    std::size_t used = 0;
    while (used < size && fState != State::Refused) {
        boost::beast::error_code error;
        const std::size_t n = parser.put(boost::asio::const_buffer(data + used, size - used), error);
        used += n;
        // Not a failure: the parser wants more bytes than are here, and `used` leaves out what it
        // could not finish.
        if (error == http::error::need_more) break;
        if (error) {
            if (error == http::error::header_limit) {
                refuse(431, "the request's header block is too large");
            } else if (error == http::error::bad_version && namesAnotherVersion(data, size)) {
                // The parser takes 1.0 and 1.1 only; a well-formed other version gets 505.
                refuse(505, "only HTTP/1.0 and HTTP/1.1 are served");
            } else if (error == http::error::body_limit) {
                refuse(413, "the request's body is too large");
            } else {
                refuse(400, "malformed request: " + error.message());
            }
            break;
        }
        if (fState == State::Head && parser.is_header_done()) {
            checkHead();
            break;  // HeadDone or Refused: the caller decides on the body
        }
        if (parser.is_done()) {
            fRequest.body = std::move(parser.get().body());
            fState = State::Done;
            break;
        }
        // No error and no progress: another round with the same bytes would loop for ever.
        if (n == 0) break;
    }
    return used;
}

// Runs once, when the header block is complete. Each failed check returns at once through
// refuse(), so the first one decides the status, and HeadDone is reached only when all have
// passed.
void RequestReader::checkHead() {
    const auto& message = fParser->parser.get();
    fRequest.method = std::string(message.method_string());
    fRequest.target = std::string(message.target());
    fRequest.version = static_cast<int>(message.version());
    for (const auto& field : message) {
        fRequest.headers.add(std::string(field.name_string()), std::string(field.value()));
    }
    const auto& headers = fRequest.headers;

    // The version is major times ten plus minor: 11 is HTTP/1.1.
    if (fRequest.version != 10 && fRequest.version != 11) {
        return refuse(505, "only HTTP/1.0 and HTTP/1.1 are served");
    }
    const auto hosts = headers.all("Host");
    if (hosts.size() > 1) return refuse(400, "more than one Host field");
    // HTTP/1.0 did not require the field, so only 1.1 is refused without it.
    if (hosts.empty() && fRequest.version == 11) return refuse(400, "no Host field");
    if (!hosts.empty() && !isValidHostField(hosts[0])) return refuse(400, "the Host field is not a valid host");

    const bool hasLength = headers.has("Content-Length");
    if (headers.has("Transfer-Encoding")) {
        // The two fields could name different ends for the same body.
        if (hasLength) return refuse(400, "both Content-Length and Transfer-Encoding");
        if (fRequest.version == 10) return refuse(400, "Transfer-Encoding in an HTTP/1.0 request");
        const auto codings = listMembers(headers, "Transfer-Encoding");
        // Only a final chunked coding marks where a request's body ends.
        if (codings.empty() || codings.back() != "chunked") {
            return refuse(400, "the last transfer coding is not chunked");
        }
        // The last member is left out of the search, so "chunked, chunked" is refused here, while
        // "gzip, chunked" goes on to the 501 below.
        if (std::find(codings.begin(), codings.end() - 1, "chunked") != codings.end() - 1) {
            return refuse(400, "chunked applied more than once");
        }
        if (codings.size() > 1) return refuse(501, "no transfer coding but chunked is understood");
    }
    if (hasLength) {
        // The parser takes a list of equal lengths; a sign or two different
        // lengths are refused here as well, whatever the parser did.
        std::string first;
        for (const auto& member : listMembers(headers, "Content-Length")) {
            if (!isDigits(member)) return refuse(400, "malformed Content-Length");
            // An empty `first` means none seen yet, which is unambiguous because isDigits()
            // refuses an empty member. "5, 5" passes and "5, 6" does not; the text is compared, so
            // "5, 05" is refused too.
            if (first.empty()) first = member;
            if (member != first) return refuse(400, "different Content-Length values");
        }
    }

    RequestTargetParts parts;
    if (!splitRequestTarget(fRequest.target, parts)) return refuse(400, "malformed percent-encoding in the target");
    fRequest.path = std::move(parts.path);
    fRequest.query = std::move(parts.query);

    const auto connection = listMembers(headers, "Connection");
    // The default depends on the version: 1.0 closes unless keep-alive is asked for, 1.1 stays
    // open unless close is.
    fWantsClose = fRequest.version == 10 ? !hasMember(connection, "keep-alive") : hasMember(connection, "close");
    fState = State::HeadDone;
}

// Has an effect only between the header block and the body; in any other state the call is
// ignored.
void RequestReader::setBodyLimit(std::size_t limit) {
    if (fState != State::HeadDone) return;
    auto& parser = fParser->parser;
    const auto declared = parser.content_length();
    // A declared length is refused before any of the body is read; one equal to the limit passes.
    // A chunked body declares none, so the limit given to the parser below stops it during feed().
    if (declared && *declared > limit) return refuse(413, "the request's body is too large");
    parser.body_limit(limit);
    parser.eager(true);
    // A request without a body is complete already, and goes to Done without another feed().
    fState = parser.is_done() ? State::Done : State::Body;
    if (fState == State::Done) fRequest.body = std::move(parser.get().body());
}

// Moves the request out, so call it once, after Done.
HttpRequest RequestReader::take() { return std::move(fRequest); }

}  // namespace vxdemo
