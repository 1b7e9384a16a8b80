/*
 * Keeps a process-wide registry of nested packages and calls their methods by dotted full name.
 * callMethod splits the name, walks to the package, finds the method, converts the arguments to
 * the types its signature declares, and takes ownership of the arrays the method returns. Packages
 * fill lazily: the first look-up inside one runs populatePackage of its info object, and a miss
 * gives that object one chance to load the item. Only the interning of names takes a lock, so use
 * of the registry itself has to be serialised by the callers.
 */
#include "host/zcos.hpp"

#include <algorithm>
#include <mutex>
#include <unordered_set>

namespace zcos {

// ---- interned names ---------------------------------------------------------

namespace {

const std::string& emptyText() {
    static const std::string* empty = new std::string;
    return *empty;
}

}  // namespace

// A Name without text reads as an empty string, so callers need no null check.
const std::string& Name::str() const { return fText ? *fText : emptyText(); }

namespace internal {
Name makeInterned(const std::string& text) {
    // Immortal, node-based: an interned text never moves or dies.
    static std::mutex* mutex = new std::mutex;
    static auto* names = new std::unordered_set<std::string>;
    std::lock_guard<std::mutex> lock(*mutex);
    // Equal texts share one stored string, because insert hands back the element already present.
    return Name(&*names->insert(text).first);
}
}  // namespace internal

// ---- host defaults of the information classes -------------------------------

COSPackageInfo::~COSPackageInfo() = default;
const char* COSPackageInfo::getDescription() const { return ""; }
const char* COSPackageInfo::getDetailedDescription() const { return ""; }
bool COSPackageInfo::attemptToLoadSubPackage(COSPackage*, const Name&) { return false; }
bool COSPackageInfo::throwErrorForDefinitionOfExistingName() const { return false; }
// The attemptToLoad hooks report whether something was loaded. With this default of false, a
// look-up that misses is not repeated.
bool COSPackageInfo::attemptToLoadClass(COSPackage*, const Name&) { return false; }
bool COSPackageInfo::attemptToLoadFunction(COSPackage*, const Name&) { return false; }
bool COSPackageInfo::attemptToLoadType(COSPackage*, const Name&) { return false; }
int COSPackageInfo::getMethodSelector() const { return 0; }
void COSPackageInfo::populatePackage(COSPackage*) {}
bool COSPackageInfo::isDestructible() const { return true; }
bool COSPackageInfo::isLocked() const { return false; }
const char* COSPackageInfo::getH1Line() const { return ""; }
const char* COSPackageInfo::getHelpText() const { return ""; }

// Each call allocates a new signature, which the caller receives as a plain pointer.
COSMethodSignature* COSMethodSignature::createMethodSignature() { return new COSMethodSignature; }

COSMethodInfo::~COSMethodInfo() = default;
const char* COSMethodInfo::getDescription() const { return ""; }
bool COSMethodInfo::isLookupScope() const { return false; }
const char* COSMethodInfo::getDetailedDescription() const { return ""; }
int COSMethodInfo::getMemberAccess() const { return 0; }
int COSMethodInfo::getExtendedAccess() const { return 0; }
bool COSMethodInfo::isFirstArgDispatch() const { return false; }
// callMethod refuses methods that are not static, so an info class meant to be called that way has
// to override this.
bool COSMethodInfo::isStatic() const { return false; }
bool COSMethodInfo::isAbstract() const { return false; }
bool COSMethodInfo::isSealed() const { return false; }
bool COSMethodInfo::isVisible() const { return true; }
bool COSMethodInfo::isDestructible() const { return true; }
bool COSMethodInfo::isLocked() const { return false; }
bool COSMethodInfo::isExplicit() const { return false; }
bool COSMethodInfo::doesMethodOverrideAllSignatures() const { return false; }

// ---- packages ---------------------------------------------------------------

struct PackageRegistry {
    // Top-level packages only, in the order added; nested ones live in their parent. Each package
    // is held through a unique_ptr, so its address survives growth of the vector and pointers
    // handed out stay valid until resetAll.
    std::vector<std::pair<std::string, std::unique_ptr<COSPackage>>> packages;

