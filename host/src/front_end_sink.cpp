// The front-end sink: where every message for a block's web content goes.
#include "host/web_block.hpp"

#include <mutex>
#include <utility>

namespace host {

namespace {

struct SinkSlot {
    std::mutex mutex;
    FrontEndSink sink;
};

SinkSlot& slot() {
    // Immortal: blocks destroyed at unload may still send.
    static SinkSlot* s = new SinkSlot;
    return *s;
}

}  // namespace

void setFrontEndSink(FrontEndSink sink) {
    SinkSlot& s = slot();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.sink = std::move(sink);
}

FrontEndSink getFrontEndSink() {
    SinkSlot& s = slot();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.sink;
}

void deliverToFrontEnd(WebBlock* block, const std::string& name, const FrontEndValue& value) {
    // A copy, called outside the lock: the sink may send or reinstall.
    const FrontEndSink sink = getFrontEndSink();
    if (sink) sink(block, name, value);
}

}  // namespace host
