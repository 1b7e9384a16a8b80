// CustomGaugeWebBlock: a dashboard block showing one value on a gauge
// (circular or linear) drawn by its web front end. Each visual property is a
// text parameter of its own, known to the front end by a JSON key.
//
// Ownership: createPrototype and cloneBlock return blocks owned by the
// caller. Blocks use the host's zero-filling allocation operators.
// Threading: all operations run on the host's block thread; the latest value
// text is written only under latestValueMutex().
#pragma once

#include "host/dashboard_block.hpp"

#include <Poco/JSON/Object.h>

#include <map>
#include <string>

namespace vorlic_webblocks_customwebblocks {

class CustomGaugeWebBlock : public vx_hmi::DashboardBlock {
public:
    /// A new prototype: the gauge table installed, every keyed parameter at
    /// its default, and the host's base parameters at positions 3, 4, 5 and 9
    /// set to "", 0, "nan" and true. Owned by the caller.
    static CustomGaugeWebBlock* createPrototype(VxBlockContext* context);

    /// Prototype constructor: an empty value message, no key translations.
    CustomGaugeWebBlock(const char* typeName, VxBlockContext* context);
    /// Copy constructor: the host's copy of `source`, a fresh value message
    /// and the full key map.
    explicit CustomGaugeWebBlock(const CustomGaugeWebBlock* source);
    ~CustomGaugeWebBlock() override;

    // ---- VXBlock ----
    VXBlock* cloneBlock() const override;
    const char* getDialogCreatorName() const override;
    ustring getBlockIconKey() const override;
    // ---- WebBlock ----
    std::string getWebBlockType() const override;
    WebBlockInfo* createBlockInfo() const override;
    /// After the web-block layer's handling, a JSON key of a gauge parameter
    /// stores the text unchanged and echoes it to the front end.
    void paramUpdated(const std::string& name, const ustring& value) override;
    std::string mapJsParamToBlockParam(const std::string& key) const override;
    int getBindingMode() const override;
    // ---- DashboardBlock ----
    bool shouldRenderBorderAndShadow() const override;
    /// Publishes every value (no repeat suppression) on "/vx_hmi".
    void publishValue(double value) override;

private:
    Poco::JSON::Object::Ptr valueMessage;
    std::map<std::string, std::string> jsParamNames;
};

}  // namespace vorlic_webblocks_customwebblocks
