// WebBlock: a block drawn by web content that the host embeds.
//
// Messages to the front end (notifyWebContentOfParamUpdate) are handed to the
// front-end sink that the host application installs (setFrontEndSink); the
// sink runs synchronously on the calling (block) thread.
#pragma once

#include "host/block.hpp"

#include <Poco/JSON/Object.h>

#include <functional>
#include <string>
#include <variant>

class WebBlockInfo;
class WebBlock;

namespace host {

/// A value sent to the front end: a text or a boolean.
using FrontEndValue = std::variant<ustring, bool>;

/// Receives every named value sent to any block's front end.
using FrontEndSink = std::function<void(WebBlock* block, const std::string& name, const FrontEndValue& value)>;

/// Installs the sink (null discards messages). Thread-safe to install;
/// an exception thrown by the sink propagates to the block operation that sent.
void setFrontEndSink(FrontEndSink sink);
/// The installed sink (empty when none), e.g. to restore it later.
FrontEndSink getFrontEndSink();
/// Hands one message to the installed sink, on the calling thread. Thread-safe.
void deliverToFrontEnd(WebBlock* block, const std::string& name, const FrontEndValue& value);

}  // namespace host

class WebBlock : public VXBlock {
public:
    WebBlock(const char* typeName, VxBlockContext* context);
    explicit WebBlock(const WebBlock* source);
    ~WebBlock() override;

    /// "webBlock" by default.
    virtual std::string getWebBlockType() const;
    /// Empty by default.
    virtual ustring getCustomBlockType() const;
    /// A new block information owned by the caller (host default: WebBlockInfo).
    virtual WebBlockInfo* createBlockInfo() const;
    /// A named value from the front end. The host's handling records the
    /// pair as the block's last client update (lastClientUpdate) and nothing else.
    virtual void paramUpdated(const std::string& name, const ustring& value);
    /// 0 single signal, 1 multiple signals, 2 parameter or variable, 3 none.
    virtual int getBindingMode() const;
    /// Translates a front-end key into a parameter name (host: unchanged).
    virtual std::string mapJsParamToBlockParam(const std::string& key) const;
    /// A structured message from the front end; host default: ignored, false.
    virtual bool handleBlockMsgFromClient(const std::string& messageType, const Poco::JSON::Object::Ptr& message);
    virtual bool customMessageHandler(const std::string& messageType, const ustring& payload);

    /// Sends a named text / boolean to this block's front end, synchronously
    /// through the front-end sink. `isJson` is accepted and not passed on:
    /// the text reaches the sink as it is.
    void notifyWebContentOfParamUpdate(const std::string& name, const ustring& text, bool isJson);
    void notifyWebContentOfParamUpdate(const std::string& name, bool value);
    /// As above for `block`; a null block sends nothing.
    static void notifyWebContentOfParamUpdate(WebBlock* block, const std::string& name, const ustring& text,
                                              bool isJson);

    /// Stable id of the block in its model ("wb-<handle>").
    std::string getWebBlockId() const;
    /// Id of this block instance's web content ("wbi-<serial>"), new per instance.
    std::string getWebBlockInstanceId() const;

    /// Sets the type name, label and icon of a newly made prototype (a null
    /// type name keeps the block's). The icon is borrowed, not interpreted.
    static void initCoreDefaultBaseWebBlock(WebBlock* block, const char* typeName, const ustring& label,
                                            const void* icon, bool hidden);
    /// Presets the host's base parameters of the block's installed table
    /// (raw stores; parameters the table lacks are skipped):
    /// ForegroundColor "[0,0,0]", BackgroundColor "[1,1,1]", Orientation 0,
    /// Value "0", FontName "Helvetica", FontSize "10", ShowLabel on.
    /// A dashboard block also takes these colours and orientation.
    static void initBaseWebBlockPrmDescs(WebBlock* block);

    const std::pair<std::string, ustring>& lastClientUpdate() const { return fLastClientUpdate; }
    const void* getIcon() const { return fIcon; }
    bool isHidden() const { return fHidden; }

private:
    std::string fInstanceId;
    std::pair<std::string, ustring> fLastClientUpdate;
    const void* fIcon = nullptr;
    bool fHidden = false;
};
