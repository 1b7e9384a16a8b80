// CustomWebBlock: the block class behind the three custom web block variants
// (single signal, parameter tuning, standalone).
//
// Prototypes are made by RegisterBlocks and owned by the library until it is
// unloaded; every other block is a clone (cloneBlock) owned by the host.
// All operations run on the host's block thread; the only state shared with
// other threads is the host block's latest value text (under its mutex).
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
    /// Prototype constructor.
    CustomWebBlock(const char* typeName, VxBlockContext* context);
    /// Clone constructor.
    explicit CustomWebBlock(const CustomWebBlock* source);
    ~CustomWebBlock() override;

    /// The custom type of a block, derived from its Configuration. Throws the
    /// JSON library's exceptions for a document it cannot read and
    /// VxInternalError for a "type" outside the table.
    static const ustring getCustomType(const VXBlock* block);

    // ---- VXBlock ----
    VXBlock* cloneBlock() const override;
    const char* getDialogCreatorName() const override;
    // ---- WebBlock ----
    std::string getWebBlockType() const override;
    ustring getCustomBlockType() const override;
    WebBlockInfo* createBlockInfo() const override;
    void paramUpdated(const std::string& name, const ustring& value) override;
    int getBindingMode() const override;
    // ---- DashboardBlock ----
    bool useLatestValueForValueParam() const override;
    void handleParamChange(const VXPrmDesc* desc) override;
    bool handleTuningUpdate(const std::string& eventName, const ustring& value) override;
    void handleSourceValueUpdate(double value) override;
    void onSetParamValue(const ustring& value) override;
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
    ConfigurationInterface* getConfigurationInterface() const { return configurationInterface.get(); }
    EnumDataTypeState* getEnumTypeState() const { return enumTypeState.get(); }
    bool isValuePublished() const { return valuePublished; }
    double getLastPublishedValue() const { return lastPublishedValue; }
    bool isSuppressingSourceUpdates() const { return suppressSourceUpdates; }
    /// Text of a parameter of this block's table by name (empty when absent).
    ustring getParamText(const std::string& name) const;
    /// Raw store into a parameter of this block's table by name.
    void setParamText(const std::string& name, const ustring& text);

private:
    std::unique_ptr<ConfigurationInterface> configurationInterface;
    Poco::JSON::Object::Ptr valueMessage;
    bool suppressSourceUpdates = false;
    bool valuePublished = false;
    double lastPublishedValue = 0.0;
    std::unique_ptr<EnumDataTypeState> enumTypeState;
};

}  // namespace vorlic_webblocks_customwebblocks
