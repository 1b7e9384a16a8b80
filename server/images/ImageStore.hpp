// The images engineers upload for image items: checked by their bytes (PNG,
// JPEG or WebP; SVG is refused, it can carry script), at most kMaxImageBytes,
// stored under the SHA-256 of their bytes (never a name the client gives),
// in a folder of the state directory or, without one, in memory. Thread
// safe: the front door's workers store and read concurrently.
#pragma once

#include "ThreadAnnotations.hpp"

#include <cstddef>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

namespace vxdemo {

constexpr std::size_t kMaxImageBytes = 2u << 20;
/// Most bytes of images kept in memory when there is no folder.
constexpr std::size_t kMaxImagesInMemoryBytes = 64u << 20;

/// An upload that is not taken; the message says why, for the engineer.
class ImageRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct StoredImage {
    std::string bytes;
    std::string contentType;  ///< "image/png", "image/jpeg" or "image/webp"
};

/// The type an image's bytes are ("png", "jpg", "webp"), or "" for none of them.
std::string imageTypeOf(const std::string& bytes);
/// Whether `name` is a stored image's name: 64 lowercase hex digits, a dot and png, jpg or webp.
bool isStoredImageName(const std::string& name);

class ImageStore {
public:
    /// `folder`: where images are kept (made with the first one); empty: memory only.
    explicit ImageStore(std::string folder);

    /// Stores `bytes` and answers its name ("<sha256>.png"); the same bytes
    /// twice are one image. Throws ImageRefused (type, size, a full memory
    /// store) or std::runtime_error (the folder cannot be written).
    std::string store(const std::string& bytes);

    /// The image of that name, or nothing (an unknown or malformed name).
    std::optional<StoredImage> find(const std::string& name) const;

    const std::string& folder() const { return fFolder; }

private:
    const std::string fFolder;  ///< constant after construction
    mutable Mutex fMutex;
    std::map<std::string, std::string> fMemory GUARDED_BY(fMutex);  ///< without a folder: name → bytes
    std::size_t fMemoryBytes GUARDED_BY(fMutex) = 0;
};

}  // namespace vxdemo
