/*
 * Turns the bytes a socket delivers into checked WebSocket messages, pings and closes. feed()
 * loops between two states kept in fPayload: takeHead() gathers and checks a head byte by byte,
 * then takePayload() unmasks, inflates and checks whatever part of the payload is there, and
 * endFrame() hands the result to the handler. Errors go through fail(), whose first code sticks;
 * feed() ignores the helpers' results and asks failed() instead. useDeflate() has to come first,
 * since takeHead() refuses RSV1 without an inflater.
 */
#include "WebSocketFrames.hpp"

#include "MessageInflater.hpp"

#include <algorithm>

namespace vxdemo {
namespace ws {

bool isValidCloseCode(std::uint16_t code) {
    // 1004-1006 and 1015 must never be sent; 1000-2999 past 1014 are
    // reserved for the RFC's successors; 3000-4999 belong to libraries and
    // applications.
    if (code >= 1000 && code <= 1003) return true;
    if (code >= 1007 && code <= 1014) return true;
    return code >= 3000 && code <= 4999;
}

// An ASCII byte needs nothing; a lead byte sets how many continuation bytes follow and the range
// of the first. That state outlives the call, so E2 82 AC may arrive as E2 and then 82 AC: fNeed
// goes 2, 1, 0.
bool Utf8Check::feed(const char* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        const auto b = static_cast<unsigned char>(data[i]);
        if (fNeed) {
            if (b < fLow || b > fHigh) return false;
            --fNeed;
            // Only the byte right after the lead has a narrowed range; later ones take 80 to BF.
            fLow = 0x80;
            fHigh = 0xBF;
            continue;
        }
        if (b < 0x80) continue;
        if (b >= 0xC2 && b <= 0xDF) {
            fNeed = 1;
        } else if (b == 0xE0) {
            fNeed = 2, fLow = 0xA0;  // no overlong forms
        } else if (b == 0xED) {
            fNeed = 2, fHigh = 0x9F;  // no surrogates
        } else if (b >= 0xE1 && b <= 0xEF) {
            fNeed = 2;
        } else if (b == 0xF0) {
            fNeed = 3, fLow = 0x90;
        } else if (b >= 0xF1 && b <= 0xF3) {
            fNeed = 3;
        } else if (b == 0xF4) {
            fNeed = 3, fHigh = 0x8F;  // nothing past U+10FFFF
        } else {
            return false;
        }
    }
    return true;
}

FrameReader::FrameReader(std::size_t maxMessage) : fMaxMessage(maxMessage) {}

// Defined here, where MessageInflater is a complete type: the header only declares it, and
// unique_ptr needs the whole type to delete it.
FrameReader::~FrameReader() = default;

void FrameReader::useDeflate(int windowBits, bool keepContext) {
    fInflater = std::make_unique<MessageInflater>(windowBits, keepContext);
}

std::size_t FrameReader::held() const {
    // fInflating is emptied after each piece but may keep its buffer, so its capacity is what
    // counts.
    return fMessage.size() + fControl.size() + fInflating.capacity() + (fInflater ? fInflater->memory() : 0);
}

bool FrameReader::fail(std::uint16_t code, const char* reason) {
    if (failed()) {
        // Broken while looking for the close: nothing after it can be trusted.
        fSeekingClose = false;
        return false;
    }
    fFailCode = code;
    fFailReason = reason;
    // These leave the frame in hand delimited by its head, so the frames
    // after it can still be told apart.
    fSeekingClose = code == kMessageTooBig || code == kInvalidPayload;
    fInMessage = false;
    fMessage.clear();
    // clear() alone would keep the buffer while the connection waits for the peer's close.
    fMessage.shrink_to_fit();
    fInflating.clear();
    fInflating.shrink_to_fit();
    fControl.clear();
    return false;
}

bool FrameReader::feed(const char* data, std::size_t size, Handler& handler) {
    // Tells a failure of this call, which ends it, from an earlier one, after which the loop may
    // go on looking for the close.
    const bool wasFailed = failed();
    std::size_t at = 0;
    fInflatedInFeed = 0;
    while (!fClosed && (!failed() || fSeekingClose)) {
        if (failed() && !wasFailed) break;  // the caller hears of it before any later frame
        if (!fPayload) {
            if (at == size) break;
            if (fHeadSize == 0 && fInflatedInFeed >= kInflatedPerFeed) break;  // this call's share
            if (fHeadSize == 0) ++fFramesBegun;
            fHead[fHeadSize++] = static_cast<unsigned char>(data[at++]);
            takeHead();
            continue;
        }
        // Stops at the frame's end even when more bytes are here: with 5 remaining and 12 at hand,
        // 5 are taken and the other 7 are left for the next head.
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(fRemaining, size - at));
        if (n) takePayload(data + at, n);
        at += n;
        if (fRemaining > 0) break;  // the rest of the payload has not arrived
        endFrame(handler);
    }
    fTaken = at;
    return !failed();
}

