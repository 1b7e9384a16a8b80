// Parameter tables of the custom web block: the common table, which the two
// variant tables (CustomSignalVisualizationWebBlockParamDescs and
// CustomParameterTuningWebBlockParamDescs) extend. Each variant table is one
// object per process, created on first use and owned by the library until it
// is unloaded (LibraryOwner). Block thread only.
#pragma once

#include "host/prm_desc_list.hpp"

#include <string>

namespace vorlic_webblocks_customwebblocks {

/// The host's dashboard table followed by the six common parameters. The
/// table owns its descriptors and deletes them in reverse order.
class CustomWebBlockParamDescs : public vx_hmi::DashboardBlockPrmDescs {
public:
    CustomWebBlockParamDescs();
    ~CustomWebBlockParamDescs() override;
    /// "" here, "param" in the tuning table, "signal" in the signal table.
    virtual std::string getBindingType() const;

    VXPrmDesc* Configuration = nullptr;
    VXPrmDesc* updateConfig = nullptr;
    VXPrmDesc* dlgMetadata = nullptr;
    VXPrmDesc* fixedAspectRatio = nullptr;
    VXPrmDesc* CustomType = nullptr;
    VXPrmDesc* CustomBackgroundColor = nullptr;

    /// Number of parameters this class adds after the host's.
    static constexpr int kCommonParameterCount = 6;

protected:
    /// Adds `desc` to the list and returns it (deleted again if adding fails).
    VXPrmDesc* addOwned(VXPrmDesc* desc);

private:
    void deleteOwned();
};

}  // namespace vorlic_webblocks_customwebblocks
