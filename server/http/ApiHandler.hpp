// /api/...: the script endpoint (POST /api/script, JSON bodies only), the
// model state (GET /api/model) and the model file (GET /api/model-file
// exports it, POST imports one) and the history (GET /api/history, see
// HistoryQuery and HistoryAnswer) and the images of image items (POST
// /api/images stores one, GET /api/image?name= serves it; see ImageStore). All accept only requests from the served
// page's own origin. Runs on a front door worker thread; may wait on the
// block thread.
#pragma once

#include "HttpMessage.hpp"
#include "HttpRoutes.hpp"
#include "ServerContext.hpp"

#include <functional>
#include <string>

namespace vxdemo {

class ApiHandler {
public:
    /// `route`: the table's entry for the path (HttpRoutes); null for a
    /// path under /api/ that the table lacks (answered 404).
    ApiHandler(ServerContext& context, const HttpRoute* route) : fContext(context), fRoute(route) {}
    void handle(const HttpRequest& request, HttpResponse& response);

    /// Largest model file an import takes (documents may hold images).
    static constexpr std::size_t kMaxModelFileBytes = kModelFileBodyBytes;

private:
    /// 200 with the host's answer, 503 with the reason when it throws.
    void answerFromHost(HttpResponse& response, const std::function<std::string()>& answer);
    void handleAlarmJournal(const HttpRequest& request, HttpResponse& response);
    void handleScript(const HttpRequest& request, HttpResponse& response);
    void handleHistory(const HttpRequest& request, HttpResponse& response);
    void handleModelFile(const HttpRequest& request, HttpResponse& response);
    void handleImageUpload(const HttpRequest& request, HttpResponse& response);
    void handleImage(const HttpRequest& request, HttpResponse& response);
    ServerContext& fContext;
    const HttpRoute* const fRoute;
};

}  // namespace vxdemo
