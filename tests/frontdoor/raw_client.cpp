#include "raw_client.hpp"

#include <arpa/inet.h>
#include <openssl/ssl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

namespace vxdemo::test {

RawClient::RawClient(int port, const std::string& source) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, source.c_str(), &local.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        ::close(fd);
        return;
    }
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        ::close(fd);
        return;
    }
    fFd = fd;
}

RawClient::~RawClient() {
    if (fTls) SSL_free(fTls);
    if (fFd >= 0) ::close(fFd);
}

bool RawClient::startTls(ssl_ctx_st* context) {
    fTls = SSL_new(context);
    SSL_set_fd(fTls, fFd);
    SSL_set_tlsext_host_name(fTls, "localhost");
    return SSL_connect(fTls) == 1;
}

bool RawClient::send(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = fTls ? SSL_write(fTls, bytes.data() + sent, static_cast<int>(bytes.size() - sent))
                               : ::send(fFd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

bool RawClient::fill(std::chrono::steady_clock::time_point until) {
    if (fEof || fFd < 0) return false;
    for (;;) {
        // Past `until`, what has already arrived is still taken.
        const auto left = std::max(std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                       until - std::chrono::steady_clock::now()));
        if (!fTls || SSL_pending(fTls) == 0) {
            pollfd p{fFd, POLLIN, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) return false;
        }
        char chunk[16384];
        const ssize_t n = fTls ? SSL_read(fTls, chunk, sizeof chunk) : ::recv(fFd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            fEof = true;
            return false;
        }
        fBuffer.append(chunk, static_cast<std::size_t>(n));
        return true;
    }
}

std::optional<RawAnswer> RawClient::readAnswer(std::chrono::milliseconds wait, bool headRequest) {
    const auto until = std::chrono::steady_clock::now() + wait;
    std::size_t end;
    while ((end = fBuffer.find("\r\n\r\n")) == std::string::npos) {
        if (!fill(until)) return std::nullopt;
    }
    RawAnswer answer;
    const std::string head = fBuffer.substr(0, end + 2);
    fBuffer.erase(0, end + 4);
    std::size_t lineEnd = head.find("\r\n");
    answer.statusLine = head.substr(0, lineEnd);
    if (answer.statusLine.size() >= 12) answer.status = std::atoi(answer.statusLine.c_str() + 9);
    std::size_t start = lineEnd + 2;
    while (start < head.size()) {
        lineEnd = head.find("\r\n", start);
        const std::string line = head.substr(start, lineEnd - start);
        start = lineEnd + 2;
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value[0] == ' ') value.erase(0, 1);
        answer.headers[name] = value;
    }
    std::size_t length = 0;
    if (answer.has("content-length") && !headRequest) length = std::stoul(answer.headers["content-length"]);
    while (fBuffer.size() < length) {
        if (!fill(until)) return std::nullopt;
    }
    answer.body = fBuffer.substr(0, length);
    fBuffer.erase(0, length);
    return answer;
}

bool RawClient::closedWithin(std::chrono::milliseconds wait) {
    const auto until = std::chrono::steady_clock::now() + wait;
    while (!fEof) {
        if (!fill(until) && !fEof) return false;
    }
    return true;
}

std::string RawClient::readBytes(std::size_t size, std::chrono::milliseconds wait) {
    const auto until = std::chrono::steady_clock::now() + wait;
    while (fBuffer.size() < size && fill(until)) {
    }
    std::string out = fBuffer.substr(0, std::min(size, fBuffer.size()));
    fBuffer.erase(0, out.size());
    return out;
}

}  // namespace vxdemo::test
