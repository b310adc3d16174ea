#include "sim/scanner/sim_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/usb/sim_protocol.h"
#include "platform/usb/socket_io.h"

namespace tq482::sim {
namespace wire = platform::usb::sim;

SimServer::SimServer(SimScanner& scanner, std::string socketPath) : scanner_(scanner), path_(std::move(socketPath)) {
    listenFd_ = wire::ListenUnix(path_);
    if (listenFd_ < 0) {
        error_ = path_ + ": " + std::strerror(errno);
        return;
    }
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

SimServer::~SimServer() {
    stop_ = true;
    if (acceptor_.joinable()) acceptor_.join();
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        ::unlink(path_.c_str());
    }
    std::lock_guard lock(mutex_);
    for (auto& c : connections_) c.thread.join();
}

void SimServer::SetControlHandler(ControlHandler handler) {
    std::lock_guard lock(mutex_);
    control_ = std::move(handler);
}

void SimServer::AcceptLoop() {
    while (!stop_) {
        pollfd pfd{listenFd_, POLLIN, 0};
        if (::poll(&pfd, 1, 50) <= 0) continue;
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard lock(mutex_);
        // Join the connections that have ended so a long-running server does not pile them up.
        for (auto it = connections_.begin(); it != connections_.end();) {
            if (it->done) {
                it->thread.join();
                it = connections_.erase(it);
            } else {
                ++it;
            }
        }
        Connection& c = connections_.emplace_back();
        c.thread = std::thread([this, fd, &c] {
            Serve(fd);
            c.done = true;
        });
    }
}

namespace {

bool Reply(int fd, IoStatus status, size_t count, const void* payload, size_t len) {
    wire::ReplyHeader r{};
    r.status = static_cast<uint8_t>(status == IoStatus::Ok          ? wire::WireStatus::Ok
                                    : status == IoStatus::Timeout   ? wire::WireStatus::Timeout
                                    : status == IoStatus::NoDevice  ? wire::WireStatus::NoDevice
                                                                    : wire::WireStatus::Failed);
    r.count = static_cast<uint32_t>(count);
    r.length = static_cast<uint32_t>(len);
    return wire::SendAll(fd, &r, sizeof r) && (len == 0 || wire::SendAll(fd, payload, len));
}

}  // namespace

// One connection = one opened device.
void SimServer::Serve(int fd) {
    int index = -1;
    std::vector<uint8_t> buffer;
    auto alive = [&] { return !stop_ && wire::PeerConnected(fd); };
    while (!stop_) {
        wire::RequestHeader h{};
        auto got = wire::RecvAll(fd, &h, sizeof h, 100);
        if (got == wire::RecvStatus::Timeout) continue;
        if (got != wire::RecvStatus::Ok || h.length > wire::kMaxPayload) break;
        bool sent = false;
        switch (static_cast<wire::Op>(h.op)) {
            case wire::Op::Open: {
                // The scanner simulator has no printer interface.
                auto d = h.b == static_cast<uint32_t>(platform::usb::InterfaceKind::Printer)
                             ? std::nullopt
                             : scanner_.Open(static_cast<int>(h.a));
                if (d) index = static_cast<int>(h.a);
                sent = d ? Reply(fd, IoStatus::Ok, 0, &*d, sizeof *d) : Reply(fd, IoStatus::NoDevice, 0, nullptr, 0);
                break;
            }
            case wire::Op::Write: {
                buffer.resize(h.length);
                if (h.length && wire::RecvAll(fd, buffer.data(), h.length, 5000) != wire::RecvStatus::Ok) break;
                IoResult r = index < 0 ? IoResult{IoStatus::Failed, 0} : scanner_.BulkOut(index, buffer);
                sent = Reply(fd, r.status, r.count, nullptr, 0);
                break;
            }
            case wire::Op::Read: {
                IoResult r = index < 0 ? IoResult{IoStatus::Failed, 0}
                                       : scanner_.BulkIn(index, h.b, h.a, buffer, alive);
                sent = Reply(fd, r.status, r.count, buffer.data(), r.ok() ? buffer.size() : 0);
                break;
            }
            case wire::Op::ControlTransfer:  // the scanner interface has no control requests
                buffer.resize(h.length);
                if (h.length && wire::RecvAll(fd, buffer.data(), h.length, 5000) != wire::RecvStatus::Ok) break;
                sent = Reply(fd, IoStatus::Failed, 0, nullptr, 0);
                break;
            case wire::Op::Control: {
                std::string line(h.length, '\0');
                if (h.length > wire::kMaxControlText ||
                    (h.length && wire::RecvAll(fd, line.data(), h.length, 5000) != wire::RecvStatus::Ok))
                    break;
                ControlHandler handler;
                {
                    std::lock_guard lock(mutex_);
                    handler = control_;
                }
                ControlResult res = handler(line);
                if (res.text.size() > wire::kMaxControlText) res.text.resize(wire::kMaxControlText);
                sent = Reply(fd, res.ok ? IoStatus::Ok : IoStatus::Failed, 0, res.text.data(), res.text.size());
                break;
            }
        }
        if (!sent) break;
    }
    ::close(fd);
}

}  // namespace tq482::sim
