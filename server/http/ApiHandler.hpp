// /api/...: the script endpoint (POST /api/script, JSON bodies only), the
// model state (GET /api/model) and the model file (GET /api/model-file
// exports it, POST imports one) and the history (GET /api/history, see
// HistoryQuery and HistoryAnswer). All accept only requests from the served
// page's own origin.
#pragma once

#include "ServerContext.hpp"

#include <Poco/Net/HTTPRequestHandler.h>

namespace vxdemo {

class ApiHandler : public Poco::Net::HTTPRequestHandler {
public:
    explicit ApiHandler(ServerContext& context) : fContext(context) {}
    void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override;

    /// Largest model file an import takes (documents may hold images).
    static constexpr std::size_t kMaxModelFileBytes = 8u << 20;

private:
    void handleHistory(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response);
    void handleModelFile(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response);
    ServerContext& fContext;
};

}  // namespace vxdemo
