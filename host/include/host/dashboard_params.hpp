// Dashboard parameter classes whose values come from accessor functions.
// Owned by the table that made them; the accessors run on the block thread.
#pragma once

#include "host/prm_desc.hpp"

#include <functional>

namespace vx_hmi {

/// Category and attribute set that the host gives every parameter of the
/// three classes below.
constexpr int kDashboardParameterCategory = 14;
const VXPrmAttributes& dashboardParameterAttributes();

/// Engine-array parameter of a dashboard block. The three flags are host
/// dialog flags (shown in dialog, tunable, evaluated); kept, not interpreted.
class DashboardBlockKxArrayParameter : public VXKxArrayPrmDesc<VXBlock> {
public:
    DashboardBlockKxArrayParameter(const char* name, const vxsvStringOrID& prompt, bool flag1, bool flag2, bool flag3,
                                   VXKxArraySetter setter, VXKxArrayGetter getter);
    /// Flag 0, 1 or 2 (false for any other index).
    bool flag(int i) const { return i >= 0 && i < 3 && fFlags[i]; }

private:
    bool fFlags[3];
};

/// Boolean parameter backed by a setter and a getter (nothing stored by the
/// host). An empty setter makes it read-only; an empty getter reads false.
class DashboardBlockBooleanParameter : public VXPrmDesc {
public:
    using Setter = std::function<vxsvDiagnostic(VXBlock*, bool)>;
    using Getter = std::function<bool(VXBlock*)>;
    DashboardBlockBooleanParameter(const char* name, const vxsvStringOrID& prompt, bool flag1, bool flag2, bool flag3,
                                   Setter setter, Getter getter);
    VXPrmKind getKind() const override { return VXPrmKind::Boolean; }
    /// Accepts "on"/"off"/"true"/"false"/"1"/"0"; reads as "on"/"off".
    vxsvDiagnostic setText(VXBlock* block, const ustring& value) const override;
    ustring getText(VXBlock* block) const override;
    vxsvDiagnostic setArray(VXBlock* block, const kxArray* value) const override;
    kxArray* getArray(VXBlock* block) const override;
    vxsvDiagnostic setValue(VXBlock* block, bool value) const { return fSetter(block, value); }
    bool getValue(VXBlock* block) const { return fGetter(block); }
    /// Flag 0, 1 or 2 (false for any other index).
    bool flag(int i) const { return i >= 0 && i < 3 && fFlags[i]; }

private:
    Setter fSetter;
    Getter fGetter;
    bool fFlags[3];
};

/// Text parameter backed by a setter and a getter (nothing stored by the
/// host). An empty setter makes it read-only; an empty getter reads "".
class DashboardBlockStringParameter : public VXPrmDesc {
public:
    using Setter = std::function<vxsvDiagnostic(VXBlock*, const ustring&)>;
    using Getter = std::function<ustring(VXBlock*)>;
    DashboardBlockStringParameter(const char* name, const vxsvStringOrID& prompt, bool flag1, bool flag2, bool flag3,
                                  Setter setter, Getter getter, bool trailingFlag);
    VXPrmKind getKind() const override { return VXPrmKind::String; }
    vxsvDiagnostic setText(VXBlock* block, const ustring& value) const override;
    ustring getText(VXBlock* block) const override;
    /// Flag 0, 1 or 2 (false for any other index).
    bool flag(int i) const { return i >= 0 && i < 3 && fFlags[i]; }
    bool trailingFlag() const { return fTrailing; }

private:
    Setter fSetter;
    Getter fGetter;
    bool fFlags[3];
    bool fTrailing;
};

}  // namespace vx_hmi
