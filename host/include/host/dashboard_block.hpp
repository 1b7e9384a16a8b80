// vx_hmi::DashboardBlock: the host's dashboard block (gauges, knobs, lamps...).
//
// Threading: all operations run on the host's block thread, except the latest
// value text, which host code on other threads reads: read and write it only
// while holding latestValueMutex(), and hold the mutex only for the copy or
// assignment.
#pragma once

#include "host/color.hpp"
#include "host/web_block.hpp"

#include <Poco/JSON/Array.h>

#include <mutex>
#include <string>

namespace vx_hmi {

/// What a dashboard block is bound to. Set by the host application.
enum class BindingKind { None, Signal, Parameter, Variable };

struct Binding {
    BindingKind kind = BindingKind::None;
    std::string target;  ///< signal, parameter or variable name
};

/// Font properties of a block's labels.
struct FontProperties {
    std::string family = "Helvetica";
    double size = 10;
    vxColor color;
};

class DashboardBlock : public WebBlock {
public:
    DashboardBlock(const char* typeName, VxBlockContext* context);
    /// Copies the base, the binding, colours and orientation; the latest
    /// value text starts empty, the suppression flags clear.
    explicit DashboardBlock(const DashboardBlock* source);
    ~DashboardBlock() override;

    // ---- virtual operations (host defaults described) ----
    /// Host: false.
    virtual bool useLatestValueForValueParam() const;
    /// Host: ForegroundColor/BackgroundColor/Orientation descriptors update the
    /// block's colours and orientation from their stored texts.
    void handleParamChange(const VXPrmDesc* desc) override;
    /// Host: for "ValueChanging" and "ValueChanged" stores the text in Value;
    /// bound to a parameter source, converts it (classic locale) and calls
    /// setTuningValue; returns whether it did (false for a text that is not
    /// a number; other events change nothing).
    virtual bool handleTuningUpdate(const std::string& eventName, const ustring& value);
    /// Host: sends the Value text to the front end under "Value".
    virtual void handleSourceValueUpdate(double value);
    /// Host: nothing.
    virtual void onSetParamValue(const ustring& value);
    /// Host: stores the "%f" text as the latest value and publishes the value
    /// message {"action":"update","params":{"Model","id","value"}} on "/vx_hmi".
    virtual void publishValue(double value);
    /// Host: updateFontProperties(getFontPropertiesForBlock(foreground)).
    virtual void initializeFontPropertiesForBlock();
    /// Host: keeps `props` as the block's font properties.
    virtual void updateFontProperties(const FontProperties& props);
    /// Host: nothing / false / empty.
    virtual void applyRebindingRulesInternal();
    virtual bool isBlockInErrorStateInternal() const;
    virtual ustring getRebindingErrorMessage() const;
    /// Host: true.
    virtual bool shouldRenderBorderAndShadow() const;
    /// Host: 0 single signal.
    int getBindingMode() const override;
    /// Host: a vx_hmi::DashboardBlockInfo of this block, owned by the caller.
    WebBlockInfo* createBlockInfo() const override;

    // ---- dashboard services ----
    const Binding& getBinding() const { return fBinding; }
    void setBinding(const Binding& binding) { fBinding = binding; }
    bool isBoundToParamSource() const;  ///< parameter or variable
    bool isBoundToVariable() const;
    /// Writes `value` into the bound parameter or variable of the context's
    /// workspace; no effect when unbound or without a workspace.
    void setTuningValue(double value);
    /// The context's model handle as text ("%.10g", classic locale), "0"
    /// without a context.
    std::string getModelHandleAsFormatedString() const;
    vxColor getCurrentForegroundColor() const;
    /// [r,g,b] with components from 0 to 1.
    Poco::JSON::Array::Ptr getCurrentForegroundColorJSONArray() const;
    /// Family from FontName and size from FontSize (defaults "Helvetica" and
    /// 10 when empty or invalid), colour `foreground`.
    FontProperties getFontPropertiesForBlock(const vxColor& foreground) const;
    const FontProperties& getFontProperties() const { return fFont; }
    /// "auto", "horizontal" or "vertical".
    std::string getOrientationAsString() const;
    /// 0 auto, 1 horizontal, 2 vertical.
    int getOrientation() const { return fOrientation; }
    /// Takes the foreground colour, background colour and orientation from the
    /// stored texts of ForegroundColor, BackgroundColor and Orientation; a
    /// text that does not parse leaves that property as it is.
    void applyBaseParameterTexts();
    bool getIsModelLoading() const;
    /// Refreshes the block's appearance: records isBlockInErrorStateInternal()
    /// and getRebindingErrorMessage() (see lastAffordance*), counts the call
    /// and calls the context's affordance listener.
    void updateBlockAffordance();
    int affordanceUpdateCount() const { return fAffordanceUpdates; }
    bool lastAffordanceInError() const { return fLastInError; }
    const ustring& lastAffordanceMessage() const { return fLastErrorMessage; }

    /// The background colour, owned by the block (null when none).
    vxColor* getBackgroundColor() const { return fBackgroundColor; }
    /// Releases the current colour (vxuReleaseColor) and takes `color`.
    void setBackgroundColor(vxColor* color);
    void setForegroundColor(const vxColor& color) { fForeground = color; }

    /// Latest value text and its mutex (see the header comment).
    std::mutex& latestValueMutex() const { return fLatestValueMutex; }
    std::string& latestValueText() { return fLatestValue; }
    const std::string& latestValueText() const { return fLatestValue; }
    /// Copy of the latest value text, taken under the mutex. Any thread.
    std::string copyLatestValueText() const;

    /// Update-suppression flags: set by the host while it applies a change that
    /// came from the web content, or while it loads parameters in bulk.
    bool isUpdatingFromWebContent() const { return fUpdatingFromWebContent; }
    bool isSuppressingParamNotifications() const { return fSuppressParamNotifications; }
    void setUpdatingFromWebContent(bool f) { fUpdatingFromWebContent = f; }
    void setSuppressingParamNotifications(bool f) { fSuppressParamNotifications = f; }

    /// Descriptor id of a host dashboard parameter by name ("Value", ...).
    int dashboardPrmId(const std::string& name) const { return prmId(name); }

private:
    Binding fBinding;
    vxColor fForeground;
    vxColor* fBackgroundColor = nullptr;
    int fOrientation = 0;
    FontProperties fFont;
    mutable std::mutex fLatestValueMutex;
    std::string fLatestValue;
    bool fUpdatingFromWebContent = false;
    bool fSuppressParamNotifications = false;
    int fAffordanceUpdates = 0;
    bool fLastInError = false;
    ustring fLastErrorMessage;
    Poco::JSON::Object::Ptr fHostValueMessage;
};

}  // namespace vx_hmi
