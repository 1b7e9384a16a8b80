#include "ApiHandler.hpp"

#include "AccessAudit.hpp"
#include "DemoHost.hpp"
#include "HistoryQuery.hpp"
#include "HttpReplies.hpp"
#include "JsonText.hpp"
#include "ModelFile.hpp"
#include "ScriptCommand.hpp"
#include "WireProtocol.hpp"

#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/MediaType.h>
#include <Poco/URI.h>

#include <istream>

namespace vxdemo {

namespace {

using Poco::Net::HTTPResponse;

bool isJsonContentType(const Poco::Net::HTTPServerRequest& request) {
    if (!request.has("Content-Type")) return false;
    try {
        Poco::Net::MediaType type(request.getContentType());
        return type.matches("application", "json");
    } catch (const Poco::Exception&) {
        return false;
    }
}

/// The body, at most `limit` bytes; false when it is longer. A somewhat
/// longer body is still read (and dropped) so that the client gets our
/// answer instead of a reset connection.
bool readBody(Poco::Net::HTTPServerRequest& request, std::size_t limit, std::string& body) {
    const std::size_t drainLimit = 8 * limit;
    if (request.hasContentLength() && request.getContentLength64() > static_cast<Poco::Int64>(drainLimit)) return false;
    std::istream& in = request.stream();
    char buf[8192];
    std::size_t total = 0;
    while (in && total <= drainLimit) {
        in.read(buf, sizeof buf);
        const std::size_t n = static_cast<std::size_t>(in.gcount());
        total += n;
        if (total <= limit) body.append(buf, n);
    }
    return total <= limit;
}

}  // namespace

void ApiHandler::handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) {
    const std::string refusal = checkRequestOrigin(fContext.guard, request);
    if (!refusal.empty()) {
        sendJsonError(response, HTTPResponse::HTTP_FORBIDDEN, refusal);
        return;
    }
    const std::string path = Poco::URI(request.getURI()).getPath();
    const std::string& method = request.getMethod();
    if (path == "/api/model") {
        if (method != "GET") {
            response.set("Allow", "GET");
            sendJsonError(response, HTTPResponse::HTTP_METHOD_NOT_ALLOWED, "use GET for /api/model");
            return;
        }
        try {
            sendJson(response, HTTPResponse::HTTP_OK, fContext.host.modelStateText(std::chrono::seconds(10)));
        } catch (const std::exception& e) {
            sendJsonError(response, HTTPResponse::HTTP_SERVICE_UNAVAILABLE, e.what());
        }
        return;
    }
    if (path == "/api/health") {
        if (method != "GET") {
            response.set("Allow", "GET");
            sendJsonError(response, HTTPResponse::HTTP_METHOD_NOT_ALLOWED, "use GET for /api/health");
            return;
        }
        try {
            sendJson(response, HTTPResponse::HTTP_OK, fContext.host.healthText(std::chrono::seconds(5)));
        } catch (const std::exception& e) {
            sendJsonError(response, HTTPResponse::HTTP_SERVICE_UNAVAILABLE, e.what());
        }
        return;
    }
    if (path == "/api/mqtt") {
        if (method != "GET") {
            response.set("Allow", "GET");
            sendJsonError(response, HTTPResponse::HTTP_METHOD_NOT_ALLOWED, "use GET for /api/mqtt");
            return;
        }
        sendJson(response, HTTPResponse::HTTP_OK, fContext.host.mqttStatusText());
        return;
    }
    if (path == "/api/alarms" || path == "/api/alarms/journal") {
        if (method != "GET") {
            response.set("Allow", "GET");
            sendJsonError(response, HTTPResponse::HTTP_METHOD_NOT_ALLOWED, "use GET for " + path);
            return;
        }
        try {
            if (path == "/api/alarms") {
                sendJson(response, HTTPResponse::HTTP_OK, fContext.host.alarmsText(std::chrono::seconds(5)));
                return;
            }
            AlarmJournalQuery query;
            try {
                query = parseAlarmJournalQuery(Poco::URI(request.getURI()).getQueryParameters());
            } catch (const std::exception& e) {
                sendJsonError(response, HTTPResponse::HTTP_BAD_REQUEST, e.what());
                return;
            }
            sendJson(response, HTTPResponse::HTTP_OK, fContext.host.alarmJournalText(query));
        } catch (const QueueFull& e) {
            sendJsonError(response, HTTPResponse::HTTP_SERVICE_UNAVAILABLE, e.what());
        } catch (const std::exception& e) {
            sendJsonError(response, HTTPResponse::HTTP_NOT_FOUND, e.what());
        }
        return;
    }
    if (path == "/api/model-file") {
        handleModelFile(request, response);
        return;
    }
    if (path == "/api/history") {
        handleHistory(request, response);
        return;
    }
    if (path != "/api/script") {
        sendJsonError(response, HTTPResponse::HTTP_NOT_FOUND, "no such endpoint: " + path.substr(0, 128));
        return;
    }
    if (method != "POST") {
        response.set("Allow", "POST");
        sendJsonError(response, HTTPResponse::HTTP_METHOD_NOT_ALLOWED, "use POST for /api/script");
        return;
    }
    // JSON only: a cross-site HTML form cannot send this content type
    // without a preflight that we never grant.
    if (!isJsonContentType(request)) {
        sendJsonError(response, HTTPResponse::HTTP_UNSUPPORTED_MEDIA_TYPE, "the body must be application/json");
        return;
    }
    std::string body;
    if (!readBody(request, wire::kMaxMessageBytes, body)) {
        response.setKeepAlive(false);
        sendJsonError(response, HTTPResponse::HTTP_REQUEST_ENTITY_TOO_LARGE,
                      "request body too large (the limit is " + std::to_string(wire::kMaxMessageBytes) + " bytes)");
        return;
    }
    ScriptRequest script;
    try {
        script = parseScriptJson(body);
    } catch (const ScriptSyntaxError& e) {
        sendJsonError(response, HTTPResponse::HTTP_BAD_REQUEST, e.what());
        return;
    }
    bool ok = false;
    std::string result = fContext.host.runScriptAndWait(script, ScriptOrigin::Http, std::chrono::seconds(30), ok);
    auditScript(fContext.access, request, script, ok);
    // A call that ran and failed is still a well-formed exchange: 200 with ok false.
    sendJson(response, HTTPResponse::HTTP_OK, result);
}