    // The registry is never deleted, so leaving the process destroys no packages; resetAll is what
    // runs their destructors.
    static PackageRegistry& get() {
        static PackageRegistry* r = new PackageRegistry;
        return *r;
    }

    COSPackage* find(const std::string& name) const {
        for (const auto& p : packages) {
            if (p.first == name) return p.second.get();
        }
        return nullptr;
    }

    static COSPackage* create(std::string fullName, COSPackageInfo* info) {
        return new COSPackage(std::move(fullName), info);
    }

    static COSPackage* findSub(const COSPackage* parent, const std::string& name) {
        for (const auto& p : parent->fSubPackages) {
            if (p.first == name) return p.second.get();
        }
        return nullptr;
    }
};

namespace {

// Empty parts are kept: "a..b" gives "a", "" and "b". An empty text gives one empty part, so the
// result has at least one element.
std::vector<std::string> splitDotted(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = text.find('.', start);
        parts.push_back(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return parts;
}

}  // namespace

COSPackage::COSPackage(std::string fullName, COSPackageInfo* info) : fFullName(std::move(fullName)), fInfo(info) {}

COSPackage::~COSPackage() {
    // Contents first: their infos may still refer to the package's info.
    fMethods.clear();
    fSubPackages.clear();
    fInfo.reset();
}

// For "a.b.c" this finds a in the registry, then b inside a and c inside b, populating each parent
// before searching it. The top-level package must already be registered, as only sub-packages can
// be loaded on demand. An empty part anywhere gives nullptr. The package returned is not populated
// by this call; findMethod sees to that.
COSPackage* COSPackage::getPackage(const Name& fullName) {
    const std::vector<std::string> parts = splitDotted(fullName.str());
    for (const std::string& part : parts) {
        if (part.empty()) return nullptr;
    }
    COSPackage* package = PackageRegistry::get().find(parts.front());
    for (std::size_t i = 1; package && i < parts.size(); ++i) {
        package->ensurePopulated();
        COSPackage* sub = PackageRegistry::findSub(package, parts[i]);
        // A true answer from the hook is not enough: the sub-package must then turn up in a second
        // search, or the walk ends with nullptr.
        if (!sub && package->fInfo && package->fInfo->attemptToLoadSubPackage(package, internal::makeInterned(parts[i])))
            sub = PackageRegistry::findSub(package, parts[i]);
        package = sub;
    }
    return package;
}

// Takes ownership of info from the first line on, whatever the outcome. If the name is refused, or
// a package of that name exists with another info, the one passed in is disposed of. The existing
// package is returned with its own info unchanged.
COSPackage* COSPackage::addPackage(const Name& name, COSPackageInfo* info) {
    std::unique_ptr<COSPackageInfo, InfoDeleter> owned(info);
    const std::string& text = name.str();
    // Dotted names are refused because nesting goes through addSubPackage; getPackage would split
    // such a name and not find the entry.
    if (text.empty() || text.find('.') != std::string::npos) return nullptr;
    PackageRegistry& registry = PackageRegistry::get();
    if (COSPackage* existing = registry.find(text)) {
        // The same info was passed again: the package already owns it, so disposing of it here
        // would leave the package with a dangling pointer.
        if (existing->fInfo.get() == info) owned.release();
        return existing;
    }
    // Created without info, which is moved in afterwards. Passing the pointer to the constructor
    // while `owned` still held it would give it two owners.
    std::unique_ptr<COSPackage> package(PackageRegistry::create(text, nullptr));
    package->fInfo = std::move(owned);
    COSPackage* raw = package.get();
    registry.packages.emplace_back(text, std::move(package));
    return raw;
}

// Follows the ownership rules of addPackage, but searches and extends this package instead of the
// registry.
COSPackage* COSPackage::addSubPackage(const Name& name, COSPackageInfo* info) {
    std::unique_ptr<COSPackageInfo, InfoDeleter> owned(info);
    const std::string& text = name.str();
    if (text.empty() || text.find('.') != std::string::npos) return nullptr;
    if (COSPackage* existing = PackageRegistry::findSub(this, text)) {
        if (existing->fInfo.get() == info) owned.release();
        return existing;
    }
    // The full name carries the parent's path, while the entry is keyed by the short name: "b"
    // added to "a" is stored under "b" and has the full name "a.b".
    std::unique_ptr<COSPackage> package(PackageRegistry::create(fFullName + "." + text, nullptr));
    package->fInfo = std::move(owned);
    COSPackage* raw = package.get();
    fSubPackages.emplace_back(text, std::move(package));
    return raw;
}

// Takes ownership of the method. One with the same name is replaced in place, which destroys the
// old object and any use of pointers findMethod gave out for it. A method whose name is null is
// appended, unless an entry with an empty name is there to replace.
void COSPackage::addMethod(COSMethodInfo* method) {
    if (!method) return;
    std::unique_ptr<COSMethodInfo, MethodDeleter> owned(method);
    const std::string name = method->getName() ? method->getName() : "";
    for (auto& m : fMethods) {
        // This identity test has to come before the comparison of names: assigning a method over
        // itself would destroy the object being stored.
        if (m.get() == method) {
            owned.release();  // already ours
            return;
        }
        const char* existing = m->getName();
        if (existing && name == existing) {
            m = std::move(owned);
            return;
        }
    }
    fMethods.push_back(std::move(owned));
}

// Runs populatePackage until it has succeeded once. The fPopulating flag lets that callback look
// things up in its own package: the nested call returns at once and sees what has been added so
// far, instead of recursing without end.
void COSPackage::ensurePopulated() {
    if (fPopulated || fPopulating) return;
    fPopulating = true;
    try {
        if (fInfo) fInfo->populatePackage(this);
    } catch (...) {
        // Left unpopulated: the next look-up tries again (additions replace).
        fPopulating = false;
        throw;
    }
    fPopulating = false;
    fPopulated = true;
}

// Searches the populated package, then offers the name to the load hook and searches once more if
// the hook reports success. The pointer returned stays owned by the package.
COSMethodInfo* COSPackage::findMethod(const std::string& name) {
    ensurePopulated();
    const auto lookup = [&]() -> COSMethodInfo* {
        for (const auto& m : fMethods) {
            const char* n = m->getName();
            if (n && name == n) return m.get();
        }
        return nullptr;
    };
    COSMethodInfo* found = lookup();
    if (!found && fInfo && fInfo->attemptToLoadFunction(this, internal::makeInterned(name))) found = lookup();
    return found;
}

// Lists only what is there now. It does not populate the package, so before the first look-up the
// list may be empty or incomplete; a null name appears as an empty string.
std::vector<std::string> COSPackage::methodNames() const {
    std::vector<std::string> names;
    for (const auto& m : fMethods) names.emplace_back(m->getName() ? m->getName() : "");
    return names;
}

// Gives short names without the parent's path, and like methodNames does not trigger population.
std::vector<std::string> COSPackage::subPackageNames() const {
    std::vector<std::string> names;
    for (const auto& p : fSubPackages) names.push_back(p.first);
    return names;
}

// Every COSPackage and COSMethodInfo pointer obtained from the registry is invalid after this.
void COSPackage::resetAll() {
    auto& packages = PackageRegistry::get().packages;
    // Detach first, so that a destructor that looks packages up finds none.
    auto doomed = std::move(packages);
    packages.clear();
    doomed.clear();
}

// ---- calls ------------------------------------------------------------------

namespace {

// Builds phrases such as "a double array of size 2x3" for error messages.
std::string describe(const kxArray* a) {
    if (!a) return "no value";
    std::string text = std::string("a ") + kxGetClassName(a) + " array of size ";
    const std::size_t n = kxGetNumberOfDimensions(a);
    const std::size_t* dims = kxGetDimensions(a);
    for (std::size_t i = 0; i < n; ++i) {
        if (i) text += "x";
        text += std::to_string(dims[i]);
    }
    // substr(2) drops the leading "a " so that the article is not doubled: "a double array"
    // becomes "a complex double array".
    if (kxIsComplex(a)) text = "a complex " + text.substr(2);
    return text;
}

// Turns one array into the form its declared type asks for, or throws a CallError. The index
// counts from zero, while the message counts from one. An argument declared "any" is passed
// through as the caller's own pointer, with no copy made.
COSArgument convert(const kxArray* a, const std::string& type, std::size_t index, const std::string& method) {
    const std::string where = "Argument " + std::to_string(index + 1) + " of " + method;
    if (type == "any") return a;
    if (type == "double scalar") {
        // Logical scalars are accepted alongside numeric ones; complex values and arrays of more
        // than one element are refused.
        if (a && (kxIsNumeric(a) || kxIsLogical(a)) && !kxIsComplex(a) && kxIsScalar(a)) return kxGetScalar(a);
        throw CallError(where + " must be a real numeric scalar; got " + describe(a) + ".");
    }
    if (type == "unicodeString") {
        if (kxIsChar(a) && (kxIsEmpty(a) || kxGetM(a) == 1)) return kxGetUString(a);
        // An empty double is accepted as an empty text, as set_param does for parameters that do
        // not hold arrays.
        if (kxIsDouble(a) && kxIsEmpty(a)) return ustring();
        throw CallError(where + " must be a text (a character row vector); got " + describe(a) + ".");
    }
    throw CallError(where + " has the unsupported declared type '" + type + "'.");
}

}  // namespace

std::vector<KxArrayPtr> callMethod(const std::string& fullName, const std::vector<const kxArray*>& args) {
    // The last dot separates package from method, so "a.b.f" means method f of package a.b. A name
    // with no dot, or with its last dot at either end, is refused.
    const std::size_t dot = fullName.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == fullName.size())
        throw CallError("'" + fullName + "' is not a full method name (package.method).");
    const std::string packageName = fullName.substr(0, dot);
    const std::string methodName = fullName.substr(dot + 1);
    COSPackage* package = COSPackage::getPackage(internal::makeInterned(packageName));
    if (!package) throw CallError("There is no package '" + packageName + "'.");
    COSMethodInfo* method = package->findMethod(methodName);
    if (!method) throw CallError("The package '" + packageName + "' has no method '" + methodName + "'.");
    if (!method->isStatic()) throw CallError("The method '" + fullName + "' is not static.");
    const COSMethodSignature* signature = method->getSignature();
    if (!signature) throw CallError("The method '" + fullName + "' has no signature.");

