/*
 * Defines the parameter descriptors through which dashboard blocks expose engine-array, boolean
 * and text settings. The three constructors pass the same category, attributes and default view to
 * their base. For boolean and text parameters, a write checks that a setter exists, converts the
 * value where needed and returns the setter's own diagnostic; a read falls back to off or empty
 * text when there is no getter.
 */
#include "host/dashboard_params.hpp"

#include "param_text.hpp"

#include <utility>

namespace vx_hmi {

namespace {

constexpr int kDashboardParameterViewType = 2;

PrmDescOpts promptOptions(const vxsvStringOrID& prompt) { return PrmDescOpts(PrmDescOpts::Prompt, prompt); }

}  // namespace

// Built at the first call and then shared by reference, so descriptors constructed during static
// initialisation find it ready whatever the order of the source files.
const VXPrmAttributes& dashboardParameterAttributes() {
    static const VXPrmAttributes a = makePrmAttributes({0, 4, 6, 15, 25, 30, 31, 32});
    return a;
}

// ---- engine-array parameter --------------------------------------------------------

DashboardBlockKxArrayParameter::DashboardBlockKxArrayParameter(const char* name, const vxsvStringOrID& prompt,
                                                               bool flag1, bool flag2, bool flag3,
                                                               VXKxArraySetter setter, VXKxArrayGetter getter)
    : VXKxArrayPrmDesc<VXBlock>(name, kDashboardParameterCategory, dashboardParameterAttributes(),
                                promptOptions(prompt), setter, std::move(getter),
                                prmdesc::VXBlockKxArrayPrmBridge(setter),
                                VXPrmViewMgr::getDefaultView(kDashboardParameterViewType)),
      fFlags{flag1, flag2, flag3} {}

// ---- boolean parameter ------------------------------------------------------------

DashboardBlockBooleanParameter::DashboardBlockBooleanParameter(const char* name, const vxsvStringOrID& prompt,
                                                               bool flag1, bool flag2, bool flag3, Setter setter,
                                                               Getter getter)
    : VXPrmDesc(name, kDashboardParameterCategory, dashboardParameterAttributes(), promptOptions(prompt),
                VXPrmViewMgr::getDefaultView(kDashboardParameterViewType)),
      fSetter(std::move(setter)),
      fGetter(std::move(getter)),
      fFlags{flag1, flag2, flag3} {}

// The setter test comes first, so a read-only parameter reports that even for text that is no
// boolean. The block's setter runs only after the text has parsed.
vxsvDiagnostic DashboardBlockBooleanParameter::setText(VXBlock* block, const ustring& value) const {
    if (!fSetter) return host::detail::readOnlyParameter(getName());
    bool b = false;
    if (!host::detail::parseBooleanText(value, b)) return host::detail::invalidParameterValue(getName());
    return fSetter(block, b);
}

ustring DashboardBlockBooleanParameter::getText(VXBlock* block) const {
    // The getter is tested before the call, so a parameter without one reads as off instead of
    // calling an empty function.
    return fGetter && fGetter(block) ? u"on" : u"off";
}

// Follows setText step for step with an array as the source, so both routes must keep the same
// checks and reach the same setter.
vxsvDiagnostic DashboardBlockBooleanParameter::setArray(VXBlock* block, const kxArray* value) const {
    if (!fSetter) return host::detail::readOnlyParameter(getName());
    bool b = false;
    if (!host::detail::arrayToBoolean(value, b)) return host::detail::invalidParameterValue(getName());
    return fSetter(block, b);
}

// Creates a new 1x1 logical array on each call, which the caller has to destroy.
kxArray* DashboardBlockBooleanParameter::getArray(VXBlock* block) const {
    return kxCreateLogicalScalar(fGetter && fGetter(block));
}

// ---- text parameter ---------------------------------------------------------------

DashboardBlockStringParameter::DashboardBlockStringParameter(const char* name, const vxsvStringOrID& prompt,
                                                             bool flag1, bool flag2, bool flag3, Setter setter,
                                                             Getter getter, bool trailingFlag)
    : VXPrmDesc(name, kDashboardParameterCategory, dashboardParameterAttributes(), promptOptions(prompt),
                VXPrmViewMgr::getDefaultView(kDashboardParameterViewType)),
      fSetter(std::move(setter)),
      fGetter(std::move(getter)),
      fFlags{flag1, flag2, flag3},
      fTrailing(trailingFlag) {}

vxsvDiagnostic DashboardBlockStringParameter::setText(VXBlock* block, const ustring& value) const {
    if (!fSetter) return host::detail::readOnlyParameter(getName());
    // The text goes to the setter unchecked; what counts as valid is decided there.
    return fSetter(block, value);
}

ustring DashboardBlockStringParameter::getText(VXBlock* block) const {
    return fGetter ? fGetter(block) : ustring();
}

}  // namespace vx_hmi
