/*
 * Implements the message windows on Unix datagram sockets. Create takes an flock on the class's
 * lock file, removes any leftover socket file and binds a nonblocking socket with credential
 * passing switched on. FindWindow and PostMessage connect a fresh socket to that path on each
 * call. Pump waits in poll for a datagram or the earliest timer, hands up to a fixed number of
 * checked datagrams from Receive to the handler, then delivers the due timer ticks. Run repeats
 * Pump until the quit flag is set. Due times are compared as differences on the wrapping platform
 * tick count.
 */
#include "platform/window/window.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>

#include "platform/clock/clock.h"
#include "platform/locations/locations.h"

namespace tq482::platform {
namespace {

constexpr uint32_t kWireMagic = 0x4D575154;  // "TQWM"
// Caps how many datagrams one pass takes, so a steady flood of posts cannot keep due timer ticks
// from being delivered.
constexpr int kMaxMessagesPerPass = 64;

// What travels in one datagram (same machine, host byte order).
struct Wire {
    uint32_t magic;
    uint32_t message;
    uint64_t wParam;
    int64_t lParam;
};
static_assert(sizeof(Wire) == 24);

std::filesystem::path SocketFile(std::string_view className) {
    const auto dir = Locate(Location::RunDir);
    if (dir.empty()) return {};
    return dir / (std::string(className) + ".wnd");
}

// A socket address for a path. A path too long for sun_path is reached
// through an open descriptor of its folder ("/proc/self/fd/N/name"), which
// bind and connect resolve like the path itself.
class SocketAddress {
public:
    bool Set(const std::filesystem::path& path) {
        std::memset(&addr_, 0, sizeof addr_);
        addr_.sun_family = AF_UNIX;
        std::string text = path.string();
        // sun_path must also hold the terminating NUL, hence >=. A path of 150 characters is
        // instead reached as "/proc/self/fd/7/<name>.wnd" through the opened folder.
        if (text.size() >= sizeof addr_.sun_path) {
            dirFd_ = ::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (dirFd_ < 0) return false;
            text = "/proc/self/fd/" + std::to_string(dirFd_) + "/" + path.filename().string();
            if (text.size() >= sizeof addr_.sun_path) {
                errno = ENAMETOOLONG;
                return false;
            }
        }
        std::memcpy(addr_.sun_path, text.c_str(), text.size() + 1);
        return true;
    }
    // The folder descriptor must stay open until bind or connect has run, so it lives as long as
    // this object.
    ~SocketAddress() {
        if (dirFd_ >= 0) ::close(dirFd_);
    }
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&addr_); }
    socklen_t size() const { return sizeof addr_; }

private:
    sockaddr_un addr_{};
    int dirFd_ = -1;
};

