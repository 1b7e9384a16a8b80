// Parameter descriptors: the host's description of one block parameter.
//
// A descriptor has a process-unique id (getID) under which each block stores
// the parameter's value, a name, a category, a 67-bit attribute set, options
// (prompt) and a view. Its accessors (setter and getter functions) decide how
// a value set "through the descriptor" is validated and stored.
// Descriptors belong to the table that made them. They are built and used on
// the host's block thread; ids and default views may be made on any thread.
#pragma once

#include "host/diagnostic.hpp"
#include "host/kx_array.hpp"
#include "host/ustring.hpp"

#include <bitset>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

class VXBlock;

/// The host's attribute set of 67 bits (bit 0 lowest).
using VXPrmAttributes = std::bitset<67>;
VXPrmAttributes makePrmAttributes(std::initializer_list<int> bits);

/// A literal text or a message id ("catalog:id") that resolves to a text.
class vxsvStringOrID {
public:
    vxsvStringOrID() = default;
    explicit vxsvStringOrID(const char* literalText);
    explicit vxsvStringOrID(const ustring& literalText);
    static vxsvStringOrID fromMessageID(const MessageID& id);
    /// The text: the literal, or the catalog text of the id.
    ustring text() const;
    bool isID() const { return fIsId; }

private:
    ustring fText;
    MessageID fId;
    bool fIsId = false;
};

/// Descriptor options. Only the prompt is used by this host.
class PrmDescOpts {
public:
    enum Option { Prompt, DefaultValue };
    PrmDescOpts() = default;
    PrmDescOpts(Option option, const vxsvStringOrID& value);
    PrmDescOpts& set(Option option, const vxsvStringOrID& value);
    bool hasPrompt() const { return fHasPrompt; }
    ustring prompt() const { return fHasPrompt ? fPrompt.text() : ustring(); }
    bool hasDefault() const { return fHasDefault; }
    ustring defaultValue() const { return fHasDefault ? fDefault.text() : ustring(); }

private:
    vxsvStringOrID fPrompt, fDefault;
    bool fHasPrompt = false, fHasDefault = false;
};

/// How a dialog shows a parameter. Views are owned by VXPrmViewMgr.
class VXPrmView {
public:
    explicit VXPrmView(int type) : fType(type) {}
    int type() const { return fType; }

private:
    int fType;
};

class VXPrmViewMgr {
public:
    /// The shared default view of a view type (never null, never freed).
    static const VXPrmView* getDefaultView(int viewType);
};

/// The kind of value a descriptor carries.
enum class VXPrmKind { String, Boolean, Enum, KxArray };

class VXPrmDesc {
public:
    VXPrmDesc(const char* name, int category, const VXPrmAttributes& attributes, const PrmDescOpts& options,
              const VXPrmView* view);
    virtual ~VXPrmDesc();
    VXPrmDesc(const VXPrmDesc&) = delete;
    VXPrmDesc& operator=(const VXPrmDesc&) = delete;

    int getID() const { return fId; }
    const std::string& getName() const { return fName; }
    int getCategory() const { return fCategory; }
    const VXPrmAttributes& getAttributes() const { return fAttributes; }
    const PrmDescOpts& getOptions() const { return fOptions; }
    ustring getPrompt() const { return fOptions.prompt(); }
    const VXPrmView* getView() const { return fView; }
    virtual VXPrmKind getKind() const = 0;

    // ---- access through the descriptor (dialogs, "set_param") ----------
    // These run the descriptor's accessors. They do not set the changed-by-
    // user flag or call handleParamChange: VXBlock::setParamByName does.
    /// Text form. Boolean parameters take "on"/"off"/"true"/"false"/"1"/"0",
    /// enum parameters a choice name or its index, engine-array parameters a
    /// text that the host evaluates as a numeric literal ("[0 10 100]").
    virtual vxsvDiagnostic setText(VXBlock* block, const ustring& value) const = 0;
    virtual ustring getText(VXBlock* block) const = 0;
    /// Array form: char arrays for text parameters, logical/double scalars
    /// for booleans, any array for engine-array parameters.
    virtual vxsvDiagnostic setArray(VXBlock* block, const kxArray* value) const;
    /// New array owned by the caller (null when the parameter has no value).
    virtual kxArray* getArray(VXBlock* block) const;

private:
    int fId;
    std::string fName;
    int fCategory;
    VXPrmAttributes fAttributes;
    PrmDescOpts fOptions;
    const VXPrmView* fView;
};

// ---- string descriptors ----------------------------------------------------

namespace prmdesc {

/// Accessors of a string parameter. Setter: (block, new text, parameter id) →
/// diagnostic (null = success). Getter: (block, parameter id) → text. The third
/// function (a validator) may be empty.
template <class BlockT>
struct VXStringPrmBridge {
    using Setter = std::function<vxsvDiagnostic(BlockT*, const ustring&, int)>;
    using Getter = std::function<ustring(BlockT*, int)>;
    using Validator = std::function<vxsvDiagnostic(BlockT*, const ustring&, int)>;
    Setter setter;
    Getter getter;
    Validator validator;
    VXStringPrmBridge() = default;
    VXStringPrmBridge(Setter s, Getter g, Validator v = {})
        : setter(std::move(s)), getter(std::move(g)), validator(std::move(v)) {}
};

}  // namespace prmdesc

