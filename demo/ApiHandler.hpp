// /api/...: the script endpoint (POST /api/script, JSON bodies only) and the
// model state (GET /api/model). Both accept only requests from the served
// page's own origin.
#pragma once

#include "ServerContext.hpp"

#include <Poco/Net/HTTPRequestHandler.h>

namespace vxdemo {

class ApiHandler : public Poco::Net::HTTPRequestHandler {
public:
    explicit ApiHandler(ServerContext& context) : fContext(context) {}
    void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override;

private:
    ServerContext& fContext;
};

}  // namespace vxdemo
