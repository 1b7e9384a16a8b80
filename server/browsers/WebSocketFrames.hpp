// Reading a browser's WebSocket frames (RFC 6455) from whatever bytes have
// arrived: the socket is non-blocking, so a frame may come in any number of
// pieces and the reader keeps its place between them. Whatever breaks the
// protocol fails the connection with the close code the RFC names. When the
// frames are still whole (a message too large, text that is not UTF-8) the
// reader goes on past the refused frame and drops every message, so that it
// still sees the peer's answer to our close; after a broken frame it takes
// nothing more.
//
// With permessage-deflate (useDeflate()), RSV1 on a message's first frame
// marks it compressed: its payload is inflated as it comes, and the limit
// holds for the inflated message, checked while inflating.
//
// Memory: the text message being assembled (at most maxMessage bytes) and a
// control frame's payload (125 bytes at most). Binary messages are not kept.
// With deflate, the inflater (MessageInflater.hpp) and the piece of payload
// being inflated (what one feed() brought at most).
//
// One thread at a time (the network loop's).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace vxdemo {
namespace ws {

enum Opcode : unsigned { kContinuation = 0x0, kText = 0x1, kBinary = 0x2, kClose = 0x8, kPing = 0x9, kPong = 0xA };

constexpr std::uint16_t kNormalClosure = 1000;
constexpr std::uint16_t kGoingAway = 1001;
constexpr std::uint16_t kProtocolError = 1002;
constexpr std::uint16_t kInvalidPayload = 1007;
constexpr std::uint16_t kPolicyViolation = 1008;
constexpr std::uint16_t kMessageTooBig = 1009;

/// A close code a peer may send (RFC 6455 7.4 and the registered ones).
bool isValidCloseCode(std::uint16_t code);

/// UTF-8 checked piece by piece: a character may be split between pieces.
/// Refuses overlong forms, surrogates and code points past U+10FFFF as soon
/// as the offending byte is seen.
class Utf8Check {
public:
    /// False once the text so far cannot be valid UTF-8.
    bool feed(const char* data, std::size_t size);
    /// True when the text so far ends on a whole character.
    bool complete() const { return fNeed == 0; }
    void reset() { fNeed = 0; fLow = 0x80; fHigh = 0xBF; }

private:
    unsigned fNeed = 0;  // continuation bytes still to come
    unsigned char fLow = 0x80, fHigh = 0xBF;  // range of the next one
};

class MessageInflater;

class FrameReader {
public:
    /// What the frames carry. Called from feed().
    struct Handler {
        virtual ~Handler() = default;
        /// A whole text message, valid UTF-8 (may be moved from).
        virtual void onText(std::string& message) = 0;
        /// A whole binary message (its bytes were not kept).
        virtual void onBinary() = 0;
        virtual void onPing(const std::string& payload) = 0;
        /// The peer's close frame, checked; code 0 when it carried none. The
        /// reader takes no more frames after it.
        virtual void onClose(std::uint16_t code) = 0;
    };

    explicit FrameReader(std::size_t maxMessage);
    ~FrameReader();
    FrameReader(const FrameReader&) = delete;
    FrameReader& operator=(const FrameReader&) = delete;

    /// permessage-deflate was negotiated: the browser compresses with a
    /// window of 2^windowBits, keeping it between messages when
    /// `keepContext`. Before the first feed().
    void useDeflate(int windowBits, bool keepContext);

    /// Takes `size` bytes. False once the connection must fail: failCode()
    /// and failReason() say why. The call that fails stops there (taken()
    /// says how far it got); after that only a close frame reaches the
    /// handler, and only while seekingClose(). A call that has inflated
    /// kInflatedPerFeed bytes stops at the next frame's start, true, with
    /// taken() short of `size`: the caller hands the rest in later, so that
    /// a few compressed bytes cannot hold the thread for long.
    bool feed(const char* data, std::size_t size, Handler& handler);
    /// Bytes the last feed() took.
    std::size_t taken() const { return fTaken; }
    static constexpr std::size_t kInflatedPerFeed = 1u << 20;

    bool failed() const { return fFailCode != 0; }
    /// Failed, yet the frames are still whole: feed() goes on dropping them
    /// until the peer's close frame.
    bool seekingClose() const { return fSeekingClose; }
    std::uint16_t failCode() const { return fFailCode; }
    const std::string& failReason() const { return fFailReason; }
    /// The peer's close frame has come.
    bool closed() const { return fClosed; }
    /// Part of a frame has arrived and the rest has not.
    bool inFrame() const { return fHeadSize > 0 || fRemaining > 0; }
    /// Counts the frames begun, so that a caller can time each one.
    std::uint64_t framesBegun() const { return fFramesBegun; }
    /// Bytes held: the message so far, a control frame's payload, and with
    /// deflate the payload being inflated and what zlib holds.
    std::size_t held() const;

private:
    bool fail(std::uint16_t code, const char* reason);
    bool takeHead();
    bool takePayload(const char* data, std::size_t size);
    bool endFrame(Handler& handler);
    bool inflated(int result, std::size_t before);

    const std::size_t fMaxMessage;
    // The frame being read.
    unsigned char fHead[14] = {};
    std::size_t fHeadSize = 0;
    bool fFin = false;
    unsigned fOpcode = 0;
    unsigned char fMask[4] = {};
    std::uint64_t fLength = 0, fRemaining = 0;
    bool fPayload = false;  // the head is complete, the payload is being read
    // The message being read (fragments of text or binary).
    bool fInMessage = false;
    bool fMessageIsText = false;
    bool fCompressed = false;        // RSV1 on its first frame
    std::uint64_t fWireBytes = 0;    // its payload bytes as they came
    std::unique_ptr<MessageInflater> fInflater;  // when deflate was negotiated
    std::string fInflating;          // a compressed piece, unmasked
    std::size_t fInflatedInFeed = 0;  // bytes inflated by this feed()
    std::string fMessage;
    std::uint64_t fBinaryBytes = 0;
    Utf8Check fUtf8;
    std::string fControl;
    std::uint64_t fFramesBegun = 0;
    std::size_t fTaken = 0;
    bool fClosed = false;
    bool fSeekingClose = false;
    std::uint16_t fFailCode = 0;
    std::string fFailReason;
};

}  // namespace ws
}  // namespace vxdemo
