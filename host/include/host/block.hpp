// Block framework: VXRootBlock (parameter storage) and VXBlock (identity,
// dialog information, handles).
//
// Threading: every block operation runs on the host's block thread, except
// the latest value text of dashboard blocks (see dashboard_block.hpp).
// Ownership: whoever clones or creates a block owns it; delete it normally
// (blocks use the host's zero-filling allocation operators). A block is in
// the handle registry from its VXBlock constructor to its VXBlock destructor.
#pragma once

#include "host/block_context.hpp"
#include "host/diagnostic.hpp"
#include "host/kx_array.hpp"
#include "host/ustring.hpp"

#include <cstddef>
#include <string>
#include <unordered_map>

class VXPrmDesc;
class VXPrmDescList;

/// A block's dialog information: the parameter table installed in it.
class vxDialogInfo {
public:
    /// Installs `list` (not owned; tables live as long as the library).
    void setParameterList(VXPrmDescList* list) { fList = list; }
    VXPrmDescList* getParameterList() const { return fList; }

private:
    VXPrmDescList* fList = nullptr;
};

class VXRootBlock {
public:
    /// Zero-filled allocation, released by the matching operator delete.
    static void* operator new(std::size_t size);
    static void operator delete(void* p);
    static void* operator new[](std::size_t size);
    static void operator delete[](void* p);

    VXRootBlock();
    /// Copies every stored parameter value and changed-by-user flag.
    explicit VXRootBlock(const VXRootBlock* source);
    virtual ~VXRootBlock();
    VXRootBlock(const VXRootBlock&) = delete;
    VXRootBlock& operator=(const VXRootBlock&) = delete;

    // ---- raw storage by descriptor id: no setter runs, nothing is sent and
    // the changed-by-user flag is left alone. Ids below 1 (the -1 of an
    // unknown name) are never stored and read as unset. ----
    void setGrParamValue(int id, const ustring& value);
    void setGrParamValue(int id, const std::string& utf8Value);
    void setGrBooleanParamValue(int id, bool value);  ///< stores "on"/"off"
    void setGrEnumParamValue(int id, int index);      ///< stores the index in decimal
    /// The stored text; empty when unset. `evaluate` is accepted and ignored.
    ustring getGrParamUValue(int id, bool evaluate = false) const;
    std::string getGrParamValue(int id) const;  ///< UTF-8
    /// The stored text, or null when the parameter was never set.
    const ustring* getGrPrmValue(const VXPrmDesc* desc) const;
    bool getGrPrmChangedByUser(int id) const;
    void setGrPrmChangedByUser(int id, bool changed);
    bool hasGrParamValue(int id) const;

private:
    struct Stored {
        ustring text;
        bool changedByUser = false;
        bool isSet = false;
    };
    std::unordered_map<int, Stored> fParams;
};

class VXBlock : public VXRootBlock {
public:
    VXBlock(const char* typeName, VxBlockContext* context);
    /// Copy construction for cloning: parameters, type, label, dialog
    /// information and context come from `source`; the handle is new.
    explicit VXBlock(const VXBlock* source);
    ~VXBlock() override;

    /// A new block of the same kind, owned by the caller. The host's default
    /// gives null (the block kind cannot be cloned).
    virtual VXBlock* cloneBlock() const;
    /// Host default: "" (no dialog of its own).
    virtual const char* getDialogCreatorName() const;
    /// Host default: the type name.
    virtual ustring getBlockIconKey() const;
    /// Called by the host after a parameter was set through its descriptor.
    /// Host default: nothing.
    virtual void handleParamChange(const VXPrmDesc* desc);

    double getHandle() const { return fHandle; }
    /// The live block with this handle, or null. With `errorIfInvalid` an
    /// unknown handle throws std::invalid_argument instead. Thread-safe.
    static VXBlock* Handle2Block(double handle, bool errorIfInvalid);
    /// Handle2Block(handle, false).
    static VXBlock* Handle2Block(double handle) { return Handle2Block(handle, false); }

    const std::string& getTypeName() const { return fTypeName; }
    const ustring& getLabel() const { return fLabel; }
    void setLabel(const ustring& label) { fLabel = label; }
    vxDialogInfo* getDialogInfo() { return &fDialogInfo; }
    const vxDialogInfo* getDialogInfo() const { return &fDialogInfo; }
    VXPrmDescList* getParameterList() const { return fDialogInfo.getParameterList(); }
    VxBlockContext* getContext() const { return fContext; }
    void setContext(VxBlockContext* context) { fContext = context; }

    // ---- host operations: a parameter set or read by name through its
    // descriptor, as a user, a dialog or "set_param" does. Setting marks the
    // parameter changed by the user, runs its setter and, on success, calls
    // handleParamChange. A failing (or throwing) setter leaves the flag as it
    // was. An unknown name gives "VxHost:params:UnknownParameter". ----
    vxsvDiagnostic setParamByName(const std::string& name, const ustring& value);
    vxsvDiagnostic setParamByName(const std::string& name, const kxArray* value);
    /// The array form under its own name (same as the kxArray overload).
    vxsvDiagnostic setParamArrayByName(const std::string& name, const kxArray* value);
    /// Throws std::invalid_argument for an unknown name.
    ustring getParamByName(const std::string& name);
    /// New array owned by the caller; throws std::invalid_argument for an unknown name.
    kxArray* getParamArrayByName(const std::string& name);
    /// Descriptor of `name` in this block's table, or null.
    VXPrmDesc* findPrmDesc(const std::string& name) const;
    /// Descriptor id of `name`, or -1.
    int prmId(const std::string& name) const;

    void setBlockTypeInfo(const std::string& typeName, const ustring& label);
    bool getInitFlag() const { return fInitFlag; }
    void setInitFlag(bool f) { fInitFlag = f; }

private:
    template <class Apply>
    vxsvDiagnostic setThroughDescriptor(const std::string& name, Apply apply);

    double fHandle = 0;
    std::string fTypeName;
    ustring fLabel;
    vxDialogInfo fDialogInfo;
    VxBlockContext* fContext = nullptr;
    bool fInitFlag = false;
};

/// A record of the registration table that RegisterBlocks returns. The table
/// ends with a record whose fields are all zero.
struct VxBlockRegistration {
    int kind;
    const char* name;
    VXBlock* prototype;
};
