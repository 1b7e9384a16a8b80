// The images of image items: POST /api/images judges the bytes (PNG, JPEG,
// WebP taken; SVG, HTML and anything else refused whatever the request
// calls it), holds the size, names the image by the hash of its bytes and
// keeps it in the state folder across a restart; GET /api/image serves it
// with its own type, nosniff and a sandbox, and nothing for a name that is
// no stored image's. The real vx_hmi_server binary on a free port, and the
// store itself for the type table.
#include "ImageStore.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <Poco/DigestEngine.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/SHA2Engine.h>
#include <Poco/StreamCopier.h>

#include <csignal>
#include <cstdlib>
#include <sstream>
#include <unistd.h>

using vxdemo_test::kWait;
using vxdemo_test::Message;
using vxdemo_test::parseObject;

namespace {

// The explicit length of 16 keeps the zero bytes: built from the bare literal, the string would
// end at the first \0, after eight bytes. The tail is plain text, so the image is a PNG by its
// opening bytes alone.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + "rest of a small picture";
const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "JFIF and more";
// Again 16 counted bytes: RIFF, a four-byte size holding zeros, WEBP and the VP8 chunk name with
// its trailing space.
const std::string kWebp = std::string("RIFF\x10\0\0\0WEBPVP8 ", 16) + "data";

// Works out the expected name apart from the store, so a test does not check the store's hash
// against itself. digestToHex gives lower-case digits, the form isStoredImageName accepts.
std::string sha256(const std::string& bytes) {
    Poco::SHA2Engine sha(Poco::SHA2Engine::SHA_256);
    sha.update(bytes.data(), static_cast<unsigned>(bytes.size()));
    return Poco::DigestEngine::digestToHex(sha.digest());
}

// The response head is kept beside the body because the session is gone by the time a test reads
// the headers.
struct Reply {
    int status = 0;
    std::string body;
    Poco::Net::HTTPResponse head;
};

// Opens a new connection per call, so a call after the host's restart does not depend on a
// connection to the old process. The default body and content type suit a GET, which uses neither.
Reply send(int port, const std::string& method, const std::string& path, const std::string& body = "",
           const std::string& contentType = "application/octet-stream") {
    Poco::Net::HTTPClientSession session("127.0.0.1", static_cast<Poco::UInt16>(port));
    Poco::Net::HTTPRequest request(method, path, Poco::Net::HTTPMessage::HTTP_1_1);
    const std::string own = "127.0.0.1:" + std::to_string(port);
    request.setHost(own);
    // Origin carries the same address and port as Host, as a browser would send it from a page
    // this host served.
    request.set("Origin", "http://" + own);
    if (method == "POST") {
        request.setContentType(contentType);
        // The length is in bytes and is also set when the body is empty, so an empty upload
        // reaches the host as a POST with a declared length of 0.
        request.setContentLength(static_cast<std::streamsize>(body.size()));
    }
    std::ostream& out = session.sendRequest(request);
    out << body;
    Reply r;
    std::istream& in = session.receiveResponse(r.head);
    std::ostringstream text;
    // The stream belongs to the session, so the body is copied out in full before the session ends
    // with this function.
    Poco::StreamCopier::copyStream(in, text);
    r.status = r.head.getStatus();
    r.body = text.str();
    return r;
}

class ImageUploadTest : public vxdemo_test::HostTest {};

TEST(ImageStoreTypes, TheTypeIsTheBytesAndOnlyTheThreeTypesAreTaken) {
    const struct {
        std::string bytes;
        const char* type;
    } cases[] = {
        {kPng, "png"},
        {kJpeg, "jpg"},
        {kWebp, "webp"},
        {"<svg xmlns=\"http://www.w3.org/2000/svg\"><script>alert(1)</script></svg>", ""},
        {"\xEF\xBB\xBF  <?xml version=\"1.0\"?><svg/>", ""},
        {"GIF89a....", ""},
        {"RIFF\x10\0\0\0WAVEfmt ", ""},
        {std::string("\x89PNG", 4), ""},  // cut short
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.substr(0, 20));
        EXPECT_EQ(vxdemo::imageTypeOf(c.bytes), c.type);
    }
    // A stored name is 64 lower-case hex digits, a dot and a known extension. "../" with 61 digits
    // is also 64 characters long, so that row is refused for its characters and not for its
    // length.
    for (const auto& [name, ok] : std::vector<std::pair<std::string, bool>>{
             {std::string(64, 'f') + ".png", true},
             {std::string(64, '0') + ".webp", true},
             {std::string(64, 'f') + ".svg", false},
             {std::string(63, 'f') + ".png", false},
             {std::string(64, 'F') + ".png", false},
             {"../" + std::string(61, 'f') + ".png", false},
             {std::string(64, 'f') + ".png/x", false}}) {
        EXPECT_EQ(vxdemo::isStoredImageName(name), ok) << name;
    }
}

