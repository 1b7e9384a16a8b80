#include "ApiHandler.hpp"

#include "AccessAudit.hpp"
#include "BlockThread.hpp"
#include "HistoryQuery.hpp"
#include "HttpReplies.hpp"
#include "HttpRoutes.hpp"
#include "JsonText.hpp"
#include "ModelFile.hpp"
#include "ScriptCommand.hpp"
#include "ServerHost.hpp"
#include "WireProtocol.hpp"

#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/MediaType.h>
#include <Poco/URI.h>

#include <functional>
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
    if (!fRoute) {
        const std::string path = Poco::URI(request.getURI()).getPath();
        sendJsonError(response, HTTPResponse::HTTP_NOT_FOUND, "no such endpoint: " + path.substr(0, 128));
        return;
    }
    if (!routeTakes(*fRoute, request.getMethod())) {
        response.set("Allow", fRoute->methods);
        sendJsonError(response, HTTPResponse::HTTP_METHOD_NOT_ALLOWED, fRoute->methodRefusal);
        return;
    }
    switch (fRoute->target) {
        case RouteTarget::ModelState:
            answerFromHost(response, [this] { return fContext.host.modelStateText(std::chrono::seconds(10)); });
            return;
        case RouteTarget::Health:
            answerFromHost(response, [this] { return fContext.host.healthText(std::chrono::seconds(5)); });
            return;
        case RouteTarget::Mqtt:
            sendJson(response, HTTPResponse::HTTP_OK, fContext.host.mqttStatusText());
            return;
        case RouteTarget::Alarms:
            answerFromHost(response, [this] { return fContext.host.alarmsText(std::chrono::seconds(5)); });
            return;
        case RouteTarget::AlarmJournal:
            handleAlarmJournal(request, response);
            return;
        case RouteTarget::ModelFile:
            handleModelFile(request, response);
            return;
        case RouteTarget::History:
            handleHistory(request, response);
            return;
        case RouteTarget::Script:
            handleScript(request, response);
            return;
        default:
            break;
    }
    // The access routes and the feed never reach this handler.
    sendJsonError(response, HTTPResponse::HTTP_NOT_FOUND, std::string("no such endpoint: ") + fRoute->path);
}

void ApiHandler::answerFromHost(Poco::Net::HTTPServerResponse& response, const std::function<std::string()>& answer) {
    try {
        sendJson(response, HTTPResponse::HTTP_OK, answer());
    } catch (const std::exception& e) {
        sendJsonError(response, HTTPResponse::HTTP_SERVICE_UNAVAILABLE, e.what());
    }
}

void ApiHandler::handleAlarmJournal(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) {
    const JournalAnswer a = fContext.host.alarmJournalAnswer(Poco::URI(request.getURI()).getQueryParameters());
    sendJson(response, static_cast<HTTPResponse::HTTPStatus>(a.status), a.body);
}

void ApiHandler::handleScript(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) {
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
    // A write the trail cannot record is not run.
    if (const std::string refusal = scriptRefusal(fContext.access, script); !refusal.empty()) {
        sendJsonError(response, HTTPResponse::HTTP_SERVICE_UNAVAILABLE, refusal);
        return;
    }
    bool ok = false;
    std::string result = fContext.host.runScriptAndWait(script, ScriptOrigin::Http, std::chrono::seconds(30), ok);
    auditScript(fContext.access, request, script, ok);
    // A call that ran and failed is still a well-formed exchange: 200 with ok false.
    sendJson(response, HTTPResponse::HTTP_OK, result);
}

void ApiHandler::handleHistory(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) {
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
    // POST: an import.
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
