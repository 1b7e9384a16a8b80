// The running model: workspace (parameters and variables), simulation
// (signals) and the blocks cloned from the plug-in's prototypes.
//
// Everything here runs on the block thread, except the workspace change
// listener, which only records what changed (under a mutex) for
// flushSourceUpdates() to apply on the block thread.
#pragma once

#include "ModelDescription.hpp"
#include "Simulation.hpp"
#include "ThreadAnnotations.hpp"
#include "WriteBoundsTable.hpp"

#include "host/block_context.hpp"
#include "host/dashboard_block.hpp"
#include "host/web_block.hpp"

#include <Poco/JSON/Object.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vxdemo {

/// One block of the model. `block` is null for a block whose kind the
/// plug-in does not offer: its description is kept so that saving loses
/// nothing.
struct LiveBlock {
    /// Name, kind and layout (the rest as loaded). What the block is bound
    /// to is kept by the block itself, where the rebinding rules read it:
    /// `def.binding` is empty once the block is made, and holds the file's
    /// binding only for a block the plug-in does not offer. Read binding().
    BlockDefinition def;
    vx_hmi::DashboardBlock* prototype = nullptr;
    std::unique_ptr<vx_hmi::DashboardBlock> block;
    /// Latest named values sent to the front end that a newly connected
    /// browser needs after drawing the configuration (see replayedNames()).
    std::map<std::string, host::FrontEndValue> replay;
    bool reportedStepFailure = false;

    /// What the block is bound to, in the model file's terms.
    BindingDefinition binding() const;
    /// Whether the block is bound to `kind`, and to `target` when given.
    bool isBoundTo(vx_hmi::BindingKind kind, const std::string* target = nullptr) const;
};

class Model {
public:
    using PrototypeLookup = std::function<vx_hmi::DashboardBlock*(const std::string& kind)>;

    /// Makes the model: workspace, signals, and a clone of the prototype for
    /// every block, with its stored values, configuration (the file's, else
    /// the host's starting document for the kind) and parameters applied.
    /// Throws ModelFileError naming the place; nothing outside the new model
    /// is changed then. Notes for the user go to `warnings`.
    static std::unique_ptr<Model> build(const ModelDescription& description, const PrototypeLookup& prototypes,
                                        std::vector<std::string>& warnings);
    ~Model();
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    /// Ends loading: sets the Value text of blocks bound to a parameter or
    /// variable, re-evaluates every block's binding (applyRebindingRulesInternal)
    /// and starts listening to the workspace.
    void start(std::vector<std::string>& warnings);

    /// One simulation step of `dt` seconds, then publishValue for every block
    /// bound to a signal. The step's wall time is the model's clock.
    void step(double dt);
    /// Applies workspace changes recorded since the last call: the stamp
    /// (good, at the time of the write), the Value text of blocks bound to
    /// the changed name, then handleSourceValueUpdate.
    void flushSourceUpdates();

    /// Where the model reads the wall clock (stamps of steps and writes);
    /// wallClockMs unless a test sets its own. Block thread, before start().
    void setClock(WallClock clock) { fClock = std::move(clock); }
    /// Now on the model's clock, Unix milliseconds.
    std::int64_t nowMs() const { return fClock(); }

    /// A value from outside for a signal of kind "mqtt", delivered at
    /// `timeMs`: set now (good as of then), and published at once by every
    /// block bound to it. False when there is no such signal.
    bool setExternalSignal(const std::string& name, double value, std::int64_t timeMs);
    /// A parameter or variable written by a source outside the host (MQTT),
    /// delivered at `timeMs`: set in the workspace, good as of then. False
    /// when the model has no such parameter or variable.
    bool setValueFromSource(const std::string& name, double value, std::int64_t timeMs);
    /// The source of `name` (a signal, parameter or variable) delivered no
    /// value, with this stamp (bad, with the reason): the value stays.
    /// False when the model lacks the name.
    bool setSourceStamp(const std::string& name, const Stamp& stamp);
    /// The source of `name` is gone (a lost broker, an unreachable device): a
    /// value it had delivered turns stale with `reason` (may be empty),
    /// keeping its time; one still waiting waits on.
    void markSourceLost(const std::string& name, const std::string& reason = std::string());
    /// Signals with a staleAfter whose quality is stale or that have had no
    /// message yet, in declaration order (the wire's old "stale" list).
    std::vector<std::string> staleSignals() const;
    /// Quality and time of the signal, parameter or variable `name`
    /// (Waiting for a name the model lacks).
    Stamp stampOf(const std::string& name) const;
    /// Parameters in the model file's order, then variables: the order of
    /// valueStampAt. A name may stand in both lists only once.
    const std::vector<std::string>& valueNames() const { return fValueNames; }
    /// Position of a parameter or variable in valueNames(), or -1.
    long valueIndexOf(const std::string& name) const;
    /// Quality and time of the parameter or variable at `index` of valueNames().
    const Stamp& valueStampAt(std::size_t index) const { return fValueStamps[index]; }

