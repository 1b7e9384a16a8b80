// Parameter tables: ordered lists of descriptors.
//
// A table does not own the descriptors added with addPrmDesc: the class that
// made them keeps and deletes them (the host's own base parameters are owned
// by the base table classes here). Tables are not copyable. They are built
// and read on the host's block thread.
#pragma once

#include "host/prm_desc.hpp"

#include <memory>
#include <string>
#include <vector>

class VXPrmDescList {
public:
    VXPrmDescList() = default;
    virtual ~VXPrmDescList();
    VXPrmDescList(const VXPrmDescList&) = delete;
    VXPrmDescList& operator=(const VXPrmDescList&) = delete;

    virtual int getLength() const;
    virtual VXPrmDesc* const* getPrmDescs();
    virtual const VXPrmDesc* const* getPrmDescs() const;
    /// Parameters related to `desc` (none by default).
    virtual std::vector<const VXPrmDesc*> getRelatedParameters_impl(const VXPrmDesc* desc) const;

    void addPrmDesc(VXPrmDesc* desc);
    /// Look-ups (null / -1 when absent).
    VXPrmDesc* findByName(const std::string& name) const;
    VXPrmDesc* at(int position) const;
    int positionOf(const std::string& name) const;

private:
    std::vector<VXPrmDesc*> fDescs;
};

/// The web-block base table. Its notifying setter is the standard setter of
/// text parameters that the front end must hear about.
class WebBlockPrmDescs : public VXPrmDescList {
public:
    WebBlockPrmDescs();
    ~WebBlockPrmDescs() override;

    /// Stores `value` under `id` (setGrParamValue) and sends it to the block's
    /// front end under `name` (notifyWebContentOfParamUpdate(name, value,
    /// false)). Returns null (success). Bind `name` to make a bridge setter.
    static vxsvDiagnostic notifyingStringSetter(const std::string& name, VXBlock* block, const ustring& value, int id);
};

namespace vx_hmi {

/// The dashboard base table. Its constructor adds the host's dashboard
/// parameters first, at these positions (0-based):
///   0 BindingVariant (text)      1 ForegroundColor (text)
///   2 BackgroundColor (text)     3 BindingLabel (text)
///   4 Orientation (enum: "auto", "horizontal", "vertical")
///   5 Value (text)               6 FontName (text)
///   7 FontSize (text)            8 LabelText (text)
///   9 ShowLabel (boolean)
/// Derived tables append their own parameters after these.
class DashboardBlockPrmDescs : public WebBlockPrmDescs {
public:
    DashboardBlockPrmDescs();
    ~DashboardBlockPrmDescs() override;
    static constexpr int kBaseParameterCount = 10;

private:
    std::vector<std::unique_ptr<VXPrmDesc>> fBaseDescs;
};

}  // namespace vx_hmi
