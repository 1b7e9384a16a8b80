#include "test_door.hpp"

#include <chrono>

namespace vxdemo::test {

FrontDoor::Limits TestDoor::shortLimits() {
    FrontDoor::Limits limits;
    limits.workers = 4;
    limits.handshakeDeadline = std::chrono::milliseconds(800);
    limits.headerDeadline = std::chrono::milliseconds(800);
    limits.bodyDeadline = std::chrono::milliseconds(800);
    limits.idleDeadline = std::chrono::milliseconds(800);
    limits.writeDeadline = std::chrono::milliseconds(2000);
    limits.maxHeaderBytes = 4096;
    return limits;
}

TestDoor::TestDoor(FrontDoor::Limits limits, ssl_ctx_st* tls, const HttpHeaders& common) {
    fDoor = std::make_unique<FrontDoor>(
        "127.0.0.1", 0, tls, limits, [this](const HttpRequest& request, HttpResponse& response) { handle(request, response); },
        [](const HttpRequest&) { return kBodyLimit; });
    fDoor->setCommonHeaders(common);
    fDoor->start();
}

TestDoor::~TestDoor() {
    release();
    fDoor->stop();
}

void TestDoor::handle(const HttpRequest& request, HttpResponse& response) {
    response.headers.add("Content-Type", "text/plain");
    response.body = request.method + " " + request.path + " " + std::to_string(request.body.size()) + ":" + request.body;
    if (request.path == "/own-policy") {
        response.headers.add("X-Frame-Options", "SAMEORIGIN");
    } else if (request.path == "/refuse") {
        response.status = 403;
    } else if (request.path == "/close") {
        response.close = true;
    } else if (request.path == "/big") {
        response.body.assign(kBigBody, 'b');
    } else if (request.path == "/block") {
        std::unique_lock<std::mutex> lock(fMutex);
        ++fBlocked;
        fChanged.notify_all();
        fChanged.wait(lock, [this] { return fReleased; });
    } else if (request.path == "/upgrade") {
        response.status = 101;
        response.body.clear();
        response.headers.add("Upgrade", "test");
        response.headers.add("Connection", "Upgrade");
        response.takeOver = [this](SocketTransport transport, std::string preread) {
            std::lock_guard<std::mutex> lock(fMutex);
            fTransport = std::move(transport);
            fPreread = std::move(preread);
            fTakenOver = true;
            fChanged.notify_all();
        };
    }
}

bool TestDoor::waitBlocked(int count) {
    std::unique_lock<std::mutex> lock(fMutex);
    return fChanged.wait_for(lock, std::chrono::seconds(5), [&] { return fBlocked >= count; });
}

void TestDoor::release() {
    std::lock_guard<std::mutex> lock(fMutex);
    fReleased = true;
    fChanged.notify_all();
}

bool TestDoor::waitTakenOver(SocketTransport& transport, std::string& preread) {
    std::unique_lock<std::mutex> lock(fMutex);
    if (!fChanged.wait_for(lock, std::chrono::seconds(5), [this] { return fTakenOver; })) return false;
    transport = std::move(fTransport);
    preread = fPreread;
    return true;
}

}  // namespace vxdemo::test
