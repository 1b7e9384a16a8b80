/*
 * Takes uploaded image bytes, refuses those that are empty, too large or of an unknown type, and
 * names the rest by SHA-256 digest and type. store() judges the type from the leading bytes, then
 * keeps the image in a map or, when fFolder is set, in that folder. find() goes the other way: it
 * checks the shape of the name before it looks anywhere and derives the content type from the
 * extension. fMutex guards the map with its byte count and, in folder mode, makes writers take
 * turns.
 */
#include "ImageStore.hpp"

#include <Poco/DigestEngine.h>
#include <Poco/File.h>
#include <Poco/SHA2Engine.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace vxdemo {

namespace {

// The length test comes first because compare() throws for a start past the end; "WEBP" at 8
// therefore needs 12 bytes.
bool startsWith(const std::string& s, const char* prefix, std::size_t n, std::size_t at = 0) {
    return s.size() >= at + n && s.compare(at, n, prefix, n) == 0;
}

// Whatever is neither png nor jpg counts as WebP, so callers pass an extension that
// isStoredImageName() has accepted.
std::string contentTypeOf(const std::string& ext) {
    if (ext == "png") return "image/png";
    if (ext == "jpg") return "image/jpeg";
    return "image/webp";
}

/// An SVG or other markup: text starting with '<' after any byte order mark and blanks.
bool looksLikeMarkup(const std::string& bytes) {
    std::size_t i = startsWith(bytes, "\xEF\xBB\xBF", 3) ? 3 : 0;
    while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n')) ++i;
    return i < bytes.size() && bytes[i] == '<';
}

}  // namespace

std::string imageTypeOf(const std::string& bytes) {
    if (startsWith(bytes, "\x89PNG\r\n\x1a\n", 8)) return "png";
    if (startsWith(bytes, "\xFF\xD8\xFF", 3)) return "jpg";
    // Bytes 4 to 7 of a RIFF file hold its length, so they are skipped between the two tests.
    if (startsWith(bytes, "RIFF", 4) && startsWith(bytes, "WEBP", 4, 8)) return "webp";
    return {};
}

bool isStoredImageName(const std::string& name) {
    // 64 digits, the dot and at least one more character: name[64] and substr(65) below stay in
    // range.
    if (name.size() < 66 || name[64] != '.') return false;
    for (std::size_t i = 0; i < 64; ++i) {
        const char c = name[i];
        // Digits and a to f leave no room for a slash or a dot, so find() can append the name to
        // fFolder.
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    const std::string ext = name.substr(65);
    return ext == "png" || ext == "jpg" || ext == "webp";
}

ImageStore::ImageStore(std::string folder) : fFolder(std::move(folder)) {}

std::string ImageStore::store(const std::string& bytes) {
    if (bytes.empty()) throw ImageRefused("the upload is empty; send the image's bytes as the body");
    if (bytes.size() > kMaxImageBytes) {
        throw ImageRefused("the image has " + std::to_string(bytes.size()) + " bytes; at most " +
                           std::to_string(kMaxImageBytes) + " are taken");
    }
    const std::string type = imageTypeOf(bytes);
    if (type.empty()) {
        throw ImageRefused(looksLikeMarkup(bytes) ? "SVG and other markup images are refused (they can carry script); "
                                                    "upload a PNG, JPEG or WebP image"
                                                  : "the bytes are no PNG, JPEG or WebP image");
    }
    Poco::SHA2Engine sha(Poco::SHA2Engine::SHA_256);
    sha.update(bytes.data(), static_cast<unsigned>(bytes.size()));
    const std::string name = Poco::DigestEngine::digestToHex(sha.digest()) + "." + type;

    if (fFolder.empty()) {
        MutexLock lock(fMutex);
        // Looked up before the bound is checked, so a full store still answers for an image it
        // holds.
        if (fMemory.count(name)) return name;
        if (fMemoryBytes + bytes.size() > kMaxImagesInMemoryBytes) {
            throw ImageRefused("the host keeps images in memory only (no --state-dir) and holds " +
                               std::to_string(kMaxImagesInMemoryBytes >> 20) + " MiB of them already");
        }
        fMemory.emplace(name, bytes);
        fMemoryBytes += bytes.size();
        return name;
    }
    const std::string path = fFolder + "/" + name;
    if (Poco::File(path).exists()) return name;
    // Written whole under a temporary name, then renamed: a reader never
    // sees half an image, and two uploads of the same bytes end the same.
    MutexLock lock(fMutex);
    // Made with the first image: a host nobody uploads to leaves no folder.
    try {
        Poco::File(fFolder).createDirectories();
    } catch (const std::exception& e) {
        throw std::runtime_error("the images' folder " + fFolder + " cannot be made: " + e.what());
    }
    // In the same folder, so the rename stays on one file system; a name ending in .part fails
    // isStoredImageName(), so find() does not serve it.
    const std::string temporary = path + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        // Tested after flush(), which is when buffered bytes reach the file and a full disk shows.
        if (!out) {
            std::remove(temporary.c_str());
            throw std::runtime_error("the image could not be written to " + fFolder);
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        throw std::runtime_error("the image could not be stored in " + fFolder);
    }
    return name;
}

std::optional<StoredImage> ImageStore::find(const std::string& name) const {
    if (!isStoredImageName(name)) return std::nullopt;
    const std::string type = contentTypeOf(name.substr(65));
    if (fFolder.empty()) {
        MutexLock lock(fMutex);
        auto it = fMemory.find(name);
        if (it == fMemory.end()) return std::nullopt;
        return StoredImage{it->second, type};
    }
    std::ifstream in(fFolder + "/" + name, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (bytes.str().size() > kMaxImageBytes) return std::nullopt;
    return StoredImage{bytes.str(), type};
}

}  // namespace vxdemo
