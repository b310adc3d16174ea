/*
 * Provides thin POSIX helpers for Unix stream sockets: connecting or listening on a path, sending
 * a whole buffer, and receiving a whole buffer with a timeout and a stop token. Failures come back
 * as -1, false or a RecvStatus. ConnectUnix and ListenUnix keep errno from the call that failed.
 */
#include "platform/usb/socket_io.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace tq482::platform::usb::sim {
namespace {

bool FillAddress(const std::string& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // The path needs room for its terminating NUL; an empty path is also reported as ENAMETOOLONG.
    if (path.empty() || path.size() >= sizeof addr.sun_path) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

}  // namespace

int ConnectUnix(const std::string& path) {
    sockaddr_un addr;
    if (!FillAddress(path, addr)) return -1;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // errno is saved across close so callers such as SendControl can report the connect
        // failure.
        int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

int ListenUnix(const std::string& path) {
    sockaddr_un addr;
    if (!FillAddress(path, addr)) return -1;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    ::unlink(path.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
        int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

bool SendAll(int fd, const void* data, size_t len) {
    auto* p = static_cast<const char*>(data);
    while (len > 0) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE signal.
        ssize_t n = ::send(fd, p, len, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        // A zero-byte send counts as failure instead of looping on it.
        if (n <= 0) return false;
        p += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

RecvStatus RecvAll(int fd, void* data, size_t len, int timeoutMs, std::stop_token stop) {
    using namespace std::chrono;
    // Polls in 20 ms steps so a stop request is noticed within about that time.
    constexpr int kStepMs = 20;
    auto* p = static_cast<char*>(data);
    // A negative timeout means no deadline: the check below is skipped, and the loop waits for
    // data, close, error or stop.
    const auto deadline = steady_clock::now() + milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    while (len > 0) {
        if (stop.stop_requested()) return RecvStatus::Cancelled;
        int wait = kStepMs;
        if (timeoutMs >= 0) {
            auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
            if (left <= 0) return RecvStatus::Timeout;
            if (left < wait) wait = static_cast<int>(left);
        }
        pollfd pfd{fd, POLLIN, 0};
        int r = ::poll(&pfd, 1, wait);
        if (r < 0 && errno != EINTR) return RecvStatus::Error;
        // A poll timeout or EINTR just loops back to the stop and deadline checks.
        if (r <= 0) continue;
        ssize_t n = ::recv(fd, p, len, 0);
        // End of stream before len bytes arrived; the bytes already read stay in data.
        if (n == 0) return RecvStatus::Closed;
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return RecvStatus::Error;
        }
        p += n;
        len -= static_cast<size_t>(n);
    }
    return RecvStatus::Ok;
}

bool PeerConnected(int fd) {
    pollfd pfd{fd, POLLRDHUP, 0};
    // A failed poll or no pending event is taken as still connected.
    if (::poll(&pfd, 1, 0) <= 0) return true;
    // POLLRDHUP is Linux-specific and reports that the peer has shut down its writing side.
    return (pfd.revents & (POLLRDHUP | POLLHUP | POLLERR)) == 0;
}

}  // namespace tq482::platform::usb::sim
