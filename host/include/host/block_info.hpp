// Block information: a block's properties serialised for its front end.
//
// Made by WebBlock::createBlockInfo on the block thread and owned by the
// caller. The info refers to its block, which must outlive it.
#pragma once

#include "host/ustring.hpp"

#include <Poco/JSON/Object.h>

#include <string>

class WebBlock;

class WebBlockInfo {
public:
    explicit WebBlockInfo(const WebBlock* block);
    WebBlockInfo(const WebBlockInfo& other) = default;
    virtual ~WebBlockInfo();

    virtual ustring getExtendedWebBlockConfigParamsUString() const;
    virtual std::string getExtendedWebBlockConfigParams() const;
    /// A copy owned by the caller.
    virtual WebBlockInfo* clone() const;
    /// Adds the host's properties: "blockId", "instanceId", "handle" (number),
    /// "webBlockType", "typeName".
    /// Throws Poco::NullPointerException for an empty pointer (or no block).
    virtual void getSerializedProps(Poco::JSON::Object::Ptr& props) const;

    const WebBlock* getBlock() const { return fBlock; }

private:
    const WebBlock* fBlock;
};

namespace vx_hmi {

class DashboardBlockInfo : public WebBlockInfo {
public:
    explicit DashboardBlockInfo(const WebBlock* block);
    DashboardBlockInfo(const DashboardBlockInfo& other) = default;
    ~DashboardBlockInfo() override;
    WebBlockInfo* clone() const override;
    /// Adds "bindingMode", "binding" (object: "kind" none/signal/parameter/
    /// variable, "target"), "BindingVariant", "ForegroundColor" and, when the
    /// block has one, "BackgroundColor" (JSON arrays) to the web-block
    /// properties. Adds nothing more for a block that is not a dashboard block.
    void getSerializedProps(Poco::JSON::Object::Ptr& props) const override;
};

}  // namespace vx_hmi
