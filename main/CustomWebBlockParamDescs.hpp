// Parameter tables of the custom web block: the common table and its two
// variant tables. Each variant table is one object per process, created on
// first use and deleted when the library is unloaded. Block thread only.
#pragma once

#include "host/prm_desc_list.hpp"

#include <string>

namespace vorlic_webblocks_customwebblocks {

class CustomWebBlockParamDescs : public vx_hmi::DashboardBlockPrmDescs {
public:
    CustomWebBlockParamDescs();
    ~CustomWebBlockParamDescs() override;
    /// "" here, "param" in the tuning table, "signal" in the signal table.
    virtual std::string getBindingType() const;

    VXPrmDesc* Configuration;
    VXPrmDesc* updateConfig;
    VXPrmDesc* dlgMetadata;
    VXPrmDesc* fixedAspectRatio;
    VXPrmDesc* CustomType;
    VXPrmDesc* CustomBackgroundColor;
};

}  // namespace vorlic_webblocks_customwebblocks
