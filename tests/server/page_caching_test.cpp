// How the page's files are cached: the hashed bundles for a year without
// asking, the pages and libraries asked about each time, answered 304 while
// the browser's copy is current, and the bundles sent gzipped to browsers
// that take it. Against the files this build embeds.
#include "EmbeddedFiles.hpp"
#include "PageCaching.hpp"
#include "StaticFileHandler.hpp"

#include <Poco/InflatingStream.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using vxdemo::EmbeddedFile;

// The age is 365 * 24 * 3600 seconds, one year. That suits only names containing a hash, where new
// content gets a new name.
const char* const kImmutable = "public, max-age=31536000, immutable";

/// The page's script bundle as the built index.html names it ("assets/index-HASH.js").
std::string indexScript() {
    // A missing page or script tag gives an empty string, which the tests check first so that they
    // fail with a clear cause.
    const EmbeddedFile* index = vxdemo::findEmbeddedFile(vxdemo::webFiles(), "index.html");
    if (!index) return "";
    const std::string html(index->data, index->size);
    const std::size_t at = html.find("src=\"/assets/index-");
    if (at == std::string::npos) return "";
    // Skips the five characters src=" so the result begins with the slash, ready to use as a
    // request path.
    const std::size_t from = at + 5;
    return html.substr(from, html.find('"', from) - from);
}

// Calls the handler directly, with no socket or server, so the tests see the response as the
// handler fills it in. Each call uses a new handler, so nothing can carry over from one request to
// the next.
vxdemo::HttpResponse get(const std::string& path, std::initializer_list<std::pair<const char*, std::string>> headers = {},
                         const char* method = "GET") {
    vxdemo::HttpRequest request;
    request.method = method;
    request.path = request.target = path;
    for (const auto& [name, value] : headers) request.headers.add(name, value);
    vxdemo::HttpResponse response;
    vxdemo::StaticFileHandler().handle(request, response);
    return response;
}

// A missing header becomes a visible word instead of a null pointer. Two missing headers therefore
// compare equal, so compare with a known value where presence matters.
std::string header(const vxdemo::HttpResponse& r, const char* name) {
    const std::string* v = r.headers.find(name);
    return v ? *v : std::string("(none)");
}

std::string gunzipped(const std::string& bytes) {
    std::istringstream in(bytes);
    // The stream type matters: the default expects the zlib format, whose header differs from
    // gzip's.
    Poco::InflatingInputStream inflate(in, Poco::InflatingStreamBuf::STREAM_GZIP);
    std::ostringstream out;
    out << inflate.rdbuf();
    return out.str();
}

// The pages must load built bundles, one script and one style sheet each, and the script they name
// must really be embedded.
TEST(PageCaching, TheBuiltPageLoadsOneHashedBundleOfEachKind) {
    const std::string script = indexScript();
    ASSERT_FALSE(script.empty()) << "index.html names no bundle";
    // Embedded names have no leading slash, so it is cut off for the lookup.
    EXPECT_NE(vxdemo::findEmbeddedFile(vxdemo::webFiles(), script.substr(1)), nullptr) << script;
    for (const char* page : {"index.html", "login.html"}) {
        SCOPED_TRACE(page);
        const EmbeddedFile* f = vxdemo::findEmbeddedFile(vxdemo::webFiles(), page);
        ASSERT_NE(f, nullptr);
        const std::string html(f->data, f->size);
        EXPECT_EQ(html.find("src=\"src/"), std::string::npos) << "a page still loads its sources";
        std::size_t scripts = 0, sheets = 0;
        // Moving on by one character after a match keeps the search from finding the same tag
        // again.
        for (std::size_t at = 0; (at = html.find("<script", at)) != std::string::npos; ++at) ++scripts;
        for (std::size_t at = 0; (at = html.find("rel=\"stylesheet\"", at)) != std::string::npos; ++at) ++sheets;
        EXPECT_EQ(scripts, 1u);
        EXPECT_EQ(sheets, 1u);
    }
}

