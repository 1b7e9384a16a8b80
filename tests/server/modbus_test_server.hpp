// A real Modbus TCP server for the tests: Debian's python3-pymodbus, run from
// tests/server/modbus/modbus_test_server.py on a free loopback port, with a
// datastore the test fills through the script's standard input.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace vxdemo_test {

class ModbusTestServer {
public:
    /// Empty when the server can run here, else what is missing (the test
    /// fails with it: scripts/setup.sh installs the packages).
    static std::string missing();

    /// Starts on `port` (0: any free one); port() is -1 when it did not start.
    explicit ModbusTestServer(int port = 0);
    ~ModbusTestServer();
    ModbusTestServer(const ModbusTestServer&) = delete;
    ModbusTestServer& operator=(const ModbusTestServer&) = delete;

    int port() const { return fPort; }
    /// The server process (a benchmark stops and resumes it).
    pid_t pid() const { return fPid; }
    /// table: 'c' coils, 'd' discrete inputs, 'i' input registers, 'h' holding.
    void set(char table, int address, const std::vector<int>& values);
    std::vector<int> get(char table, int address, int count);
    /// Writes to this holding register are refused (illegal data address).
    void lock(int address);
    /// Ends the server (its connections drop).
    void stop();

private:
    std::string command(const std::string& line);
    std::string readLine();

    pid_t fPid = -1;
    int fIn = -1, fOut = -1;
    int fPort = -1;
    std::string fBuffer;
};

}  // namespace vxdemo_test