void ApiHandler::handleHistory(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) {
    if (request.getMethod() != "GET") {
        response.set("Allow", "GET");
        sendJsonError(response, HTTPResponse::HTTP_METHOD_NOT_ALLOWED, "use GET for /api/history");
        return;
    }
    // Answered here, on the server's thread: the store is read without the
    // block thread, so a long query never delays a step.
    HistoryQuery query;
    try {
        query = parseHistoryQuery(historyQueryMembers(request.getURI()));
        sendJson(response, HTTPResponse::HTTP_OK, fContext.host.historyText(query));
    } catch (const HistoryQueryError& e) {
        sendJsonError(response, HTTPResponse::HTTP_BAD_REQUEST, e.what());
    }
}

void ApiHandler::handleModelFile(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) {
    const std::string& method = request.getMethod();
    if (method == "GET") {
        // Export: the running model as the file save would write.
        try {
            const std::string text = fContext.host.modelFileText(std::chrono::seconds(10));
            response.set("Content-Disposition", "attachment; filename=\"model.json\"");
            sendJson(response, HTTPResponse::HTTP_OK, text);
        } catch (const std::exception& e) {
            sendJsonError(response, HTTPResponse::HTTP_SERVICE_UNAVAILABLE, e.what());
        }
        return;
    }
    if (method != "POST") {
        response.set("Allow", "GET, POST");
        sendJsonError(response, HTTPResponse::HTTP_METHOD_NOT_ALLOWED, "use GET (export) or POST (import) for /api/model-file");
        return;
    }
    if (!isJsonContentType(request)) {
        sendJsonError(response, HTTPResponse::HTTP_UNSUPPORTED_MEDIA_TYPE, "the body must be application/json");
        return;
    }
    std::string body;
    if (!readBody(request, kMaxModelFileBytes, body)) {
        response.setKeepAlive(false);
        sendJsonError(response, HTTPResponse::HTTP_REQUEST_ENTITY_TOO_LARGE,
                      "model file too large (the limit is " + std::to_string(kMaxModelFileBytes) + " bytes)");
        return;
    }
    try {
        const std::size_t blocks = fContext.host.importModel(body, std::chrono::seconds(30));
        Poco::JSON::Object::Ptr o = new Poco::JSON::Object;
        o->set("ok", true);
        o->set("blocks", static_cast<Poco::UInt64>(blocks));
        sendJson(response, HTTPResponse::HTTP_OK, toJson(o));
    } catch (const ModelFileError& e) {
        // Refused as --model refuses it, naming the place; nothing changed.
        sendJsonError(response, HTTPResponse::HTTP_UNPROCESSABLE_ENTITY, std::string("not imported: ") + e.what());
    } catch (const std::exception& e) {
        sendJsonError(response, HTTPResponse::HTTP_SERVICE_UNAVAILABLE, e.what());
    }
}

}  // namespace vxdemo