// A datagram socket connected to the class's window; -1 when there is none.
int ConnectWindow(std::string_view className) {
    // The allowed characters exclude '/', so the socket path always stays directly inside the run
    // folder.
    if (!ValidWindowClass(className)) return -1;
    SocketAddress addr;
    if (!addr.Set(SocketFile(className))) return -1;
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // A socket file nobody is bound to (a killed instance's) is refused here.
    if (::connect(fd, addr.get(), addr.size()) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

bool ValidWindowClass(std::string_view className) {
    // Rejecting "." and ".." keeps a name from ever meaning the run folder itself or its parent.
    if (className.empty() || className.size() > 64 || className == "." || className == "..") return false;
    return std::all_of(className.begin(), className.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '-' || c == '.';
    });
}

bool FindWindow(std::string_view className) {
    int fd = ConnectWindow(className);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

bool PostMessage(std::string_view className, uint32_t message, uint64_t wParam, int64_t lParam) {
    int fd = ConnectWindow(className);
    if (fd < 0) return false;
    const Wire wire{kWireMagic, message, wParam, lParam};
    ssize_t n;
    do {
        // MSG_DONTWAIT makes a full receive queue fail at once instead of blocking the sender.
        // MSG_NOSIGNAL keeps a vanished receiver from raising SIGPIPE.
        n = ::send(fd, &wire, sizeof wire, MSG_DONTWAIT | MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    return n == static_cast<ssize_t>(sizeof wire);
}

std::unique_ptr<MessageWindow> MessageWindow::Create(std::string_view className, WindowCreate* status) {
    WindowCreate ignored;
    WindowCreate& result = status ? *status : ignored;
    result = WindowCreate::Failed;
    if (!ValidWindowClass(className)) {
        errno = EINVAL;
        return nullptr;
    }
    const auto socketFile = SocketFile(className);
    if (socketFile.empty()) return nullptr;

    std::unique_ptr<MessageWindow> w(new MessageWindow);
    w->className_ = className;
    w->socketPath_ = socketFile.string();
    const std::string lockPath = w->socketPath_ + ".lock";
    w->lockFd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (w->lockFd_ < 0) return nullptr;
    // The lock is held through lockFd_ for the window's whole life. Only a lock that is already
    // held gives AlreadyExists; any other failure leaves Failed.
    if (::flock(w->lockFd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) result = WindowCreate::AlreadyExists;
        ::close(w->lockFd_);
        w->lockFd_ = -1;
        return nullptr;
    }
    // The lock is ours: any socket file left is a dead instance's.
    ::unlink(w->socketPath_.c_str());
    SocketAddress addr;
    if (!addr.Set(socketFile)) return nullptr;
    w->fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (w->fd_ < 0) return nullptr;
    const int on = 1;
    // With SO_PASSCRED on, each received datagram carries the sender's credentials, which Receive
    // then checks.
    if (::setsockopt(w->fd_, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) return nullptr;
    // bind creates the socket file with the umask applied, so 0177 leaves it at mode 0600. The
    // umask is process-wide, which is why it is restored straight after bind.
    const mode_t old = ::umask(0177);
    const int bound = ::bind(w->fd_, addr.get(), addr.size());
    ::umask(old);
    if (bound != 0) return nullptr;
    result = WindowCreate::Created;
    return w;
}

MessageWindow::~MessageWindow() {
    if (fd_ >= 0) {
        ::close(fd_);
        ::unlink(socketPath_.c_str());
    }
    if (lockFd_ >= 0) ::close(lockFd_);
}

bool MessageWindow::SetTimer(uint32_t id, uint32_t periodMs) {
    if (periodMs == 0) return false;
    // The due time is relative to the current tick. Setting an existing id therefore restarts its
    // period, and each id has only one entry.
    const uint32_t due = TickCount() + periodMs;
    for (auto& t : timers_)
        if (t.id == id) {
            t = {id, periodMs, due};
            return true;
        }
    timers_.push_back({id, periodMs, due});
    return true;
}

bool MessageWindow::KillTimer(uint32_t id) {
    auto it = std::find_if(timers_.begin(), timers_.end(), [id](const Timer& t) { return t.id == id; });
    if (it == timers_.end()) return false;
    timers_.erase(it);
    return true;
}

void MessageWindow::PostQuit(int exitCode) {
    quit_ = true;
    exitCode_ = exitCode;
}

int MessageWindow::NextTimerWait() const {
    if (timers_.empty()) return -1;
    const uint32_t now = TickCount();
    int wait = INT_MAX;
    for (const auto& t : timers_) {
        // Differences on the wrapping tick count.
        const int32_t left = static_cast<int32_t>(t.due - now);
        wait = std::min(wait, std::max(0, static_cast<int>(left)));
    }
    return wait;
}

bool MessageWindow::Receive(WindowMessage* out) {
    for (;;) {
        Wire wire;
        iovec iov{&wire, sizeof wire};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        // Nonblocking: Receive only drains what is already queued. The waiting is done by poll in
        // Pump.
        const ssize_t n = ::recvmsg(fd_, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;  // nothing queued (or the socket failed)
        }
        const ucred* cred = nullptr;
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS &&
                c->cmsg_len == CMSG_LEN(sizeof(ucred)))
                cred = reinterpret_cast<const ucred*>(CMSG_DATA(c));
        const bool trusted = cred && (cred->uid == ::geteuid() || cred->uid == 0);
        // A datagram that was larger than Wire arrives cut to 24 bytes with MSG_TRUNC set. The
        // flag check is what rejects it.
        const bool wellFormed = n == static_cast<ssize_t>(sizeof wire) && !(msg.msg_flags & MSG_TRUNC) &&
                                wire.magic == kWireMagic;
        // Rejected datagrams are skipped and the loop reads the next one, so a bad sender cannot
        // stop good messages behind it.
        if (!trusted || !wellFormed) continue;  // dropped
        *out = {wire.message, wire.wParam, wire.lParam};
        return true;
    }
}

bool MessageWindow::Pump(const Handler& handler, int waitMs) {
    if (quit_) return false;
    if (waitMs != 0) {
        int timeout = NextTimerWait();
        // The wait is the smaller of waitMs and the next timer. With waitMs 100 and a timer due in
        // 30 ms, poll waits 30. With no timers and waitMs < 0, it stays -1, meaning no limit.
        if (waitMs > 0 && (timeout < 0 || waitMs < timeout)) timeout = waitMs;
        pollfd p{fd_, POLLIN, 0};
        // An interrupted poll still goes on to read and to fire timers. Any other poll failure
        // ends this pass without handling anything.
        if (timeout != 0 && ::poll(&p, 1, timeout) < 0 && errno != EINTR) return !quit_;
    }
    WindowMessage m;
    for (int i = 0; i < kMaxMessagesPerPass && !quit_ && Receive(&m); ++i) {
        if (m.message == kWmQuit) {
            PostQuit(static_cast<int>(m.wParam));
            break;
        }
        handler(m);
    }
    if (quit_) return false;
    // Ticks that are due; the handler may set or kill timers meanwhile.
    const uint32_t now = TickCount();
    // Ids are collected first and looked up again before each tick, because the handler may add
    // timers (which can move the vector) or kill a timer that is still waiting to fire.
    std::vector<uint32_t> due;
    for (auto& t : timers_)
        if (static_cast<int32_t>(now - t.due) >= 0) {
            due.push_back(t.id);
            // Rescheduling from now rather than from the old due time is why a late pass fires
            // only one tick.
            t.due = now + t.period;
        }
    for (uint32_t id : due) {
        if (quit_) break;
        if (std::any_of(timers_.begin(), timers_.end(), [id](const Timer& t) { return t.id == id; }))
            handler({kWmTimer, id, 0});
    }
    return !quit_;
}

int MessageWindow::Run(const Handler& handler) {
    // Each pass blocks until a datagram arrives or the earliest timer is due.
    while (Pump(handler, -1)) {
    }
    return exitCode_;
}

}  // namespace tq482::platform
