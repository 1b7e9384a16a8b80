// The object system: packages, sub-packages and static methods that scripts
// can call by their full names ("Kestrin.CustomWebBlocks.getConfiguration").
//
// Ownership: the object system owns every package info and method info handed
// to it and releases them with their (virtual) deleting destructors when it
// is reset. Package contents are populated lazily: the first look-up that
// needs a package's contents asks its package info to populatePackage().
// Not thread-safe: use from the host's block thread only.
#pragma once

#include "host/kx_array.hpp"
#include "host/ustring.hpp"

#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace zcos {

/// An interned name: equal texts share one address; compares by address.
class Name {
public:
    Name() = default;
    /// Use internal::makeInterned; `interned` must live for the process.
    explicit Name(const std::string* interned) : fText(interned) {}
    const std::string& str() const;
    const char* c_str() const { return str().c_str(); }
    bool empty() const { return fText == nullptr || fText->empty(); }
    bool operator==(const Name& o) const { return fText == o.fText; }
    bool operator!=(const Name& o) const { return fText != o.fText; }

private:
    const std::string* fText = nullptr;
};

namespace internal {
/// Interns `text` for the life of the process.
Name makeInterned(const std::string& text);
}  // namespace internal

class COSPackage;

/// Describes a package and declares its contents on request.
class COSPackageInfo {
public:
    virtual ~COSPackageInfo();
    /// The package's own (last) name component, owned by the info.
    virtual const char* getName() const = 0;
    virtual const char* getDescription() const;
    virtual const char* getDetailedDescription() const;
    virtual bool attemptToLoadSubPackage(COSPackage* package, const Name& name);
    virtual bool throwErrorForDefinitionOfExistingName() const;
    virtual bool attemptToLoadClass(COSPackage* package, const Name& name);
    virtual bool attemptToLoadFunction(COSPackage* package, const Name& name);
    virtual bool attemptToLoadType(COSPackage* package, const Name& name);
    virtual int getMethodSelector() const;
    /// Declares the package's contents (sub-packages, methods).
    virtual void populatePackage(COSPackage* package);
    virtual bool isDestructible() const;
    virtual bool isLocked() const;
    virtual const char* getH1Line() const;
    virtual const char* getHelpText() const;
};

/// Input and output type names of a method ("double scalar", "unicodeString",
/// "any").
class COSMethodSignature {
public:
    /// A new, empty signature owned by the caller.
    static COSMethodSignature* createMethodSignature();
    void addInput(const Name& typeName) { fInputs.push_back(typeName); }
    void addOutput(const Name& typeName) { fOutputs.push_back(typeName); }
    const std::vector<Name>& inputs() const { return fInputs; }
    const std::vector<Name>& outputs() const { return fOutputs; }

private:
    COSMethodSignature() = default;
    std::vector<Name> fInputs, fOutputs;
};

/// An argument after conversion to its declared type: "double scalar" gives a
/// double, "unicodeString" a ustring, "any" an engine array.
using COSArgument = std::variant<double, ustring, const kxArray*>;

/// Context of one invocation (opaque to methods).
struct COSInvokeContext {
    std::string fullName;
};

class COSMethodInfo {
public:
    virtual ~COSMethodInfo();
    virtual const char* getName() const = 0;
    virtual const char* getDescription() const;
    virtual bool isLookupScope() const;
    virtual const char* getDetailedDescription() const;
    virtual int getMemberAccess() const;
    virtual int getExtendedAccess() const;
    virtual const COSMethodSignature* getSignature() const = 0;
    /// Runs the method. `inputs` are converted to the signature's input types.
    /// The method sets `outputCount` (0 on entry) and stores up to that many
    /// new arrays in `outputs` (ownership passes to the object system); a slot
    /// left null is a null output.
    virtual void invoke(COSInvokeContext* context, const std::vector<COSArgument>& inputs,
                        int& outputCount, kxArray** outputs) = 0;
    virtual bool isFirstArgDispatch() const;
    virtual bool isStatic() const;
    virtual bool isAbstract() const;
    virtual bool isSealed() const;
    virtual bool isVisible() const;
    virtual bool isDestructible() const;
    virtual bool isLocked() const;
    virtual bool isExplicit() const;
    virtual bool doesMethodOverrideAllSignatures() const;
};

class COSPackage {
public:
    /// The package with this full dotted name, or null. Looking up
    /// "A.B" populates "A" first if needed.
    static COSPackage* getPackage(const Name& fullName);
    /// Adds a top-level package; the object system takes `info`. Returns the
    /// package (the existing one, with `info` destroyed, when the name exists),
    /// or null (with `info` destroyed) for an empty or dotted name.
    static COSPackage* addPackage(const Name& name, COSPackageInfo* info);

    /// Adds a sub-package; takes `info`.
    COSPackage* addSubPackage(const Name& name, COSPackageInfo* info);
    /// Adds a method; takes `method`. A method of the same name is replaced.
    void addMethod(COSMethodInfo* method);

    const std::string& fullName() const { return fFullName; }
    bool isPopulated() const { return fPopulated; }
    /// Populates (once) and returns the method of that name, or null. A
    /// populatePackage that throws propagates and leaves the package
    /// unpopulated, so the next look-up tries again.
    COSMethodInfo* findMethod(const std::string& name);
    /// Names of the methods and sub-packages present now, without populating.
    std::vector<std::string> methodNames() const;
    std::vector<std::string> subPackageNames() const;
    COSPackageInfo* info() const { return fInfo.get(); }

    /// Destroys every package and info (host shutdown, tests).
    static void resetAll();

    struct InfoDeleter { void operator()(COSPackageInfo* p) const { delete p; } };
    struct MethodDeleter { void operator()(COSMethodInfo* p) const { delete p; } };
    ~COSPackage();

private:
    COSPackage(std::string fullName, COSPackageInfo* info);
    void ensurePopulated();
    std::string fFullName;
    std::unique_ptr<COSPackageInfo, InfoDeleter> fInfo;
    std::vector<std::pair<std::string, std::unique_ptr<COSPackage>>> fSubPackages;
    std::vector<std::unique_ptr<COSMethodInfo, MethodDeleter>> fMethods;
    bool fPopulated = false;
    bool fPopulating = false;
    friend struct PackageRegistry;
};

/// Raised when a call cannot be made: unknown method, wrong argument count,
/// an argument that does not convert to its declared type.
class CallError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Calls a static method by its full name as a script would: each argument
/// (an engine array as the script holds it) is converted to the declared
/// type. "double scalar": a real numeric or logical 1x1 array; "unicodeString":
/// a character row vector or 0x0 char (or an empty double array, giving the
/// empty text); "any": passed as it is (null included). Returns the outputs,
/// `outputCount` of them (a null entry is a null output). Raises CallError for
/// an unknown package or method, a method that is not static or has no
/// signature, a wrong argument count, an argument of the wrong kind, an
/// unsupported declared type or an output count past the signature; an
/// exception from invoke propagates (outputs already stored are destroyed).
std::vector<KxArrayPtr> callMethod(const std::string& fullName, const std::vector<const kxArray*>& args);

}  // namespace zcos
