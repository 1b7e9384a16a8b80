#include "MessageInflater.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <new>

namespace vxdemo {
namespace ws {

namespace {

constexpr std::size_t kChunk = 16u << 10;
constexpr std::size_t kHeader = alignof(std::max_align_t);

// zlib's allocations, counted so that memory() tells what it really holds.
voidpf countedAlloc(voidpf opaque, uInt items, uInt size) {
    const std::size_t bytes = static_cast<std::size_t>(items) * size;
    auto* p = static_cast<unsigned char*>(std::malloc(bytes + kHeader));
    if (!p) return Z_NULL;
    *reinterpret_cast<std::size_t*>(p) = bytes;
    *static_cast<std::size_t*>(opaque) += bytes;
    return p + kHeader;
}

void countedFree(voidpf opaque, voidpf address) {
    if (!address) return;
    auto* p = static_cast<unsigned char*>(address) - kHeader;
    *static_cast<std::size_t*>(opaque) -= *reinterpret_cast<std::size_t*>(p);
    std::free(p);
}

struct Counted : z_stream {
    std::size_t allocated = 0;
};

}  // namespace

MessageInflater::MessageInflater(int windowBits, bool keepContext)
    : fWindowBits(std::max(8, std::min(15, windowBits))), fKeepContext(keepContext) {}

MessageInflater::~MessageInflater() {
    if (!fStream) return;
    inflateEnd(fStream);
    delete static_cast<Counted*>(fStream);
}

std::size_t MessageInflater::memory() const { return fStream ? static_cast<Counted*>(fStream)->allocated : 0; }

MessageInflater::Result MessageInflater::inflate(const char* data, std::size_t size, std::string& out, std::size_t room) {
    return run(reinterpret_cast<const unsigned char*>(data), size, out, room);
}

MessageInflater::Result MessageInflater::finish(std::string& out, std::size_t room) {
    // No compressed byte at all: an empty message (the tail alone would
    // begin a stored block and leave the window's stream inside it).
    if (!fUsed) return Result::Ok;
    static const unsigned char tail[4] = {0x00, 0x00, 0xff, 0xff};
    Result r = run(tail, sizeof tail, out, room);
    // The tail ends a block: anything else means the message was cut off
    // inside one, and the next would be read from the middle of it.
    if (r == Result::Ok && !fStreamEnded && !(fStream->data_type & 128)) r = Result::Corrupt;
    endMessage();
    return r;
}

MessageInflater::Result MessageInflater::run(const unsigned char* data, std::size_t size, std::string& out,
                                             std::size_t room) {
    // After a final block the message is complete: what follows it (the
    // empty stored block its sender adds, our tail) carries nothing.
    if (fStreamEnded) return Result::Ok;
    if (!fStream) {
        auto* made = new Counted();
        made->zalloc = countedAlloc;
        made->zfree = countedFree;
        made->opaque = &made->allocated;
        if (inflateInit2(made, -fWindowBits) != Z_OK) {
            delete made;
            throw std::bad_alloc();
        }
        fStream = made;
    }
    z_stream& z = *fStream;
    fUsed = true;
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    const std::size_t start = out.size();
    for (;;) {
        // One byte more than the room at most, to see a message pass it.
        const std::size_t produced = out.size() - start;
        const std::size_t chunk = std::min(kChunk, room - std::min(room, produced) + 1);
        const std::size_t at = out.size();
        out.resize(at + chunk);
        z.next_out = reinterpret_cast<Bytef*>(&out[at]);
        z.avail_out = static_cast<uInt>(chunk);
        const int r = ::inflate(&z, Z_SYNC_FLUSH);
        out.resize(at + chunk - z.avail_out);
        if (out.size() - start > room) return Result::TooBig;
        if (r == Z_STREAM_END) {
            fStreamEnded = true;
            return Result::Ok;
        }
        // Z_BUF_ERROR: nothing more to do with this input.
        if (r == Z_BUF_ERROR && z.avail_out > 0) return Result::Ok;
        if (r != Z_OK && r != Z_BUF_ERROR) return Result::Corrupt;
        if (z.avail_in == 0 && z.avail_out > 0) return Result::Ok;
    }
}

void MessageInflater::endMessage() {
    if (!fStream || !fUsed) return;
    fUsed = false;
    if (!fKeepContext) {
        inflateReset(fStream);
    } else if (fStreamEnded) {
        // The sender ended its stream yet keeps its window: so do we.
        unsigned char window[1u << 15];
        uInt length = sizeof window;
        inflateGetDictionary(fStream, window, &length);
        inflateReset(fStream);
        inflateSetDictionary(fStream, window, length);
    }
    fStreamEnded = false;
}

}  // namespace ws
}  // namespace vxdemo