/// Host default accessors for text parameters.
class BlockPrmDescBridge {
public:
    /// The stored text (getGrParamUValue).
    static ustring defaultUStringGetValue(VXBlock* block, int id);
    /// Stores the text (setGrParamValue); always succeeds.
    static vxsvDiagnostic defaultUStringSetValue(VXBlock* block, const ustring& value, int id);
};

class VXStringPrmDesc : public VXPrmDesc {
public:
    /// An empty setter makes the parameter read-only (setText fails with
    /// "VxHost:params:ReadOnlyParameter"); an empty getter reads the stored text.
    VXStringPrmDesc(const char* name, int category, const VXPrmAttributes& attributes, const PrmDescOpts& options,
                    const prmdesc::VXStringPrmBridge<VXBlock>& bridge, const VXPrmView* view);
    VXPrmKind getKind() const override { return VXPrmKind::String; }
    vxsvDiagnostic setText(VXBlock* block, const ustring& value) const override;
    ustring getText(VXBlock* block) const override;
    const prmdesc::VXStringPrmBridge<VXBlock>& bridge() const { return fBridge; }

private:
    prmdesc::VXStringPrmBridge<VXBlock> fBridge;
};

/// A host boolean parameter, stored as "on" or "off".
class VXBooleanPrmDesc : public VXPrmDesc {
public:
    VXBooleanPrmDesc(const char* name, int category, const VXPrmAttributes& attributes, const PrmDescOpts& options,
                     const VXPrmView* view);
    VXPrmKind getKind() const override { return VXPrmKind::Boolean; }
    vxsvDiagnostic setText(VXBlock* block, const ustring& value) const override;
    ustring getText(VXBlock* block) const override;
    vxsvDiagnostic setArray(VXBlock* block, const kxArray* value) const override;
    /// A logical scalar.
    kxArray* getArray(VXBlock* block) const override;
};

/// A host enumeration parameter, stored as the choice's index in decimal.
class VXEnumPrmDesc : public VXPrmDesc {
public:
    VXEnumPrmDesc(const char* name, int category, const VXPrmAttributes& attributes, const PrmDescOpts& options,
                  std::vector<std::string> choices, const VXPrmView* view);
    VXPrmKind getKind() const override { return VXPrmKind::Enum; }
    const std::vector<std::string>& choices() const { return fChoices; }
    vxsvDiagnostic setText(VXBlock* block, const ustring& value) const override;
    /// The name of the current choice.
    ustring getText(VXBlock* block) const override;

private:
    std::vector<std::string> fChoices;
};

// ---- engine-array descriptors ----------------------------------------------

/// Engine-array accessors. Setter: (block, new value (read-only, borrowed),
/// descriptor) → diagnostic. Getter: (block, descriptor) → new array owned by
/// the caller, or null.
using VXKxArraySetter = std::function<vxsvDiagnostic(VXBlock*, const kxArray*, const VXPrmDesc*)>;
using VXKxArrayGetter = std::function<kxArray*(VXBlock*, const VXPrmDesc*)>;

namespace prmdesc {
/// The host's engine-array bridge: holds a copy of the setter.
struct VXBlockKxArrayPrmBridge {
    VXKxArraySetter setter;
    VXBlockKxArrayPrmBridge() = default;
    explicit VXBlockKxArrayPrmBridge(VXKxArraySetter s) : setter(std::move(s)) {}
};
}  // namespace prmdesc

template <class BlockT>
class VXKxArrayPrmDesc;

/// A parameter whose value the engine sees as an engine array; nothing is
/// stored under its id by the host.
template <>
class VXKxArrayPrmDesc<VXBlock> : public VXPrmDesc {
public:
    VXKxArrayPrmDesc(const char* name, int category, const VXPrmAttributes& attributes, const PrmDescOpts& options,
                     VXKxArraySetter setter, VXKxArrayGetter getter, const prmdesc::VXBlockKxArrayPrmBridge& bridge,
                     const VXPrmView* view);
    VXPrmKind getKind() const override { return VXPrmKind::KxArray; }
    vxsvDiagnostic setText(VXBlock* block, const ustring& value) const override;
    /// A text form of the array ("[0 -1 100]"; structures and cells summarised).
    ustring getText(VXBlock* block) const override;
    vxsvDiagnostic setArray(VXBlock* block, const kxArray* value) const override;
    kxArray* getArray(VXBlock* block) const override;
    const VXKxArraySetter& setter() const { return fSetter; }
    const VXKxArrayGetter& getter() const { return fGetter; }

private:
    VXKxArraySetter fSetter;
    VXKxArrayGetter fGetter;
    prmdesc::VXBlockKxArrayPrmBridge fBridge;
};

/// Parses a numeric literal text such as "[0 10 100]", "[1,2;3,4]" or "5"
/// into a new double array (null when the text is not such a literal).
kxArray* vxParseNumericLiteral(const ustring& text);