bool FrameReader::takeHead() {
    if (fHeadSize < 2) return true;
    const unsigned char b0 = fHead[0], b1 = fHead[1];
    // Checked once, as soon as the second byte is in, so that a bad frame is refused before its
    // length and mask arrive.
    if (fHeadSize == 2) {
        fFin = (b0 & 0x80) != 0;
        fOpcode = b0 & 0x0F;
        const bool control = (fOpcode & 0x8) != 0;
        // RSV2 and RSV3 belong to no extension we speak; RSV1 marks a
        // compressed message once deflate is negotiated, on its first frame.
        if (b0 & 0x30) return fail(kProtocolError, "reserved bits set");
        if (b0 & 0x40) {
            if (!fInflater) return fail(kProtocolError, "reserved bits set");
            if (control) return fail(kProtocolError, "RSV1 on a control frame");
            if (fOpcode == kContinuation) return fail(kProtocolError, "RSV1 on a continuation frame");
        }
        if (fOpcode != kContinuation && fOpcode != kText && fOpcode != kBinary && fOpcode != kClose &&
            fOpcode != kPing && fOpcode != kPong)
            return fail(kProtocolError, "reserved opcode");
        if (!(b1 & 0x80)) return fail(kProtocolError, "client frames must be masked");
        if (control && !fFin) return fail(kProtocolError, "fragmented control frame");
        if (control && (b1 & 0x7F) > 125) return fail(kProtocolError, "control frame over 125 bytes");
        // Once failed, the refused message's fragments may still come.
        if (!failed() && fOpcode == kContinuation && !fInMessage)
            return fail(kProtocolError, "continuation without a message");
        if (!failed() && (fOpcode == kText || fOpcode == kBinary) && fInMessage)
            return fail(kProtocolError, "new message inside a fragmented message");
    }
    const unsigned len7 = b1 & 0x7F;
    const std::size_t lengthBytes = len7 == 126 ? 2 : len7 == 127 ? 8 : 0;
    // Two bytes, the extended length and the mask: 6 for a length up to 125, 8 for 126, 14 for
    // 127, which just fills fHead.
    const std::size_t headSize = 2 + lengthBytes + 4;
    if (fHeadSize < headSize) return true;
    std::uint64_t length = len7;
    if (lengthBytes) {
        length = 0;
        for (std::size_t i = 0; i < lengthBytes; ++i) length = (length << 8) | fHead[2 + i];
        if (length >> 63) return fail(kProtocolError, "payload length out of range");
    }
    std::copy(fHead + 2 + lengthBytes, fHead + headSize, fMask);
    fLength = length;
    // The frame's state is set before the size check: a message refused there still has its
    // payload counted off by fRemaining, so the next head can be found.
    fRemaining = length;
    fHeadSize = 0;
    fPayload = true;
    if (!(fOpcode & 0x8)) {
        if (failed()) return true;  // dropped unread: only the peer's close matters now
        const bool first = fOpcode != kContinuation;
        const bool compressed = first ? (b0 & 0x40) != 0 : fCompressed;
        // Binary bytes are not kept, but a binary message counts the same.
        // Compressed bytes may be a little more than they inflate to (stored
        // blocks); the inflated message is held to the limit as it comes.
        const std::uint64_t limit = compressed ? fMaxMessage + fMaxMessage / 64 + 1024 : fMaxMessage;
        // Fragments add up: under a limit of 1000, uncompressed fragments of 600 and 500 bytes
        // make 1100, and the second is refused from its head alone, before its payload is read.
        const std::uint64_t total = (first ? 0 : fWireBytes) + length;
        if (length > limit || total > limit) return fail(kMessageTooBig, "message too large");
        if (first) {
            fInMessage = true;
            fMessageIsText = fOpcode == kText;
            fCompressed = compressed;
            fMessage.clear();
            fUtf8.reset();
            fBinaryBytes = 0;
            fWireBytes = 0;
        }
        fWireBytes += length;
    } else {
        // Control frames may come between a message's fragments, so they have their own buffer and
        // leave fMessage alone.
        fControl.clear();
    }
    return true;
}

