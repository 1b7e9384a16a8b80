#include "ModbusSources.hpp"

#include "Model.hpp"

#include <algorithm>

namespace vxdemo {

namespace {

bool sameDevice(const DeviceDefinition& a, const DeviceDefinition& b) {
    return a.name == b.name && a.protocol == b.protocol && a.host == b.host && a.port == b.port &&
           a.unitId == b.unitId && a.pollMs == b.pollMs && a.timeoutMs == b.timeoutMs && a.byteOrder == b.byteOrder &&
           a.wordOrder == b.wordOrder;
}

}  // namespace

ModbusSources::ModbusSources(std::function<bool()> wake, std::function<void(const WriteOutcome&)> written,
                             WallClock clock)
    : fWake(std::move(wake)), fWritten(std::move(written)), fClock(std::move(clock)) {}

ModbusSources::~ModbusSources() { stop(); }

std::shared_ptr<const ModbusSources::Devices> ModbusSources::devices() const {
    MutexLock lock(fMutex);
    return fDevices;
}

void ModbusSources::bind(const ModelDescription& description) {
    // Each device's points and what they feed, in the file's order.
    std::map<std::string, std::pair<std::vector<ModbusPoint>, std::vector<Target>>> wanted;
    for (const SignalDefinition& s : description.signals) {
        if (s.kind != "modbus") continue;
        auto& w = wanted[s.modbus.device];
        w.first.push_back(s.modbus);
        w.second.push_back({s.name, true, false});
    }
    for (const auto& v : description.modbusValues) {
        auto& w = wanted[v.second.device];
        w.first.push_back(v.second);
        w.second.push_back({v.first, false, v.second.write});
    }
    const std::shared_ptr<const Devices> old = devices();
    auto next = std::make_shared<Devices>();
    for (const DeviceDefinition& d : description.devices) {
        auto& w = wanted[d.name];
        auto kept = std::find_if(old->begin(), old->end(), [&](const Bound& b) {
            return sameDevice(b.device->definition(), d) && b.device->points() == w.first;
        });
        Bound bound;
        if (kept != old->end()) {
            bound.device = kept->device;
        } else {
            bound.device = std::make_shared<ModbusDevice>(d, w.first, [this] { fWake(); }, fClock);
        }
        bound.targets = w.second;
        next->push_back(std::move(bound));
    }
    MutexLock lock(fMutex);
    for (const Bound& b : *old) {
        if (std::none_of(next->begin(), next->end(), [&](const Bound& n) { return n.device == b.device; })) {
            b.device->requestStop();
            fRetired.push_back(b.device);
        }
    }
    fDevices = std::move(next);
    fModel = nullptr;  // the next turn takes the new model's values as known
}

void ModbusSources::applyTo(Model& model) {
    std::vector<std::shared_ptr<ModbusDevice>> finished;
    {
        MutexLock lock(fMutex);
        auto done = std::stable_partition(fRetired.begin(), fRetired.end(),
                                          [](const std::shared_ptr<ModbusDevice>& d) { return !d->finished(); });
        finished.assign(std::make_move_iterator(done), std::make_move_iterator(fRetired.end()));
        fRetired.erase(done, fRetired.end());
    }
    finished.clear();  // their threads have ended: joined at once, outside the lock
    const std::shared_ptr<const Devices> list = devices();
    for (const Bound& b : *list) {
        ModbusDevice::Taken taken = b.device->take();
        if (taken.lost) {
            // Where the operator looks, the value says which device is gone and why.
            const std::string why = "device " + b.device->definition().name + ": " + taken.lostReason;
            for (const Target& t : b.targets) model.markSourceLost(t.name, why);
        }
        for (const auto& r : taken.readings) {
            const Target& t = b.targets[r.first];
            const ModbusDevice::Reading& reading = r.second;
            if (!reading.ok) {
                model.setSourceStamp(t.name, Stamp{Quality::Bad, reading.timeMs, reading.reason});
                continue;
            }
            if (t.signal) {
                model.setExternalSignal(t.name, reading.value, reading.timeMs);
                continue;
            }
            fDeviceValue[t.name] = reading.value;
            if (t.write && changedSinceKnown(model, t.name)) {
                // An operator's or script's change in this turn has not gone out yet: this
                // reading was taken before it, so it must not undo it. The write goes out at
                // the turn's end and the next poll reads it back.
                continue;
            }
            model.setValueFromSource(t.name, reading.value, reading.timeMs);
            fKnown[t.name] = reading.value;
        }
        for (const ModbusDevice::WriteResult& w : taken.writes) {
            const Target& t = b.targets[w.point];
            if (!w.ok) {
                // The control shows what the device holds, and why it was not changed.
                auto held = fDeviceValue.find(t.name);
                const std::int64_t now = model.nowMs();
                if (held != fDeviceValue.end()) {
                    model.setValueFromSource(t.name, held->second, now);
                    fKnown[t.name] = held->second;
                }
                model.setSourceStamp(t.name, Stamp{Quality::Bad, now, "not written: " + w.reason});
            }
            if (fWritten) fWritten({t.name, b.device->definition().name, w.value, w.ok, w.reason});
        }
    }
}

bool ModbusSources::changedSinceKnown(const Model& model, const std::string& name) const {
    if (fModel != &model) return false;  // a model just installed has nothing waiting
    const auto known = fKnown.find(name);
    if (known == fKnown.end()) return false;
    const host::Workspace& w = model.workspace();
    const double now = w.hasParameter(name) ? w.parameter(name) : w.variable(name);
    return known->second != now;
}

void ModbusSources::onTurn(const TurnChanges& changes) {
    if (!changes.model) return;
    const Model& model = *changes.model;
    const bool fresh = fModel != &model;
    fModel = &model;
    const std::shared_ptr<const Devices> list = devices();
    for (const Bound& b : *list) {
        for (std::size_t i = 0; i < b.targets.size(); ++i) {
            const Target& t = b.targets[i];
            if (!t.write) continue;
            const host::Workspace& w = model.workspace();
            const double now = w.hasParameter(t.name) ? w.parameter(t.name) : w.variable(t.name);
            auto known = fKnown.find(t.name);
            if (fresh || known == fKnown.end()) {
                // A model just installed writes nothing: only changes go out.
                fKnown[t.name] = now;
                continue;
            }
            if (known->second == now) continue;
            known->second = now;
            b.device->requestWrite(i, now);
        }
    }
}

void ModbusSources::stop() {
    std::shared_ptr<const Devices> list;
    std::vector<std::shared_ptr<ModbusDevice>> retired;
    {
        MutexLock lock(fMutex);
        list = fDevices;
        fDevices = std::make_shared<Devices>();
        retired.swap(fRetired);
    }
    // All told first, so that they end side by side; the destructors join
    // them (each within its timeout) where the last reference goes.
    for (const Bound& b : *list) b.device->requestStop();
    for (const auto& d : retired) d->requestStop();
}

std::vector<std::string> ModbusSources::sourceStatus() const {
    std::vector<std::string> out;
    for (const Bound& b : *devices()) out.push_back(b.device->statusJson());
    return out;
}

}  // namespace vxdemo