TEST(ImageStoreMemory, TheSameBytesAreOneImageAndTheMemoryStoreIsBounded) {
    vxdemo::ImageStore store("");
    const std::string a = store.store(kPng);
    EXPECT_EQ(a, sha256(kPng) + ".png");
    // Storing the same bytes again gives back the first name, since the name depends on nothing
    // but the bytes and their type.
    EXPECT_EQ(store.store(kPng), a);
    ASSERT_TRUE(store.find(a));
    EXPECT_EQ(store.find(a)->bytes, kPng);
    EXPECT_EQ(store.find(a)->contentType, "image/png");
    EXPECT_FALSE(store.find(sha256(kJpeg) + ".jpg"));
    // 33 different images of 2 MiB fill the 64 MiB the memory store holds.
    std::string big = kPng + std::string(vxdemo::kMaxImageBytes - kPng.size() - 4, 'x');
    std::size_t taken = 0;
    try {
        // 40 is more than the bound allows, so the loop has to end by the exception. Getting
        // through it is the failure reported below.
        for (int i = 0; i < 40; ++i) {
            store.store(big + std::to_string(1000 + i));
            ++taken;
        }
        FAIL() << "the memory store took every image";
    } catch (const vxdemo::ImageRefused& e) {
        EXPECT_NE(std::string(e.what()).find("in memory only"), std::string::npos) << e.what();
    }
    // 64 MiB would hold 32 images of 2 MiB exactly, but the small PNG stored earlier already takes
    // a few bytes. So 31 fit and the 32nd is refused.
    EXPECT_EQ(taken, 31u);
}

TEST_F(ImageUploadTest, AnImageIsCheckedByItsBytesStoredByItsHashAndServedSafely) {
    char tmpl[] = "/tmp/vx_images_XXXXXX";
    // mkdtemp writes the chosen name over the X's, which is why tmpl is a writable array and not a
    // pointer to a literal.
    const std::string dir = ::mkdtemp(tmpl);
    start({"--state-dir", dir});

    // Taken: each type, whatever the request calls it; the name is the hash.
    for (const auto& [bytes, ext, type] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {kPng, "png", "image/png"}, {kJpeg, "jpg", "image/jpeg"}, {kWebp, "webp", "image/webp"}}) {
        // The request calls the bytes text/html on purpose: the extension and the served type
        // checked below must come from the bytes.
        Reply up = send(port, "POST", "/api/images", bytes, "text/html");
        ASSERT_EQ(up.status, 200) << up.body;
        Message answer = parseObject(up.body);
        ASSERT_TRUE(answer);
        const std::string name = answer->getValue<std::string>("name");
        EXPECT_EQ(name, sha256(bytes) + "." + ext);
        EXPECT_EQ(vxdemo_test::readFile(dir + "/images/" + name), bytes);
        Reply got = send(port, "GET", "/api/image?name=" + name);
        EXPECT_EQ(got.status, 200);
        EXPECT_EQ(got.body, bytes);
        EXPECT_EQ(got.head.getContentType(), type);
        EXPECT_EQ(got.head.get("X-Content-Type-Options", ""), "nosniff");
        EXPECT_NE(got.head.get("Content-Security-Policy", "").find("sandbox"), std::string::npos);
    }

    // Refused, naming why; nothing is stored.
    const struct {
        std::string body;
        int status;
        const char* error;
    } refused[] = {
        {"<svg xmlns=\"http://www.w3.org/2000/svg\" onload=\"alert(1)\"/>", 415, "SVG and other markup images are refused"},
        {"<!doctype html><script>alert(1)</script>", 415, "markup images are refused"},
        {"GIF89a not taken", 415, "no PNG, JPEG or WebP image"},
        {"", 415, "the upload is empty"},
        {kPng + std::string(vxdemo::kMaxImageBytes, 'x'), 413, ""},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.body.substr(0, 30));
        // The reverse of the uploads above: refused bodies are announced as image/png. The last
        // row starts as a real PNG and is over the limit by kPng's size, so it gets 413 for its
        // length and not 415 for its type.
        Reply up = send(port, "POST", "/api/images", r.body, "image/png");
        EXPECT_EQ(up.status, r.status) << up.body;
        EXPECT_NE(up.body.find(r.error), std::string::npos) << up.body;
    }
    // The shell's test exits with 0 when the folder lists three files, so a refused upload that
    // left a file behind would show here.
    EXPECT_EQ(std::system(("test $(ls " + dir + "/images | wc -l) -eq 3").c_str()), 0) << "only the three taken images are stored";

    // A name that is no stored image's is answered 404, never a file.
    for (const std::string& name : {std::string("../values.sqlite"), std::string(64, 'a') + ".png", std::string("x"),
                                    std::string(64, 'a') + ".png%00"}) {
        // The names go into the query as they stand: one climbs out of the images folder, one is
        // well formed but was never stored, and %00 stands for a zero byte after a valid name.
        Reply got = send(port, "GET", "/api/image?name=" + name);
        EXPECT_EQ(got.status, 404) << name;
    }
    // Each path takes one method: /api/images the POST, /api/image the GET.
    EXPECT_EQ(send(port, "GET", "/api/images").status, 405);
    EXPECT_EQ(send(port, "POST", "/api/image", kPng).status, 405);

    // Kept across a restart.
    ASSERT_EQ(host->stop(SIGTERM, kWait), 0);
    // The first host has to be stopped and released before another is started on the same state
    // folder.
    host.reset();
    start({"--state-dir", dir});
    // The name is worked out from the bytes again, so this also shows that the restart did not
    // rename the image.
    EXPECT_EQ(send(port, "GET", "/api/image?name=" + sha256(kPng) + ".png").body, kPng);
    ASSERT_EQ(host->stop(SIGTERM, kWait), 0);
    host.reset();
    std::system(("rm -rf " + dir).c_str());
}

}  // namespace
