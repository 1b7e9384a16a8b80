// CustomWebBlock: the block class behind the three custom web block variants
// (single signal, parameter tuning, standalone).
//
// Prototypes are made by RegisterBlocks and owned by the library until it is
// unloaded; every other block is a clone (cloneBlock) owned by the host. A
// clone owns its configuration interface, enumerated-data-type state and
// value message; a prototype has no configuration interface and no value
// message. All operations run on the host's block thread; the only state
// shared with other threads is the host block's latest value text, touched
// only under its mutex.
#pragma once

#include "host/dashboard_block.hpp"

#include <Poco/JSON/Object.h>

#include <memory>
#include <string>

namespace vorlic_webblocks_customwebblocks {

class ConfigurationInterface;
class EnumDataTypeState;

class CustomWebBlock : public vx_hmi::DashboardBlock {
public:
    /// Prototype constructor: no configuration interface, no value message.
    CustomWebBlock(const char* typeName, VxBlockContext* context);
    /// Clone constructor: a new configuration interface bound to this block,
    /// a new empty value message and enumerated-type state; the publication
    /// fields are copied from `source`.
    explicit CustomWebBlock(const CustomWebBlock* source);
    ~CustomWebBlock() override;

    /// The custom type of a block, derived from its Configuration. Throws the
    /// JSON library's exceptions for a document it cannot read and
    /// VxInternalError for a "type" outside the table. A custom web block
    /// keeps the last text and result (not failures), so this runs on the
    /// block thread only.
    static const ustring getCustomType(const VXBlock* block);

    // ---- VXBlock ----
    /// A new clone owned by the caller.
    VXBlock* cloneBlock() const override;
    const char* getDialogCreatorName() const override;
    // ---- WebBlock ----
    std::string getWebBlockType() const override;
    ustring getCustomBlockType() const override;
    /// A new CustomWebBlockInfo owned by the caller.
    WebBlockInfo* createBlockInfo() const override;
    /// Named values from the front end ("cachedValues", "Configuration",
    /// "Orientation", "SelectedStateIndex"), after the host's handling.
    void paramUpdated(const std::string& name, const ustring& value) override;
    /// 0 "SingleSignal", 2 "ParameterOrVariable", 3 otherwise.
    int getBindingMode() const override;
    // ---- DashboardBlock ----
    bool useLatestValueForValueParam() const override;
    void handleParamChange(const VXPrmDesc* desc) override;
    /// Throws boost::bad_lexical_cast for a bound block given a text that is
    /// not a number (after Value was stored).
    bool handleTuningUpdate(const std::string& eventName, const ustring& value) override;
    void handleSourceValueUpdate(double value) override;
    void onSetParamValue(const ustring& value) override;
    /// Publishes {"action":"update","params":{"Model","id","value"}} on
    /// "/vx_hmi" unless the value repeats. Throws Poco::NullPointerException
    /// on a prototype.
    void publishValue(double value) override;
    void initializeFontPropertiesForBlock() override;
    void applyRebindingRulesInternal() override;
    bool isBlockInErrorStateInternal() const override;
    ustring getRebindingErrorMessage() const override;

    // ---- enumerated data type settings (forwarded to the configuration
    // interface; a prototype reads false / empty and ignores writes) ----
    bool getUseEnumDataType() const;
    void setUseEnumDataType(bool flag);
    ustring getEnumDataType() const;
    void setEnumDataType(const ustring& name);

    // ---- accessors for the library's own code ----
    /// Null on a prototype.
    ConfigurationInterface* getConfigurationInterface() const { return configurationInterface.get(); }
    EnumDataTypeState* getEnumTypeState() const { return enumTypeState.get(); }
    bool isValuePublished() const { return valuePublished; }
    double getLastPublishedValue() const { return lastPublishedValue; }
    bool isSuppressingSourceUpdates() const { return suppressSourceUpdates; }
    /// Text of a parameter of this block's table by name (empty when absent).
    ustring getParamText(const std::string& name) const;
    /// Raw store into a parameter of this block's table by name (no setter
    /// runs, nothing is sent; an unknown name stores nothing).
    void setParamText(const std::string& name, const ustring& text);
    /// The stored Configuration text without a copy (empty when unset). Valid
    /// until the parameter is next written.
    const ustring& configurationText() const;
    /// Raw store into Configuration (no setter runs, nothing is sent).
    void setConfigurationText(const ustring& text);

private:
    /// Descriptor ids of the parameters the block reads on its hot paths,
    /// looked up when a clone is made (tables only ever grow, so an id once
    /// found stays right). Another table, or one that lacked a name, is
    /// looked up at every use.
    struct ParamIds {
        const VXPrmDescList* list = nullptr;
        int configuration = -1;
        int customBackgroundColor = -1;
        int fixedAspectRatio = -1;
        int bindingVariant = -1;
        int value = -1;
    };
    ParamIds paramIds() const;
    ParamIds lookUpParamIds() const;
    /// The table's descriptor id of a common parameter (-1 when absent).
    int configurationId() const;
    int customBackgroundColorId() const;
    /// Replaces "params"."value" of valueMessage with a new value holder.
    void setMessageValue(double value);
    /// Points valueSlot at the number held by "params"."value" (null when it
    /// holds none).
    void findValueSlot();
    /// The text of valueMessage after its "params"."value" became `value`.
    const std::string& valueMessageText(double value);

    std::unique_ptr<ConfigurationInterface> configurationInterface;
    Poco::JSON::Object::Ptr valueMessage;
    bool suppressSourceUpdates = false;
    bool valuePublished = false;
    double lastPublishedValue = 0.0;
    std::unique_ptr<EnumDataTypeState> enumTypeState;

    // The last published text, reused so that a publication touches the heap
    // as little as possible: only the number after the first
    // valueTextPrefixLength characters changes (0: no reusable prefix).
    std::string valueText;
    std::size_t valueTextPrefixLength = 0;
    /// The double inside valueMessage's "params"."value", rewritten in place
    /// on every publication of a finite value; null until then.
    double* valueSlot = nullptr;

    ParamIds ids;

    // The custom type last derived and the Configuration text it came from:
    // the result depends on that text alone, so an equal text gives it again
    // without parsing. Failures are not kept (they are derived anew).
    mutable ustring customTypeText;
    mutable ustring customTypeResult;
    mutable bool customTypeKnown = false;
};

}  // namespace vorlic_webblocks_customwebblocks
