// CustomWebBlockInfo: a custom web block's properties serialised for its
// front end. Made by CustomWebBlock::createBlockInfo on the block thread and
// owned by the caller; it refers to its block, which must outlive it.
#pragma once

#include "host/block_info.hpp"

namespace vorlic_webblocks_customwebblocks {

class CustomWebBlock;

class CustomWebBlockInfo : public vx_hmi::DashboardBlockInfo {
public:
    explicit CustomWebBlockInfo(const CustomWebBlock* block);
    CustomWebBlockInfo(const CustomWebBlockInfo& other) = default;
    ~CustomWebBlockInfo() override;

    /// A copy owned by the caller.
    WebBlockInfo* clone() const override;
    /// The host's properties, then "Configuration", "blockOrientation",
    /// "CustomBackgroundColor" and, by binding mode, "Value". Throws
    /// Poco::NullPointerException for an empty pointer.
    void getSerializedProps(Poco::JSON::Object::Ptr& props) const override;
};

}  // namespace vorlic_webblocks_customwebblocks