bool FrameReader::takePayload(const char* data, std::size_t size) {
    // Position of data[0] in the payload, so that the mask carries on between pieces: if 3 bytes
    // came before, this piece starts with fMask[3], then fMask[0].
    const std::uint64_t offset = fLength - fRemaining;
    fRemaining -= size;
    std::string* into = nullptr;
    if (fOpcode & 0x8) {
        into = &fControl;
    } else if (failed()) {
        return true;  // dropped
    } else if (fCompressed) {
        fInflating.assign(data, size);
        for (std::size_t i = 0; i < size; ++i)
            fInflating[i] = static_cast<char>(fInflating[i] ^ fMask[(offset + i) & 3]);
        const std::size_t before = fMessage.size();
        // For text the count is fMessage itself; for binary it is fBinaryBytes, as inflated()
        // empties fMessage after each piece.
        const std::size_t room = fMaxMessage - static_cast<std::size_t>(fMessageIsText ? before : fBinaryBytes);
        const auto result = fInflater->inflate(fInflating.data(), size, fMessage, room);
        fInflating.clear();
        return inflated(static_cast<int>(result), before);
    } else if (fMessageIsText) {
        into = &fMessage;
    } else {
        fBinaryBytes += size;
        return true;  // binary messages are refused whole: nothing to keep
    }
    const std::size_t start = into->size();
    into->append(data, size);
    char* p = &(*into)[start];
    for (std::size_t i = 0; i < size; ++i) p[i] = static_cast<char>(p[i] ^ fMask[(offset + i) & 3]);
    if (into == &fMessage && !fUtf8.feed(p, size)) return fail(kInvalidPayload, "text is not valid UTF-8");
    return true;
}

// The result comes as an int because the header only forward declares MessageInflater. `before` is
// fMessage's size ahead of the inflation: what lies past it is new.
bool FrameReader::inflated(int result, std::size_t before) {
    switch (static_cast<MessageInflater::Result>(result)) {
        case MessageInflater::Result::TooBig:
            return fail(kMessageTooBig, "message too large");
        case MessageInflater::Result::Corrupt:
            return fail(kInvalidPayload, "compressed data is invalid");
        case MessageInflater::Result::Ok:
            break;
    }
    fInflatedInFeed += fMessage.size() - before;
    if (!fMessageIsText) {
        // Inflated only to be counted, and to keep the browser's window.
        fBinaryBytes += fMessage.size();
        fMessage.clear();
        return true;
    }
    if (!fUtf8.feed(fMessage.data() + before, fMessage.size() - before))
        return fail(kInvalidPayload, "text is not valid UTF-8");
    return true;
}

bool FrameReader::endFrame(Handler& handler) {
    fPayload = false;
    if (failed() && fOpcode != kClose) {
        fControl.clear();
        return true;  // no answer to pings nor messages: the connection is closing
    }
    switch (fOpcode) {
        case kPing:
            handler.onPing(fControl);
            break;
        case kPong:
            break;
        case kClose: {
            // 0 stands for no code; it cannot be mistaken for one the peer sent, as
            // isValidCloseCode() refuses it.
            std::uint16_t code = 0;
            if (fControl.size() == 1) return fail(kProtocolError, "close frame with a one-byte payload");
            if (fControl.size() >= 2) {
                code = static_cast<std::uint16_t>((static_cast<unsigned char>(fControl[0]) << 8) |
                                                  static_cast<unsigned char>(fControl[1]));
                if (!isValidCloseCode(code)) return fail(kProtocolError, "invalid close code");
                // Its own checker, since fUtf8 may be halfway through a fragmented message. feed()
                // accepts an unfinished last character, so complete() has to be asked too.
                Utf8Check reason;
                if (!reason.feed(fControl.data() + 2, fControl.size() - 2) || !reason.complete())
                    return fail(kProtocolError, "close reason is not valid UTF-8");
            }
            // Set before the handler is called, so that closed() is already true there; it also
            // ends feed()'s loop.
            fClosed = true;
            fMessage.clear();
            handler.onClose(code);
            break;
        }
        default:
            if (!fFin) break;
            if (fCompressed) {
                // Ending the compressed message may bring out more bytes, which pass the same
                // limit and checks as the pieces.
                const std::size_t before = fMessage.size();
                const std::size_t room = fMaxMessage - static_cast<std::size_t>(fMessageIsText ? before : fBinaryBytes);
                if (!inflated(static_cast<int>(fInflater->finish(fMessage, room)), before)) return false;
            }
            fInMessage = false;
            if (fMessageIsText) {
                // A character cut off by the message's end shows only here.
                if (!fUtf8.complete()) return fail(kInvalidPayload, "text is not valid UTF-8");
                std::string message;
                // The handler gets a local string, so fMessage is left empty whatever the handler
                // does with it.
                message.swap(fMessage);
                handler.onText(message);
            } else {
                handler.onBinary();
            }
            break;
    }
    fControl.clear();
    return true;
}

}  // namespace ws
}  // namespace vxdemo
