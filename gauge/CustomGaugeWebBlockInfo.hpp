// Block information of the custom gauge block: the texts of its 33 keyed
// parameters, taken when the information is made, and their defaults.
//
// Made by the block's createBlockInfo on the host's block thread and owned
// by the caller; it refers to its block, which must outlive it. A snapshot:
// later parameter changes do not reach it.
#pragma once

#include "gauge/CustomGaugeWebBlockPrmDescs.hpp"

#include "host/block_info.hpp"

#include <array>
#include <string>

class CustomGaugeWebBlockInfo : public vx_hmi::DashboardBlockInfo {
public:
    /// Reads the 33 texts of `block`; a parameter without text gives its default.
    explicit CustomGaugeWebBlockInfo(const WebBlock* block);
    CustomGaugeWebBlockInfo(const CustomGaugeWebBlockInfo& other) = default;
    ~CustomGaugeWebBlockInfo() override;

    /// A copy with the same texts, owned by the caller.
    WebBlockInfo* clone() const override;
    /// The host's properties, then each JSON key with its text and the 24
    /// "<key>Default" entries, all as JSON strings. Throws
    /// Poco::NullPointerException for an empty pointer.
    void getSerializedProps(Poco::JSON::Object::Ptr& props) const override;

    /// The text of a keyed parameter (row 0..32) as taken (UTF-8).
    const std::string& text(int row) const { return fTexts.at(static_cast<std::size_t>(row)); }

private:
    std::array<std::string, CustomGaugeWebBlockPrmDescs::kStringParamCount> fTexts;
};
