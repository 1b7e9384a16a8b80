// /api/...: the script endpoint (POST /api/script, JSON bodies only), the
// model state (GET /api/model) and the model file (GET /api/model-file
// exports it, POST imports one) and the history (GET /api/history, see
// HistoryQuery and HistoryAnswer). All accept only requests from the served
// page's own origin.
#pragma once

#include "HttpRoutes.hpp"
#include "ServerContext.hpp"

#include <functional>
#include <string>

#include <Poco/Net/HTTPRequestHandler.h>

namespace vxdemo {

class ApiHandler : public Poco::Net::HTTPRequestHandler {
public:
    /// `route`: the table's entry for the path (HttpRoutes); null for a
    /// path under /api/ that the table lacks (answered 404).
    ApiHandler(ServerContext& context, const HttpRoute* route) : fContext(context), fRoute(route) {}
    void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override;

    /// Largest model file an import takes (documents may hold images).
    static constexpr std::size_t kMaxModelFileBytes = 8u << 20;

private:
    /// 200 with the host's answer, 503 with the reason when it throws.
    void answerFromHost(Poco::Net::HTTPServerResponse& response, const std::function<std::string()>& answer);
    void handleAlarmJournal(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response);
    void handleScript(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response);
    void handleHistory(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response);
    void handleModelFile(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response);
    ServerContext& fContext;
    const HttpRoute* const fRoute;
};

}  // namespace vxdemo
