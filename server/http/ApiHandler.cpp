/*
 * Answers one API request for the route it was given. handle() checks origin, route and method in
 * that order, then either asks the host for a finished text or passes the request to the method
 * for its endpoint. Those methods check the body or query before they call the host, and turn the
 * failures they expect into JSON errors. The statuses keep the causes apart: 4xx for what the
 * request got wrong, 503 for what the host could not do.
 */
#include "ApiHandler.hpp"

#include "AccessAudit.hpp"
#include "BlockThread.hpp"
#include "HistoryQuery.hpp"
#include "HttpReplies.hpp"
#include "HttpRoutes.hpp"
#include "ImageStore.hpp"
#include "JsonText.hpp"
#include "ExportFileName.hpp"
#include "ModelFile.hpp"
#include "ScriptCommand.hpp"
#include "ServerHost.hpp"
#include "WireProtocol.hpp"

#include <Poco/JSON/Object.h>
#include <Poco/URI.h>

#include <functional>

namespace vxdemo {

void ApiHandler::handle(const HttpRequest& request, HttpResponse& response) {
    // An empty text means the origin is accepted. The check comes first, so a refused origin gets
    // 403 whether or not the endpoint exists.
    const std::string refusal = checkRequestOrigin(fContext.guard, request);
    if (!refusal.empty()) {
        sendJsonError(response, 403, refusal);
        return;
    }
    // Everything below dereferences `fRoute`, so a path without a route has to end here; the
    // echoed path is cut to 128 characters.
    if (!fRoute) {
        sendJsonError(response, 404, "no such endpoint: " + request.path.substr(0, 128));
        return;
    }
    if (!routeTakes(*fRoute, request.method)) {
        // HTTP requires a 405 answer to list the methods the resource does take.
        response.headers.set("Allow", fRoute->methods);
        sendJsonError(response, 405, fRoute->methodRefusal);
        return;
    }
    switch (fRoute->target) {
        case RouteTarget::ModelState:
            // The host call gets a limit of 10 seconds, and what it throws becomes a 503 in
            // answerFromHost(). The MQTT and sources texts take no limit and are sent directly.
            answerFromHost(response, [this] { return fContext.host.modelStateText(std::chrono::seconds(10)); });
            return;
        case RouteTarget::Health:
            answerFromHost(response, [this] { return fContext.host.healthText(std::chrono::seconds(5)); });
            return;
        case RouteTarget::Mqtt:
            sendJson(response, 200, fContext.host.mqttStatusText());
            return;
        case RouteTarget::Sources:
            sendJson(response, 200, fContext.host.sourcesText());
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
        // Both forms share one handler, which looks at the route's target again to choose the
        // format.
        case RouteTarget::HistoryCsv:
            handleHistory(request, response);
            return;
        case RouteTarget::Script:
            handleScript(request, response);
            return;
        case RouteTarget::ImageUpload:
            handleImageUpload(request, response);
            return;
        case RouteTarget::Image:
            handleImage(request, response);
            return;
        default:
            break;
    }
    // The access routes and the feed never reach this handler.
    sendJsonError(response, 404, std::string("no such endpoint: ") + fRoute->path);
}

// `answer` runs inside the try block, which is why callers pass a function and not a finished
// text: an exception from the host is then caught here.
void ApiHandler::answerFromHost(HttpResponse& response, const std::function<std::string()>& answer) {
    try {
        sendJson(response, 200, answer());
    } catch (const std::exception& e) {
        sendJsonError(response, 503, e.what());
    }
}

void ApiHandler::handleAlarmJournal(const HttpRequest& request, HttpResponse& response) {
    // The journal answer brings its own status, so refusals decided by the host pass through
    // unchanged.
    const JournalAnswer a = fContext.host.alarmJournalAnswer(Poco::URI(request.target).getQueryParameters());
    sendJson(response, a.status, a.body);
}

void ApiHandler::handleScript(const HttpRequest& request, HttpResponse& response) {
    // JSON only: a cross-site HTML form cannot send this content type
    // without a preflight that we never grant.
    if (!isJsonContentType(request)) {
        sendJsonError(response, 415, "the body must be application/json");
        return;
    }
    // The front door holds bodies to the route's limit (HttpRoutes); this
    // stays the handler's own bound.
    const std::string& body = request.body;
    if (body.size() > wire::kMaxMessageBytes) {
        // The connection is not kept for another request after a body over the limit.
        response.close = true;
        sendJsonError(response, 413,
                      "request body too large (the limit is " + std::to_string(wire::kMaxMessageBytes) + " bytes)");
        return;
    }
    ScriptRequest script;
    try {
        script = parseScriptJson(body);
    } catch (const ScriptSyntaxError& e) {
        sendJsonError(response, 400, e.what());
        return;
    }
    // A write the trail cannot record is not run.
    if (const std::string refusal = scriptRefusal(fContext.access, script); !refusal.empty()) {
        sendJsonError(response, 503, refusal);
        return;
    }
    bool ok = false;
    std::string result = fContext.host.runScriptAndWait(script, ScriptOrigin::Http, std::chrono::seconds(30), ok);
    // The audit follows the run because it records the outcome in `ok`, and it comes before the
    // answer is filled in.
    auditScript(fContext.access, request, script, ok);
    // A call that ran and failed is still a well-formed exchange: 200 with ok false.
    sendJson(response, 200, result);
}

void ApiHandler::handleHistory(const HttpRequest& request, HttpResponse& response) {
    // Answered here, on the server's thread: the store is read without the
    // block thread, so a long query never delays a step.
    HistoryQuery query;
    // The try block covers the host calls as well as the parsing, because a name the model lacks
    // is only found while answering and throws the same HistoryQueryError.
    try {
        query = parseHistoryQuery(historyQueryMembers(request.target));
        if (fRoute->target == RouteTarget::HistoryCsv) {
            sendJson(response, 200, fContext.host.historyCsv(query));
            // Set after sendJson(), so that the CSV type is the one that stands on the response.
            response.headers.set("Content-Type", "text/csv; charset=utf-8");
            response.headers.set("Content-Disposition", "attachment; filename=\"history.csv\"");
            return;
        }
        sendJson(response, 200, fContext.host.historyText(query));
    } catch (const HistoryQueryError& e) {
        sendJsonError(response, 400, e.what());
    }
}

// Serves both directions of the model file. Anything but GET is treated as an import, so the
// route's method check in handle() must admit only methods for which that is right.
void ApiHandler::handleModelFile(const HttpRequest& request, HttpResponse& response) {
    const std::string& method = request.method;
    if (method == "GET") {
        // Export: the running model as the file save would write.
        try {
            std::string name;
            const std::string text = fContext.host.modelFileText(std::chrono::seconds(10), &name);
            // Reached only when the host delivered the text, so a 503 does not carry a download
            // file name.
            response.headers.set("Content-Disposition", attachmentDisposition(exportFileName(name)));
            sendJson(response, 200, text);
        } catch (const std::exception& e) {
            sendJsonError(response, 503, e.what());
        }
        return;
    }
    // POST: an import.
    if (!isJsonContentType(request)) {
        sendJsonError(response, 415, "the body must be application/json");
        return;
    }
    const std::string& body = request.body;
    if (body.size() > kMaxModelFileBytes) {
        response.close = true;
        sendJsonError(response, 413,
                      "model file too large (the limit is " + std::to_string(kMaxModelFileBytes) + " bytes)");
        return;
    }
    // ModelFileError has its own handler ahead of the general one: a file that is refused gives
    // 422, while other failures, such as those of the host, give 503.
    try {
        const std::size_t blocks = fContext.host.importModel(body, std::chrono::seconds(30));
        Poco::JSON::Object::Ptr o = new Poco::JSON::Object;
        o->set("ok", true);
        // The cast names an integer type that Poco's JSON values support; std::size_t is a
        // distinct type on some platforms.
        o->set("blocks", static_cast<Poco::UInt64>(blocks));
        sendJson(response, 200, toJson(o));
    } catch (const ModelFileError& e) {
        // Refused as --model refuses it, naming the place; nothing changed.
        sendJsonError(response, 422, std::string("not imported: ") + e.what());
    } catch (const std::exception& e) {
        sendJsonError(response, 503, e.what());
    }
}

void ApiHandler::handleImageUpload(const HttpRequest& request, HttpResponse& response) {
    // The image store is optional, so the pointer is tested before use here and in handleImage().
    if (!fContext.images) {
        sendJsonError(response, 503, "this host keeps no images");
        return;
    }
    // The type is judged by the bytes, not by what the request says it is.
    try {
        const std::string name = fContext.images->store(request.body);
        Poco::JSON::Object::Ptr answer = new Poco::JSON::Object;
        answer->set("name", name);
        sendJson(response, 200, toJson(answer));
    } catch (const ImageRefused& e) {
        // One exception type covers every refusal, so the body's size tells them apart: over
        // kMaxImageBytes it is 413, otherwise 415 for content that was not accepted.
        sendJsonError(response, request.body.size() > kMaxImageBytes ? 413 : 415, e.what());
    } catch (const std::exception& e) {
        sendJsonError(response, 503, e.what());
    }
}

void ApiHandler::handleImage(const HttpRequest& request, HttpResponse& response) {
    std::string name;
    // If `name` is given more than once the last one counts; without it the lookup runs with an
    // empty name.
    for (const auto& [key, value] : Poco::URI(request.target).getQueryParameters()) {
        if (key == "name") name = value;
    }
    // A host without an image store gives the same 404 as an unknown name.
    std::optional<StoredImage> image = fContext.images ? fContext.images->find(name) : std::nullopt;
    if (!image) {
        sendJsonError(response, 404, "no image named '" + name.substr(0, 80) + "' (see POST /api/images)");
        return;
    }
    // The general headers go on first, so the values set below for this image are the ones that
    // stand.
    addSafetyHeaders(response);
    response.status = 200;
    response.body = std::move(image->bytes);
    response.headers.set("Content-Type", image->contentType);
    response.headers.set("X-Content-Type-Options", "nosniff");
    // Named by its content: the same name is always the same bytes.
    response.headers.set("Cache-Control", "private, max-age=31536000, immutable");
    // An image format such as SVG can carry script. If the image is opened as a page of its own,
    // this policy keeps it from running script or loading other resources, and nosniff holds the
    // browser to the stored type.
    response.headers.set("Content-Security-Policy", "default-src 'none'; sandbox");
    response.headers.set("Content-Disposition", "inline");
}

}  // namespace vxdemo