    const std::string& name() const { return fDescription.name; }
    const ModelDescription& description() const { return fDescription; }
    /// Replaces the alarm definitions kept for saving (checked already).
    void setAlarms(std::vector<AlarmDefinition> alarms) { fDescription.alarms = std::move(alarms); }
    /// Steps per second given by the model file.
    double rate() const { return fDescription.rate; }
    host::Workspace& workspace() { return fWorkspace; }
    const host::Workspace& workspace() const { return fWorkspace; }
    const Simulation& simulation() const { return fSimulation; }
    VxBlockContext& context() { return fContext; }

    /// Adds one block to the running model (after start()): cloned from the
    /// kind's prototype, configured as `def` says, bound, and its binding
    /// re-evaluated. Throws ModelFileError naming the place ("block.kind",
    /// ...); the model is unchanged then. The caller has checked the name,
    /// binding target and layout (see ModelEdits).
    LiveBlock& addBlock(const BlockDefinition& def);
    /// Destroys the block: its handle no longer resolves.
    void removeBlock(const LiveBlock& block);
    /// The dashboard's pages, in tab order (at least one).
    std::vector<std::string>& pages() { return fDescription.pages; }
    const std::vector<std::string>& pages() const { return fDescription.pages; }

    /// The trend panels, in file order (see TrendPanel).
    std::vector<TrendDefinition>& trends() { return fDescription.trends; }
    const std::vector<TrendDefinition>& trends() const { return fDescription.trends; }
    TrendDefinition* findTrend(const std::string& name);
    /// The other grid items (texts, values, images, tables, buttons), in file order (see GridItem).
    std::vector<ItemDefinition>& items() { return fDescription.items; }
    const std::vector<ItemDefinition>& items() const { return fDescription.items; }
    ItemDefinition* findItem(const std::string& name);

    /// Blocks in file order (unavailable ones included, with a null block).
    std::vector<std::unique_ptr<LiveBlock>>& blocks() { return fBlocks; }
    const std::vector<std::unique_ptr<LiveBlock>>& blocks() const { return fBlocks; }
    LiveBlock* findByHandle(double handle);
    LiveBlock* findByName(const std::string& name);

    /// Records a named value sent to a block's front end (for replay).
    void noteFrontEndMessage(LiveBlock& block, const std::string& name, const host::FrontEndValue& value);

    /// The model as it is now, for saving: current parameter and variable
    /// values; each block's configuration, the parameters the user set
    /// (through their descriptors) and the stored values that differ from
    /// the prototype's.
    ModelDescription describe() const;

    /// A word for every browser about how this model started (its hello's
    /// "notice"): {code, text}; empty code: none.
    struct Notice {
        std::string code, text;
    };
    void setNotice(Notice notice) { fNotice = std::move(notice); }
    const Notice& notice() const { return fNotice; }

    /// What each block's document lets an operator or a script write.
    WriteBoundsTable& writeBounds() { return fWriteBounds; }

    /// Whether the loaded plug-in offers blocks of `kind`.
    bool offersKind(const std::string& kind) const;

    /// Names whose latest value is replayed to a newly connected browser.
    static const std::set<std::string>& replayedNames();

private:
    explicit Model(const ModelDescription& description);
    std::unique_ptr<LiveBlock> makeBlock(const BlockDefinition& def, const std::string& where,
                                         std::vector<std::string>& warnings);
    void startBlock(LiveBlock& block, std::vector<std::string>& warnings);

    PrototypeLookup fPrototypes;
    double modelValue(const std::string& name) const;

    ModelDescription fDescription;
    host::Workspace fWorkspace;
    VxBlockContext fContext;
    Simulation fSimulation;
    // The workspace's change listener runs on whichever thread writes the
    // workspace; fPending is all it touches. Everything else below is
    // block thread only.
    Mutex fPendingMutex;
    struct PendingWrite {
        std::int64_t timeMs = 0;  ///< wall time of the latest write
        bool stamped = false;     ///< its source set the stamp already
    };
    std::map<std::pair<bool, std::string>, PendingWrite> fPending GUARDED_BY(fPendingMutex);  // (isVariable, name)
    WallClock fClock = wallClockMs;
    // Parameters and variables: quality and time of the current value, by
    // position in fValueNames.
    std::vector<std::string> fValueNames;
    std::vector<Stamp> fValueStamps;
    std::unordered_map<std::string, std::size_t> fValueIndex;
    WriteBoundsTable fWriteBounds;
    Notice fNotice;
    std::vector<std::unique_ptr<LiveBlock>> fBlocks;  // last: deleted before the context
};

}  // namespace vxdemo
