// GET of the front end's files, from the copies embedded in the binary: no
// request path ever reaches the file system.
#pragma once

#include <Poco/Net/HTTPRequestHandler.h>

#include <string>

namespace vxdemo {

class StaticFileHandler : public Poco::Net::HTTPRequestHandler {
public:
    void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override;

    /// The content type for a file name, by its extension.
    static std::string contentTypeFor(const std::string& path);
};

}  // namespace vxdemo
