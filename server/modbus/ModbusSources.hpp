// The model's Modbus devices as one part of the turn pipeline: an input (what
// the devices read is applied at each turn's end) and an observer (an
// operator's or a script's change of a "write": true value goes to its device).
//
// Threading: bind(), applyTo() and onTurn() on the block thread; each device
// polls on its own thread (see ModbusDevice). statusJson() and stop() from
// any thread.
#pragma once

#include "ModbusDevice.hpp"
#include "ModelDescription.hpp"
#include "ThreadAnnotations.hpp"
#include "TurnObserver.hpp"
#include "ValueSource.hpp"
#include "ValueQuality.hpp"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vxdemo {

class Model;

class ModbusSources : public TurnInput, public TurnObserver, public ValueSource {
public:
    /// The end of one write, for the audit trail.
    struct WriteOutcome {
        std::string name;    ///< the parameter or variable
        std::string device;
        double requested = 0;
        bool ok = false;
        std::string reason;  ///< why not, when not ok
    };

    /// `wake` queues an (empty) task on the block thread, so that the turn's
    /// end applies what came in soon; `written` is told of every write's end
    /// (block thread); `clock` stamps the readings (device threads).
    ModbusSources(std::function<bool()> wake, std::function<void(const WriteOutcome&)> written,
                  WallClock clock = wallClockMs);
    ~ModbusSources() override;
    ModbusSources(const ModbusSources&) = delete;
    ModbusSources& operator=(const ModbusSources&) = delete;

    /// The devices of a model just installed. A device whose definition and
    /// points did not change keeps its connection; the others are stopped
    /// (without waiting) and new ones started.
    void bind(const ModelDescription& description) EXCLUDES(fMutex);
    void applyTo(Model& model) override EXCLUDES(fMutex);
    void onTurn(const TurnChanges& changes) override;
    /// Stops every device and waits for their threads.
    void stop() EXCLUDES(fMutex);

    /// One JSON object per device, in the model's order.
    std::vector<std::string> sourceStatus() const override EXCLUDES(fMutex);

private:
    struct Target {
        std::string name;
        bool signal = false;
        bool write = false;
    };
    struct Bound {
        std::shared_ptr<ModbusDevice> device;
        std::vector<Target> targets;  // by point index
    };
    using Devices = std::vector<Bound>;

    std::shared_ptr<const Devices> devices() const EXCLUDES(fMutex);
    /// Block thread: `name` holds a value written in this turn that has not gone to its device yet.
    bool changedSinceKnown(const Model& model, const std::string& name) const;

    std::function<bool()> fWake;
    std::function<void(const WriteOutcome&)> fWritten;
    const WallClock fClock;

    mutable Mutex fMutex;
    std::shared_ptr<const Devices> fDevices GUARDED_BY(fMutex) = std::make_shared<Devices>();
    // Told to stop by bind(); dropped (joined) once finished. Under the lock:
    // stop() may come from another thread than the block thread.
    std::vector<std::shared_ptr<ModbusDevice>> fRetired GUARDED_BY(fMutex);

    // Block thread only.
    /// Last value of each written name as the device or a sent write has it:
    /// a change from it is the operator's (or a script's), to be written.
    std::map<std::string, double> fKnown;
    std::map<std::string, double> fDeviceValue;  // the last value read back, by name
    const Model* fModel = nullptr;               // the model fKnown was taken from
};

}  // namespace vxdemo