// Only the hashed bundle may be kept without asking. The pages and vendor files keep their names
// when their content changes, so they are "no-cache": stored, but checked with the server before
// each use.
TEST(PageCaching, EachFileIsKeptAsLongAsItsNameAllows) {
    const std::string script = indexScript();
    ASSERT_FALSE(script.empty());
    const struct {
        std::string path;
        const char* cacheControl;
    } cases[] = {
        {script, kImmutable},
        {"/", "no-cache"},
        {"/index.html", "no-cache"},
        {"/login.html", "no-cache"},
        {"/vendor/gridstack/gridstack-all.js", "no-cache"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const vxdemo::HttpResponse r = get(c.path);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(header(r, "Cache-Control"), c.cacheControl);
        // The tag is computed from the body sent, so changed content always arrives with its own
        // matching tag.
        EXPECT_EQ(header(r, "ETag"), vxdemo::entityTagFor(r.body));
    }
    // Not found is not cached as a file.
    const vxdemo::HttpResponse missing = get("/assets/index-NOSUCH.js");
    EXPECT_EQ(missing.status, 404);
    EXPECT_FALSE(missing.headers.has("ETag"));
}

// Runs the same conditions against a long-lived bundle and two pages that are asked about each
// time, with GET and HEAD.
TEST(PageCaching, ABrowsersCurrentCopyIsAnswered304WithoutABody) {
    const std::string script = indexScript();
    ASSERT_FALSE(script.empty());
    for (const std::string& path : {script, std::string("/"), std::string("/login.html")}) {
        SCOPED_TRACE(path);
        const vxdemo::HttpResponse first = get(path);
        const std::string etag = header(first, "ETag");
        // Stops here if the header is missing, since the rows below cut and rebuild the quoted
        // tag.
        ASSERT_EQ(etag.front(), '"');
        // A weak mark, a list and "*" all count as a match. The last but one row removes the final
        // character inside the quotes, so a tag that merely starts like the current one must not
        // match.
        const struct {
            std::string ifNoneMatch;
            int status;
        } cases[] = {
            {etag, 304},
            {"W/" + etag, 304},
            {"\"0000\", " + etag, 304},
            {"*", 304},
            {"\"0000\"", 200},
            {etag.substr(0, etag.size() - 2) + "\"", 200},
            {"", 200},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.ifNoneMatch);
            for (const char* method : {"GET", "HEAD"}) {
                const vxdemo::HttpResponse r = get(path, {{"If-None-Match", c.ifNoneMatch}}, method);
                EXPECT_EQ(r.status, c.status);
                EXPECT_EQ(header(r, "ETag"), etag);
                // A 304 repeats the caching headers of the full answer, so the browser can renew
                // its stored copy with them.
                EXPECT_EQ(header(r, "Cache-Control"), header(first, "Cache-Control"));
                if (c.status == 304) {
                    EXPECT_TRUE(r.body.empty());
                }
                if (c.status == 200) {
                    // Also holds for HEAD: the handler leaves the body in the response.
                    EXPECT_EQ(r.body, first.body);
                }
            }
        }
    }
}

// The plain and gzipped forms are two representations of one address, so each has its own entity
// tag and both say that the answer depends on Accept-Encoding.
TEST(PageCaching, BundlesGoGzippedToBrowsersThatTakeItAsARepresentationOfTheirOwn) {
    const std::string script = indexScript();
    ASSERT_FALSE(script.empty());
    const vxdemo::HttpResponse plain = get(script);
    // Needed on the plain answer too. Otherwise a shared cache could hand whichever form it stored
    // first to every browser.
    EXPECT_EQ(header(plain, "Vary"), "Accept-Encoding");
    EXPECT_FALSE(plain.headers.has("Content-Encoding"));
    // Coding names ignore case, and a weight of 0 means refused. In "gzip;q=0, *" the named entry
    // outweighs the wildcard, so the plain form is sent.
    const struct {
        const char* acceptEncoding;
        bool gzip;
    } cases[] = {
        {"gzip, deflate, br", true}, {"br;q=1.0, GZIP;q=0.5", true}, {"*", true},
        {"gzip;q=0", false},         {"gzip;q=0, *", false},         {"deflate, br", false},
        {"identity", false},          {"*;q=0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.acceptEncoding);
        const vxdemo::HttpResponse r = get(script, {{"Accept-Encoding", c.acceptEncoding}});
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(header(r, "Vary"), "Accept-Encoding");
        EXPECT_EQ(header(r, "Cache-Control"), kImmutable);
        EXPECT_EQ(header(r, "Content-Type"), "text/javascript; charset=utf-8");
        if (c.gzip) {
            EXPECT_EQ(header(r, "Content-Encoding"), "gzip");
            // Compression has to pay off by at least half, and the next check shows that nothing
            // was lost.
            EXPECT_LT(r.body.size(), plain.body.size() / 2);
            EXPECT_EQ(gunzipped(r.body), plain.body);
            EXPECT_NE(header(r, "ETag"), header(plain, "ETag"));
            // The browser's gzip copy is current; its tag does not stand for the plain one.
            EXPECT_EQ(get(script, {{"Accept-Encoding", c.acceptEncoding}, {"If-None-Match", header(r, "ETag")}}).status, 304);
            // This request does not accept gzip, so the gzip copy's tag must not lead to a 304 for
            // the plain form.
            EXPECT_EQ(get(script, {{"If-None-Match", header(r, "ETag")}}).status, 200);
        } else {
            EXPECT_FALSE(r.headers.has("Content-Encoding"));
            EXPECT_EQ(r.body, plain.body);
        }
    }
    // The page itself is small and never gzipped.
    EXPECT_FALSE(get("/", {{"Accept-Encoding", "gzip"}}).headers.has("Content-Encoding"));
}

// The two texts with a zero byte differ only behind it, so the tag must cover the full length and
// not stop as a C string would. Their length is passed explicitly for the same reason.
TEST(PageCaching, EntityTagsTellContentsApart) {
    EXPECT_EQ(vxdemo::entityTagFor("a"), vxdemo::entityTagFor("a"));
    EXPECT_NE(vxdemo::entityTagFor("a"), vxdemo::entityTagFor("b"));
    EXPECT_NE(vxdemo::entityTagFor(std::string("a\0b", 3)), vxdemo::entityTagFor(std::string("a\0c", 3)));
    // Empty content has a full tag as well: 32 characters and the two quotes.
    EXPECT_EQ(vxdemo::entityTagFor("").size(), 34u);
}

}  // namespace
