// A browser's compressed messages (permessage-deflate), inflated as their
// frames come. The output is bounded: inflate() stops as soon as a message
// would pass its room, so a small input that inflates to gigabytes costs no
// more than the room (the message limit) and one chunk.
//
// Memory: zlib's inflate state (about 7 KiB, made on the first compressed
// message) and its window, 2^windowBits bytes (32 KiB at 15 bits), which
// stays between messages when the browser keeps its context.
//
// One thread at a time (the connection's reader).
#pragma once

#include <cstddef>
#include <string>

struct z_stream_s;

namespace vxdemo {
namespace ws {

class MessageInflater {
public:
    enum class Result { Ok, TooBig, Corrupt };

    /// `windowBits`: the browser's window (8 to 15). `keepContext`: its
    /// messages may refer to the ones before (no client_no_context_takeover).
    MessageInflater(int windowBits, bool keepContext);
    ~MessageInflater();
    MessageInflater(const MessageInflater&) = delete;
    MessageInflater& operator=(const MessageInflater&) = delete;

    /// Inflates part of a message's payload, appending to `out` at most
    /// `room` bytes: TooBig as soon as the message would need more.
    Result inflate(const char* data, std::size_t size, std::string& out, std::size_t room);
    /// The message's end: inflates the 00 00 FF FF its sender left off, then
    /// forgets the message (and its window, unless the context is kept).
    /// Corrupt when the message does not end on a block's end. A message
    /// of no compressed bytes at all is empty.
    Result finish(std::string& out, std::size_t room);

    /// Bytes zlib holds for this inflater now.
    std::size_t memory() const;

private:
    Result run(const unsigned char* data, std::size_t size, std::string& out, std::size_t room);
    void endMessage();

    const int fWindowBits;
    const bool fKeepContext;
    z_stream_s* fStream = nullptr;  // made on first use
    bool fUsed = false;             // it has inflated since its last reset
    bool fStreamEnded = false;      // the message held a final block
};

}  // namespace ws
}  // namespace vxdemo
