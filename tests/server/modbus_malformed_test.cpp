// What a misbehaving device can do to a poll: each malformed or missing answer
// turns the polled value bad with the library's words, and the device's next
// good answer (on the same or a new connection) makes it good again. The
// device here is a loopback socket answering the first request as the case
// says and every later one correctly.
#include "ModbusDevice.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using vxdemo::ModbusDevice;
using Clock = std::chrono::steady_clock;

/// The answer to one read of holding registers, from its request (MBAP
/// header and PDU); empty: say nothing; "close": drop the connection.
using Answer = std::function<std::string(const std::string& request)>;

std::string header(const std::string& request, std::size_t pduLength) {
    std::string h = request.substr(0, 4);  // transaction and protocol id as asked
    h += static_cast<char>((pduLength + 1) >> 8);
    h += static_cast<char>((pduLength + 1) & 0xFF);
    h += request[6];  // unit
    return h;
}

/// A correct answer: every register holds 1234.
std::string good(const std::string& request) {
    const int count = (static_cast<unsigned char>(request[10]) << 8) | static_cast<unsigned char>(request[11]);
    std::string pdu;
    pdu += request[7];
    pdu += static_cast<char>(2 * count);
    for (int i = 0; i < count; ++i) pdu += std::string("\x04\xD2", 2);
    return header(request, pdu.size()) + pdu;
}

class FakeDevice {
public:
    explicit FakeDevice(Answer first) : fFirst(std::move(first)) {
        fListen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fListen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fListen, 4);
        socklen_t len = sizeof a;
        ::getsockname(fListen, reinterpret_cast<sockaddr*>(&a), &len);
        fPort = ntohs(a.sin_port);
        fThread = std::thread([this] { run(); });
    }
    ~FakeDevice() {
        fStop = true;
        fThread.join();
        ::close(fListen);
    }
    int port() const { return fPort; }

private:
    static bool readable(int fd) {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 20) > 0;
    }
    void run() {
        while (!fStop) {
            if (!readable(fListen)) continue;
            const int c = ::accept(fListen, nullptr, nullptr);
            if (c < 0) continue;
            serve(c);
            ::close(c);
        }
    }
    void serve(int c) {
        std::string buffer;
        while (!fStop) {
            if (!readable(c)) continue;
            char chunk[512];
            const ssize_t n = ::recv(c, chunk, sizeof chunk, 0);
            if (n <= 0) return;
            buffer.append(chunk, static_cast<std::size_t>(n));
            while (buffer.size() >= 12) {  // a read request: 7 bytes of header, 5 of PDU
                const std::string request = buffer.substr(0, 12);
                buffer.erase(0, 12);
                std::string answer = fAnswered++ == 0 ? fFirst(request) : good(request);
                if (answer == "close") return;
                if (!answer.empty()) ::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
            }
        }
    }

    Answer fFirst;
    int fListen = -1;
    int fPort = 0;
    std::atomic<bool> fStop{false};
    int fAnswered = 0;  // device thread only
    std::thread fThread;
};

struct Case {
    const char* label;
    Answer first;
    std::string reason;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

class ModbusMalformedAnswers : public ::testing::TestWithParam<Case> {};

TEST_P(ModbusMalformedAnswers, TurnTheValueBadAndTheNextGoodAnswerMakesItGood) {
    FakeDevice fake(GetParam().first);
    vxdemo::DeviceDefinition d;
    d.name = "fake";
    d.host = "127.0.0.1";
    d.port = fake.port();
    // Long enough for the bad reading to be taken before the next poll replaces it.
    d.pollMs = 400;
    d.timeoutMs = 300;
    vxdemo::ModbusPoint p;
    p.device = "fake";
    p.table = "holding";
    p.address = 0;
    p.type = "int32";  // two registers: a short answer is not a whole value
    ModbusDevice device(d, {p}, nullptr);
    std::vector<ModbusDevice::Reading> seen;
    const auto end = Clock::now() + std::chrono::seconds(8);
    while (Clock::now() < end && (seen.empty() || !seen.back().ok)) {
        for (auto& r : device.take().readings) seen.push_back(r.second);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GE(seen.size(), 2u) << device.statusJson();
    EXPECT_FALSE(seen.front().ok);
    EXPECT_EQ(seen.front().reason, GetParam().reason);
    EXPECT_TRUE(seen.back().ok) << device.statusJson();
    EXPECT_EQ(seen.back().value, 1234 * 65536 + 1234);
}

std::string withPdu(const std::string& request, const std::string& pdu) { return header(request, pdu.size()) + pdu; }

INSTANTIATE_TEST_SUITE_P(
    ModbusDevice, ModbusMalformedAnswers,
    ::testing::Values(
        Case{"another transaction id",
             [](const std::string& r) {
                 std::string a = good(r);
                 a[1] = static_cast<char>(a[1] ^ 0x55);
                 return a;
             },
             "Invalid data"},
        Case{"another function code", [](const std::string& r) { return withPdu(r, std::string("\x04\x04\x00\x01\x00\x02", 6)); },
             "Invalid data"},
        Case{"fewer registers than asked", [](const std::string& r) { return withPdu(r, std::string("\x03\x02\x04\xD2", 4)); },
             "Invalid data"},
        Case{"more registers than asked",
             [](const std::string& r) { return withPdu(r, std::string("\x03\x06\x00\x01\x00\x02\x00\x03", 8)); },
             "Invalid data"},
        Case{"an exception code the protocol lacks", [](const std::string& r) { return withPdu(r, std::string("\x83\x7F", 2)); },
             "Invalid exception code"},
        Case{"an exception", [](const std::string& r) { return withPdu(r, std::string("\x83\x04", 2)); },
             "Slave device or server failure"},
        Case{"half an answer",
             [](const std::string& r) { return good(r).substr(0, 8); },  // cut inside the PDU
             "Connection timed out"},
        Case{"the connection closed", [](const std::string&) { return std::string("close"); },
             "Connection reset by peer"},
        Case{"no answer", [](const std::string&) { return std::string(); }, "Connection timed out"}));

}  // namespace
