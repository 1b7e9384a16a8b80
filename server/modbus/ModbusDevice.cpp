/*
 * Runs one device on its own thread, which connects, sends queued writes, polls the planned blocks
 * and waits out the period. Other threads add writes to fWrites and collect results from fTaken,
 * both under fMutex. fConnected tells run() when the connection is no longer usable:
 * writePending() and poll() clear it, and run() alone then closes the context. A failed connection
 * attempt marks the device lost and lengthens the pause before the next.
 */
#include "ModbusDevice.hpp"

#include "JsonText.hpp"

#include <Poco/JSON/Object.h>
#include <modbus/modbus.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <chrono>
#include <cstdio>

namespace vxdemo {

namespace {

using Clock = std::chrono::steady_clock;
// The pauses double from the first to the last: 1, 2, 4, 8, 16, then 30 s, as 32 is capped.
constexpr std::chrono::seconds kFirstRetry{1};
constexpr std::chrono::seconds kLastRetry{30};

modbus_t* asContext(void* c) { return static_cast<modbus_t*>(c); }

std::string errorText(int error) {
    const char* text = modbus_strerror(error);
    return text ? text : "error " + std::to_string(error);
}

}  // namespace

// The members are initialised in the order the class declares them, so fReads can be planned from
// fPoints and fLayout taken from fDevice, not from the moved-from parameters.
ModbusDevice::ModbusDevice(DeviceDefinition device, std::vector<ModbusPoint> points, std::function<void()> wake,
                           WallClock clock)
    : fDevice(std::move(device)),
      fPoints(std::move(points)),
      fReads(planModbusReads(fPoints)),
      fLayout(ModbusLayout::of(fDevice)),
      fWake(std::move(wake)),
      fClock(std::move(clock)) {
    {
        MutexLock lock(fMutex);
        // One slot per point has to exist before the thread starts, since queueReading() indexes
        // by point without a check.
        fReadingSlot.assign(fPoints.size(), -1);
    }
    fThread = std::thread([this] { run(); });
}

// The wake callback may still run until the join returns, so whatever it uses must live that long.
ModbusDevice::~ModbusDevice() {
    requestStop();
    if (fThread.joinable()) fThread.join();
}

void ModbusDevice::requestStop() {
    {
        MutexLock lock(fMutex);
        fStopping = true;
    }
    fChanged.notify_all();
}

// An index past the points is dropped without a result. A replaced value keeps its place in the
// queue and gets no WriteResult of its own; only the newer value is reported.
void ModbusDevice::requestWrite(std::size_t point, double value) {
    if (point >= fPoints.size()) return;
    {
        MutexLock lock(fMutex);
        auto same = std::find_if(fWrites.begin(), fWrites.end(), [&](const auto& w) { return w.first == point; });
        if (same != fWrites.end()) {
            same->second = value;
        } else {
            fWrites.emplace_back(point, value);
        }
    }
    fChanged.notify_all();
}

ModbusDevice::Taken ModbusDevice::take() {
    MutexLock lock(fMutex);
    Taken out;
    std::swap(out, fTaken);
    // The slots index the vector that was just handed out, so they have to be reset together with
    // it.
    std::fill(fReadingSlot.begin(), fReadingSlot.end(), -1);
    // Re-arms wake(): whatever is queued from now on calls the callback again.
    fWakePosted = false;
    return out;
}

void ModbusDevice::wake() {
    {
        MutexLock lock(fMutex);
        if (fWakePosted) return;
        fWakePosted = true;
    }
    // Called without the lock, so the callback may itself call take().
    if (fWake) fWake();
}

// Keeps one reading per point: the first since take() appends and stores its index, later ones
// overwrite it there. It does not wake; poll() does that once for the whole round.
void ModbusDevice::queueReading(std::size_t point, Reading reading) {
    {
        MutexLock lock(fMutex);
        long& slot = fReadingSlot[point];
        if (slot < 0) {
            slot = static_cast<long>(fTaken.readings.size());
            fTaken.readings.emplace_back(point, std::move(reading));
        } else {
            fTaken.readings[static_cast<std::size_t>(slot)].second = std::move(reading);
        }
    }
}

void ModbusDevice::markLost(const std::string& why) {
    fConnected = false;
    {
        MutexLock lock(fMutex);
        fLastError = why;
        // A loss supersedes the readings before it.
        fTaken.readings.clear();
        // The slots must follow the cleared vector, or the next reading would be written past its
        // end. Write results stay queued, as a loss does not undo them.
        std::fill(fReadingSlot.begin(), fReadingSlot.end(), -1);
        fTaken.lost = true;
        fTaken.lostReason = why;
    }
    wake();
}

// Returns on stop, on a queued write or at the deadline. Any other wake-up goes round again with
// the same deadline, and a write already waiting makes it return at once.
void ModbusDevice::waitFor(std::chrono::milliseconds span) {
    const auto until = Clock::now() + span;
    UniqueLock lock(fMutex);
    while (!fStopping && fWrites.empty() && fChanged.wait_until(lock, until) != std::cv_status::timeout) {
    }
}

// libmodbus numbers the Modbus exceptions from just above MODBUS_ENOBASE up to EMBXGTAR. System
// errors such as a timeout lie below, its own errors such as bad data above; neither proves that
// request and answer are still in step.
bool ModbusDevice::isDeviceAnswer(int error) const { return error > MODBUS_ENOBASE && error <= EMBXGTAR; }

// Sets `context` only on success; after a failure it stays null and run() backs off.
bool ModbusDevice::connect(void*& context) {
    modbus_t* ctx = modbus_new_tcp_pi(fDevice.host.c_str(), std::to_string(fDevice.port).c_str());
    if (!ctx) {
        markLost(errorText(errno));
        return false;
    }
    modbus_set_slave(ctx, fDevice.unitId);
    // libmodbus takes seconds and microseconds apart: 1500 ms becomes 1 s and 500000 us, with a
    // byte timeout of 150000 us. For 50 ms a tenth would be 5000 us, so the 10000 us floor
    // applies.
    const auto timeoutUs = static_cast<std::uint32_t>(fDevice.timeoutMs) * 1000u;
    modbus_set_response_timeout(ctx, timeoutUs / 1000000u, timeoutUs % 1000000u);
    // Between the bytes of one answer: a tenth of it (at least 10 ms), so a
    // half answer fails soon and a trickling device stays bounded.
    const std::uint32_t byteUs = std::max<std::uint32_t>(10000u, timeoutUs / 10u);
    modbus_set_byte_timeout(ctx, byteUs / 1000000u, byteUs % 1000000u);
    ++fConnects;
    if (modbus_connect(ctx) == -1) {
        // Saved first, because modbus_free() may change errno.
        const int error = errno;
        modbus_free(ctx);
        ++fErrors;
        markLost("cannot connect: " + errorText(error));
        return false;
    }
    context = ctx;
    fConnected = true;
    return true;
}

// Sends the writes one by one in queue order, taking the lock only to fetch a write and to store
// its result, so requestWrite() does not wait for the network. A write leaves the queue before it
// is sent and is not repeated if it fails.
void ModbusDevice::writePending(void* context) {
    modbus_t* ctx = asContext(context);
    for (;;) {
        std::pair<std::size_t, double> w;
        {
            MutexLock lock(fMutex);
            // Once stopping, the remaining writes stay in the queue, unsent and without a result.
            if (fWrites.empty() || fStopping) return;
            w = fWrites.front();
            fWrites.pop_front();
        }
        const ModbusPoint& p = fPoints[w.first];
        WriteResult result{w.first, w.second, false, {}};
        // No registers means the value was refused: the reason is already in the result, nothing
        // is sent and the connection stays up.
        std::vector<std::uint16_t> regs =
            encodeModbusRegisters(unscaledModbusValue(w.second, p), p.type, fLayout, result.reason);
        if (!regs.empty()) {
            int rc;
            ++fRequests;
            if (p.table == "coil") {
                rc = modbus_write_bit(ctx, p.address, regs[0] ? 1 : 0);  // function 5
            } else if (regs.size() == 1) {
                rc = modbus_write_register(ctx, p.address, regs[0]);  // function 6
            } else {
                rc = modbus_write_registers(ctx, p.address, static_cast<int>(regs.size()), regs.data());  // 16
            }
            if (rc == -1) {
                const int error = errno;
                ++fErrors;
                result.reason = errorText(error);
                // Not the device's answer: the stream may be out of step.
                if (!isDeviceAnswer(error)) fConnected = false;
            } else {
                result.ok = true;
            }
        }
        (result.ok ? fWritesDone : fWritesFailed)++;
        {
            MutexLock lock(fMutex);
            fTaken.writes.push_back(std::move(result));
        }
        wake();
        // The stream can no longer be used. Writes still queued are failed by waitUntil() or go
        // out on the next connection.
        if (!fConnected) return;
    }
}

// Reads block by block and spreads each answer over the block's points. A device exception spoils
// only its own block; any other failure ends the round, and the points of later blocks get no new
// reading.
void ModbusDevice::poll(void* context) {
    modbus_t* ctx = asContext(context);
    // libmodbus fills r.count entries, one byte per bit for bits, so no planned read may exceed
    // these sizes.
    std::uint16_t registers[kMaxModbusRegistersPerRead];
    std::uint8_t bits[kMaxModbusBitsPerRead];
    const auto started = Clock::now();
    bool failedLink = false;
    std::string firstError;
    for (const ModbusRead& r : fReads) {
        int rc;
        ++fRequests;
        if (r.table == "coil") {
            rc = modbus_read_bits(ctx, r.address, r.count, bits);
        } else if (r.table == "discrete") {
            rc = modbus_read_input_bits(ctx, r.address, r.count, bits);
        } else if (r.table == "holding") {
            rc = modbus_read_registers(ctx, r.address, r.count, registers);
        } else {
            rc = modbus_read_input_registers(ctx, r.address, r.count, registers);
        }
        const std::int64_t now = fClock();
        if (rc != r.count) {
            // A wrong count sets no errno, so it is given the bad-data error, which
            // isDeviceAnswer() rejects: the connection is dropped.
            const int error = rc == -1 ? errno : EMBBADDATA;
            ++fErrors;
            const std::string reason = errorText(error);
            if (firstError.empty()) firstError = reason;
            for (std::size_t i : r.points) queueReading(i, Reading{false, 0, reason, now});
            // An exception is the device's answer; anything else may have left
            // the stream out of step: start over on a new connection.
            if (!isDeviceAnswer(error)) {
                failedLink = true;
                break;
            }
            continue;
        }
        for (std::size_t i : r.points) {
            const ModbusPoint& p = fPoints[i];
            // The point's place within the block: address 105 in a block starting at 100 is entry
            // 5.
            const int at = p.address - r.address;
            double raw;
            if (r.table == "coil" || r.table == "discrete") {
                raw = bits[at] ? 1 : 0;
            } else {
                raw = decodeModbusRegisters(registers + at, p.type, fLayout);
            }
            // Only the float types can get here, since any bit pattern is accepted as a float.
            if (!std::isfinite(raw)) {
                queueReading(i, Reading{false, 0, "not a finite number", now});
            } else {
                queueReading(i, Reading{true, scaledModbusValue(raw, p), {}, now});
            }
        }
    }
    {
        MutexLock lock(fMutex);
        fRoundTripMs = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
        // The first failure of this round, or empty after a clean one, which clears an older
        // error.
        fLastError = firstError;
    }
    wake();
    if (failedLink) fConnected = false;
}

// Empties the queue and reports the failures under one lock, so a write coming in meanwhile is
// either in this batch or still queued. With nothing waiting it does not wake.
void ModbusDevice::failPendingWrites(const std::string& why) {
    std::deque<std::pair<std::size_t, double>> writes;
    {
        MutexLock lock(fMutex);
        writes.swap(fWrites);
        for (const auto& w : writes) fTaken.writes.push_back({w.first, w.second, false, why});
    }
    fWritesFailed += writes.size();
    if (!writes.empty()) wake();
}

// Only this thread touches the context, so it needs no lock. Each pass connects if necessary,
// writes, polls and then waits out the period while still serving writes.
void ModbusDevice::run() {
    void* context = nullptr;
    auto backoff = std::chrono::duration_cast<std::chrono::milliseconds>(kFirstRetry);
    auto stopping = [this] {
        MutexLock lock(fMutex);
        return fStopping;
    };
    auto closeContext = [&] {
        modbus_close(asContext(context));
        modbus_free(asContext(context));
        context = nullptr;
    };
    // Until `until`: writes go out as they come while connected; without a
    // connection they fail at once (never spinning on them).
    auto waitUntil = [&](Clock::time_point until) {
        while (!stopping() && Clock::now() < until) {
            // The cast rounds down: with 0.4 ms left it gives 0, and the loop would spin until the
            // deadline. The extra millisecond prevents that.
            waitFor(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()) +
                    std::chrono::milliseconds(1));
            if (stopping()) return;
            if (context) {
                writePending(context);
                if (!fConnected) closeContext();
            } else {
                std::string why;
                {
                    MutexLock lock(fMutex);
                    // Copied so that the lock is released before failPendingWrites(), which takes
                    // the same mutex.
                    why = fLastError;
                }
                failPendingWrites("device not connected" + (why.empty() ? std::string() : " (" + why + ")"));
            }
        }
    };
    while (!stopping()) {
        if (!context) {
            if (!connect(context)) {
                waitUntil(Clock::now() + backoff);
                // Doubled after the wait, so the first failure pauses 1 s and the second 2 s; a
                // successful connection starts over at 1 s.
                backoff = std::min(backoff * 2, std::chrono::duration_cast<std::chrono::milliseconds>(kLastRetry));
                continue;
            }
            backoff = std::chrono::duration_cast<std::chrono::milliseconds>(kFirstRetry);
        }
        const auto started = Clock::now();
        // Writes go before the poll, so its readings already show their effect on the device. If
        // one breaks the connection, the poll is skipped.
        writePending(context);
        if (fConnected) poll(context);
        // Dropped or out of step: connect again after this poll period, so
        // that a device answering garbage at once cannot spin the thread.
        if (!fConnected) closeContext();
        // Counted from the start of the pass: with pollMs 1000 and 300 ms spent on requests, 700
        // ms remain. A pass longer than the period goes straight on to the next.
        waitUntil(started + std::chrono::milliseconds(fDevice.pollMs));
    }
    if (context) closeContext();
    fConnected = false;
    // Set last, when the context is closed and no request can follow, because finished() reports
    // exactly this.
    fFinished = true;
}

// The counters are atomics read one by one without the lock, so they may come from slightly
// different moments; the error text and round trip share the lock and fit together.
std::string ModbusDevice::statusJson() const {
    Poco::JSON::Object::Ptr o = new Poco::JSON::Object(Poco::JSON_PRESERVE_KEY_ORDER);
    o->set("name", fDevice.name);
    o->set("protocol", fDevice.protocol);
    o->set("address", fDevice.host + ":" + std::to_string(fDevice.port));
    o->set("connected", fConnected.load());
    {
        MutexLock lock(fMutex);
        o->set("lastError", fLastError);
        o->set("roundTripMs", jsonNumber(fRoundTripMs));
    }
    o->set("requests", static_cast<Poco::UInt64>(fRequests.load()));
    o->set("errors", static_cast<Poco::UInt64>(fErrors.load()));
    o->set("connects", static_cast<Poco::UInt64>(fConnects.load()));
    o->set("writes", static_cast<Poco::UInt64>(fWritesDone.load()));
    o->set("writesFailed", static_cast<Poco::UInt64>(fWritesFailed.load()));
    return toJson(o);
}

}  // namespace vxdemo
