// How long a browser may keep a file of the page, and whether the copy it
// has is still the one served: the page's bundles carry a hash of their
// content in their name (assets/NAME-HASH.js) and never change, so they are
// kept for a year without asking; every other file (the pages, the
// libraries loaded by name) is asked about each time, and answered 304 when
// the browser's copy is current. Pure functions: any thread.
#pragma once

#include <string>

namespace vxdemo {

/// The Cache-Control value for a served file ("assets/index-ABC.js", "index.html").
const char* cacheControlFor(const std::string& name);

/// A strong entity tag for `body`: a quoted hash of its bytes.
std::string entityTagFor(const std::string& body);

/// Whether an If-None-Match field value names `etag` (weak comparison, as
/// the field asks: W/"x" matches "x"; "*" matches anything).
bool noneMatchNames(const std::string& ifNoneMatch, const std::string& etag);

/// Whether an Accept-Encoding field value takes gzip (a zero weight refuses it).
bool acceptsGzip(const std::string& acceptEncoding);

}  // namespace vxdemo