    const std::vector<Name>& inputTypes = signature->inputs();
    // The count must match exactly. Checking it before the conversion also keeps inputTypes[i]
    // within range in the loop below.
    if (args.size() != inputTypes.size())
        throw CallError("The method '" + fullName + "' takes " + std::to_string(inputTypes.size()) +
                        " argument(s), but " + std::to_string(args.size()) + " were given.");
    std::vector<COSArgument> inputs;
    inputs.reserve(args.size());
    for (std::size_t i = 0; i < args.size(); ++i) inputs.push_back(convert(args[i], inputTypes[i].str(), i, fullName));

    // There is at least one slot even when the signature declares no outputs, so the method is
    // given a real array to write to and may return one value.
    const std::size_t capacity = std::max<std::size_t>(signature->outputs().size(), 1);
    std::vector<kxArray*> slots(capacity, nullptr);
    // Until the final loop the slots hold plain pointers that nothing else frees, so both error
    // paths have to call this before leaving.
    const auto releaseSlots = [&slots] {
        for (kxArray*& s : slots) {
            kxDestroyArray(s);
            s = nullptr;
        }
    };
    int outputCount = 0;
    COSInvokeContext context{fullName};
    try {
        method->invoke(&context, inputs, outputCount, slots.data());
    } catch (...) {
        releaseSlots();
        throw;
    }
    // The count comes from the method and is checked before use. One larger than the capacity
    // would claim slots that do not exist.
    if (outputCount < 0 || static_cast<std::size_t>(outputCount) > capacity) {
        releaseSlots();
        throw CallError("The method '" + fullName + "' reported " + std::to_string(outputCount) + " outputs.");
    }
    std::vector<KxArrayPtr> outputs;
    outputs.reserve(capacity);
    // Walks all slots, not just the reported ones. With two slots and a count of 1, the first
    // array is returned, and one left in the second slot is freed when `owned` goes out of scope.
    // A reported slot that was not filled comes back as a null pointer.
    for (std::size_t i = 0; i < capacity; ++i) {
        KxArrayPtr owned(slots[i]);
        slots[i] = nullptr;
        if (i < static_cast<std::size_t>(outputCount)) outputs.push_back(std::move(owned));
    }
    return outputs;
}

}  // namespace zcos
