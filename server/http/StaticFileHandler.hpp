// GET of the front end's files, from the copies embedded in the binary: no
// request path ever reaches the file system. Any thread.
#pragma once

#include "HttpMessage.hpp"

#include <string>

namespace vxdemo {

class StaticFileHandler {
public:
    void handle(const HttpRequest& request, HttpResponse& response);

    /// The content type for a file name, by its extension.
    static std::string contentTypeFor(const std::string& path);
};

}  // namespace vxdemo
