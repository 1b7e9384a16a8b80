// ConfigurationInterface: a block's view of its configuration document and
// of the cached values that its front end reports.
//
// Owned by its block instance (never by a prototype); runs on the host's block
// thread only and takes no lock. JSON errors of a document or of cached values
// that cannot be read (Poco::NullPointerException, "Can not convert empty
// value.") propagate to the caller.
#pragma once

#include "host/diagnostic.hpp"
#include "host/kx_array.hpp"
#include "host/ustring.hpp"

#include <Poco/JSON/Object.h>

#include <string>

namespace vorlic_webblocks_customwebblocks {

class CustomWebBlock;

class ConfigurationInterface {
public:
    explicit ConfigurationInterface(CustomWebBlock* block);
    virtual ~ConfigurationInterface();
    ConfigurationInterface(const ConfigurationInterface&) = delete;
    ConfigurationInterface& operator=(const ConfigurationInterface&) = delete;

    // ---- cached values ----
    void setCachedValues(const ustring& text);
    ustring getCachedValue(const std::string& key) const;
    void setCachedValue(const std::string& key, const ustring& text);
    /// The cached values object (empty pointer until the first report).
    const Poco::JSON::Object::Ptr& cachedValuesObject() const { return cachedValues; }

    // ---- legacy settings ----
    void setLegacySetting(const std::string& key, const ustring& text);

    // ---- engine-array parameters (diagnostic: null on success; arrays
    // returned are new and owned by the caller) ----
    vxsvDiagnostic setDefaultColor(const kxArray* value);
    vxsvDiagnostic setLimits(const kxArray* value);
    vxsvDiagnostic setScaleColors(const kxArray* value);
    vxsvDiagnostic setStates(const kxArray* value);
    kxArray* getDefaultColor() const;
    kxArray* getLimits() const;
    kxArray* getScaleColors() const;  ///< never null
    kxArray* getStates() const;

    ustring getVariant() const;

    // ---- enumerated data type settings: only for custom type "Switch" with
    // variant "rotarySwitch"; otherwise false / empty, and writes are ignored ----
    bool getUseEnumDataType() const;
    void setUseEnumDataType(bool flag);
    ustring getEnumDataType() const;
    void setEnumDataType(const ustring& name);

private:
    /// The rotary-switch gate: custom type "Switch" and variant "rotarySwitch".
    bool passesEnumGate() const;

    CustomWebBlock* block;                    // not owned
    Poco::JSON::Object::Ptr cachedValues;     // empty until the first report
};

}  // namespace vorlic_webblocks_customwebblocks
