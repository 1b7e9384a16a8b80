// What every fuzz target shares: one-time set-up of the host and the
// plug-in, blocks to work on, the invariants, and the rule that only the
// errors an entry point documents may escape it.
//
// The same code runs under libFuzzer (a violated invariant aborts, so the
// fuzzer keeps the input) and inside robustness_tests, which replays the
// committed corpora (a violation throws InvariantViolation, a test failure).
// Block thread only: fuzz targets run one input at a time.
#pragma once

#include "host/block_context.hpp"
#include "host/dashboard_block.hpp"
#include "host/test_support.hpp"
#include "host/ustring.hpp"

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorlic_webblocks_customwebblocks {
class CustomWebBlock;
}

namespace vxfuzz {

class FuzzInput;

/// A broken invariant seen while replaying in a test (not an std::exception,
/// so that no handler of the code under test can swallow it).
struct InvariantViolation {
    std::string message;
};

/// Reports a broken invariant: aborts (default) or throws InvariantViolation.
[[noreturn]] void fail(const std::string& what);
/// Replay mode: fail() throws instead of aborting.
void throwOnFailure(bool enabled);

/// VX_FUZZ_TRACE set: every guarded call is printed (to study one input).
bool tracing();

/// Errors that an entry point may raise by its contract.
enum Allowed : unsigned {
    kNone = 0,
    kPoco = 1u << 0,           ///< Poco::Exception (JSON null pointers, conversions)
    kLexicalCast = 1u << 1,    ///< boost::bad_lexical_cast (strict number texts)
    kInternal = 1u << 2,       ///< VxInternalError (an undeterminable custom type)
    kEngine = 1u << 3,         ///< std::runtime_error of an engine call
    kCallError = 1u << 4,      ///< zcos::CallError (arguments that do not convert)
};

/// Runs `op`. True when it returned, false when it raised an allowed error;
/// any other exception is a fault (fail()).
template <class Op>
bool guarded(const char* what, unsigned allowed, Op&& op);

/// Host engine functions, the enum engine double, the registered prototypes,
/// a gauge prototype and the scripting package, once per process.
void initialise();

enum class BlockKind { SingleSignal, Tuning, Standalone, Gauge };
constexpr int kBlockKinds = 4;
const char* blockKindName(BlockKind kind);

/// A fresh clone of the prototype of `kind`, in `context`. Owned by the caller.
std::unique_ptr<vx_hmi::DashboardBlock> makeBlock(BlockKind kind, VxBlockContext& context);

/// One block for one fuzz input, in a workspace and context of its own
/// (declared first, so that they outlive the block).
struct FuzzBlock {
    host::Workspace workspace;
    VxBlockContext context;
    BlockKind kind = BlockKind::SingleSignal;
    std::unique_ptr<vx_hmi::DashboardBlock> block;
    vorlic_webblocks_customwebblocks::CustomWebBlock* custom = nullptr;  ///< null for the gauge
};

/// Picks one of the first `kinds` block kinds from `in`, makes the block and
/// gives a custom web block one of the sample configurations (also from `in`).
std::unique_ptr<FuzzBlock> makeFuzzBlock(FuzzInput& in, int kinds = kBlockKinds, bool modelLoading = false);

/// Configuration documents worth starting from (default gauge, knob, lamp,
/// rotary switch using an enumerated type, button, linear gauge, ...).
const std::vector<std::string>& sampleConfigurations();

/// Names that the custom web block handles in paramUpdated and the gauge's
/// JSON keys: what the fuzzers draw names from.
const std::vector<std::string>& handledNames();

/// Raw stored text of a parameter by name (no getter runs).
ustring storedText(const VXBlock& block, const std::string& name);
/// Raw stored texts of every parameter of the block's table.
std::map<std::string, ustring> snapshot(const VXBlock& block);

/// The text that the Configuration setter must store for `value`, or
/// nothing when it must refuse the value (a non-empty text that is no
/// JSON object): the transient members removed, compact.
std::optional<ustring> expectedStoredConfiguration(const ustring& value);

// ---- invariants (each calls fail() with `what` on a violation) ----------

/// One well-formed JSON value for POCO and for the standard parser.
void requireJson(const std::string& utf8, const std::string& what);
/// A stored UTF-16 JSON text: no lone surrogate, and its UTF-8 form valid.
void requireStoredJson(const ustring& text, const std::string& what);
/// A custom web block's Configuration: empty, or a JSON object text valid
/// for both readers.
void requireConfigurationIntact(const VXBlock& block, const std::string& what);
/// Front-end messages from index `first` on whose name is in `names` are
/// valid JSON (as the front end receives them: UTF-8 by the host's rule).
void requireSentJson(const host::testing::Recorder& recorder, std::size_t first,
                     const std::vector<std::string>& names, const std::string& what);
/// Every publication from index `first` on is valid JSON.
void requirePublicationsJson(const host::testing::Recorder& recorder, std::size_t first, const std::string& what);

/// The block's serialised properties (createBlockInfo, getSerializedProps),
/// written by the JSON library's own writer, are valid JSON.
void requireBlockInfoJson(const WebBlock& block, const std::string& what);

/// Names of the JSON messages that the custom web block builds itself.
const std::vector<std::string>& builtMessageNames();

}  // namespace vxfuzz

#include "FuzzGuard.inl"
