// One Modbus TCP device: its connection, its polling and its writes, on a
// thread of its own (libmodbus blocks; never on the block thread).
//
// Threading: the constructor starts the device thread, the destructor stops
// and joins it. requestWrite(), take() and statusJson() may be called from
// any thread; one mutex guards what they share with the device thread and is
// never held across a request on the network.
//
// What a misbehaving device can make the server do: an answer's first byte
// comes within timeoutMs (libmodbus's response timeout, also used for
// connecting) and each further byte within a tenth of it, so one request of
// at most 260 bytes ends within about 27 x timeoutMs even when trickled;
// an answer of the wrong length or function is a failed poll (libmodbus
// checks it); at most one poll per pollMs and one connection attempt per
// back-off step (1, 2, 4 ... 30 s), a failed one included; at most one reading per point is
// kept until the block thread takes them, so a device can neither grow the
// queue nor hold up another device, the block thread or a browser.
#pragma once

#include "ModbusCodec.hpp"
#include "ModbusDefinition.hpp"
#include "ModbusPlan.hpp"
#include "ThreadAnnotations.hpp"
#include "ValueQuality.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace vxdemo {

class ModbusDevice {
public:
    /// What one point's last poll gave: a value (good) or a failure (bad,
    /// with the exception's or the socket's words).
    struct Reading {
        bool ok = false;
        double value = 0;  ///< scaled
        std::string reason;
        std::int64_t timeMs = 0;
    };
    /// The end of one write.
    struct WriteResult {
        std::size_t point = 0;
        double value = 0;  ///< what was asked for (scaled)
        bool ok = false;
        std::string reason;
    };
    /// Everything since the last take().
    struct Taken {
        std::vector<std::pair<std::size_t, Reading>> readings;  ///< point index, newest reading
        bool lost = false;  ///< unreachable: every point turns stale (readings after it stand)
        std::string lostReason;  ///< why, the newest loss ("cannot connect: Connection refused")
        std::vector<WriteResult> writes;
    };

    /// `wake` is called (device thread) after something new was queued, at
    /// most once until the next take().
    ModbusDevice(DeviceDefinition device, std::vector<ModbusPoint> points, std::function<void()> wake,
                 WallClock clock = wallClockMs);
    ~ModbusDevice();
    ModbusDevice(const ModbusDevice&) = delete;
    ModbusDevice& operator=(const ModbusDevice&) = delete;

    /// Asks the device thread to end without waiting for it (a request in
    /// flight ends within timeoutMs); finished() turns true once it has.
    void requestStop() EXCLUDES(fMutex);
    bool finished() const { return fFinished.load(); }

    const DeviceDefinition& definition() const { return fDevice; }
    const std::vector<ModbusPoint>& points() const { return fPoints; }

    /// Queues writing `value` (scaled) to point `point`; done before the next
    /// poll. A newer write to the same point replaces one not yet sent.
    void requestWrite(std::size_t point, double value) EXCLUDES(fMutex);
    Taken take() EXCLUDES(fMutex);
    /// {"name","protocol","connected","lastError","requests","errors","roundTripMs",...}
    std::string statusJson() const EXCLUDES(fMutex);

private:
    void run();
    bool connect(void*& context);
    void poll(void* context);
    void writePending(void* context);
    void failPendingWrites(const std::string& why) EXCLUDES(fMutex);
    bool isDeviceAnswer(int error) const;
    void queueReading(std::size_t point, Reading reading) EXCLUDES(fMutex);
    void markLost(const std::string& why) EXCLUDES(fMutex);
    void waitFor(std::chrono::milliseconds span) EXCLUDES(fMutex);
    void wake() EXCLUDES(fMutex);

    const DeviceDefinition fDevice;
    const std::vector<ModbusPoint> fPoints;
    const std::vector<ModbusRead> fReads;
    const ModbusLayout fLayout;
    std::function<void()> fWake;
    const WallClock fClock;

    mutable Mutex fMutex;
    std::condition_variable_any fChanged;  // stop, or a write to send
    bool fStopping GUARDED_BY(fMutex) = false;
    Taken fTaken GUARDED_BY(fMutex);
    std::vector<long> fReadingSlot GUARDED_BY(fMutex);  // point -> index in fTaken.readings, -1: none
    std::deque<std::pair<std::size_t, double>> fWrites GUARDED_BY(fMutex);
    bool fWakePosted GUARDED_BY(fMutex) = false;
    std::string fLastError GUARDED_BY(fMutex);
    double fRoundTripMs GUARDED_BY(fMutex) = 0;

    std::atomic<bool> fConnected{false};
    std::atomic<bool> fFinished{false};
    std::atomic<unsigned long long> fRequests{0}, fErrors{0}, fConnects{0}, fWritesDone{0}, fWritesFailed{0};

    std::thread fThread;  // last: started once everything above holds
};

}  // namespace vxdemo
