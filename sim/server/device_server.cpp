/*
 * Serves a SimDevice over a Unix socket and, separately, wraps it as an in-process bus. A
 * DeviceServer's acceptor thread polls the listening socket, and each accepted connection gets its
 * own thread running Serve. Serve reads request headers and payloads, dispatches them by op to the
 * device (or to the per-connection view OpenConnection returns) and writes one reply header plus
 * an optional payload. The stop_ flag, read by every thread, is how the destructor ends the loops
 * before joining them. DirectBus and DirectPipe make the same device calls without a socket, using
 * a stop token as the alive check.
 */
#include "sim/server/device_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/usb/sim_protocol.h"
#include "platform/usb/socket_io.h"

namespace tq482::sim {
namespace wire = platform::usb::sim;

// When the socket cannot be made, errno's text is kept and no acceptor starts, so ok() is false
// and the destructor has nothing to join, close or unlink.
DeviceServer::DeviceServer(SimDevice& device, std::string socketPath) : device_(device), path_(std::move(socketPath)) {
    listenFd_ = wire::ListenUnix(path_);
    if (listenFd_ < 0) {
        error_ = path_ + ": " + std::strerror(errno);
        return;
    }
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

DeviceServer::~DeviceServer() {
    // Setting stop_ first makes the acceptor leave its 50 ms poll loop. It is joined before the
    // connections are walked, so no new connection is added meanwhile.
    stop_ = true;
    if (acceptor_.joinable()) acceptor_.join();
    // Closing and unlinking means the path no longer names this server's socket once it is gone.
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        ::unlink(path_.c_str());
    }
    std::lock_guard lock(mutex_);
    // Each Serve notices stop_ within its 100 ms header timeout or through alive(), then returns,
    // so these joins finish.
    for (auto& c : connections_) c.thread.join();
}

void DeviceServer::AcceptLoop() {
    while (!stop_) {
        pollfd pfd{listenFd_, POLLIN, 0};
        // The 50 ms timeout bounds how long a stop request waits; a timeout or a poll error just
        // rechecks stop_.
        if (::poll(&pfd, 1, 50) <= 0) continue;
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard lock(mutex_);
        // Finished connections are reaped here, under the same mutex the destructor takes, and
        // only threads whose Serve has returned are joined.
        for (auto it = connections_.begin(); it != connections_.end();) {
            if (it->done) {
                it->thread.join();
                it = connections_.erase(it);
            } else {
                ++it;
            }
        }
        // std::list keeps element addresses stable across later insertions and erasures, so the
        // thread can hold a reference to its own Connection. done is set after Serve returns, so a
        // later accept reaps it.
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
    // Any status other than Ok, Timeout and NoDevice goes out as Failed.
    r.status = static_cast<uint8_t>(status == IoStatus::Ok          ? wire::WireStatus::Ok
                                    : status == IoStatus::Timeout   ? wire::WireStatus::Timeout
                                    : status == IoStatus::NoDevice  ? wire::WireStatus::NoDevice
                                                                    : wire::WireStatus::Failed);
    r.count = static_cast<uint32_t>(count);
    r.length = static_cast<uint32_t>(len);
    // The header goes first and the payload only when there is one; a failed send of either
    // returns false, which ends the connection.
    return wire::SendAll(fd, &r, sizeof r) && (len == 0 || wire::SendAll(fd, payload, len));
}

}  // namespace

void DeviceServer::Serve(int fd) {
    // The view lives as long as this connection and is destroyed when Serve returns; without one,
    // the shared device answers.
    const std::unique_ptr<SimDevice> view = device_.OpenConnection();
    SimDevice& device = view ? *view : device_;
    // The index stays -1 until an Open succeeds; transfers before that are answered Failed without
    // reaching the device.
    int index = -1;
    std::vector<uint8_t> buffer;
    std::vector<uint8_t> in;
    // Passed to transfers that hold their reply back, so a stopping server or a closed peer
    // abandons the wait.
    auto alive = [&] { return !stop_ && wire::PeerConnected(fd); };
    while (!stop_) {
        wire::RequestHeader h{};
        // A 100 ms header timeout only loops back to recheck stop_. A closed or failed socket, or
        // a payload length over kMaxPayload, ends the connection.
        auto got = wire::RecvAll(fd, &h, sizeof h, 100);
        if (got == wire::RecvStatus::Timeout) continue;
        if (got != wire::RecvStatus::Ok || h.length > wire::kMaxPayload) break;
        buffer.resize(h.length);
        // Payload bytes must then arrive within 5000 ms.
        if (h.length && wire::RecvAll(fd, buffer.data(), h.length, 5000) != wire::RecvStatus::Ok) break;
        bool sent = false;
        switch (static_cast<wire::Op>(h.op)) {
            case wire::Op::Open: {
                // h.a is the device index and h.b the interface kind. A failed Open leaves any
                // earlier index in place.
                auto d = device.Open(static_cast<int>(h.a), static_cast<InterfaceKind>(h.b));
                if (!d) {
                    sent = Reply(fd, IoStatus::NoDevice, 0, nullptr, 0);
                    break;
                }
                index = static_cast<int>(h.a);
                // The reply payload is the descriptor's raw bytes followed by the serial number,
                // cut to 255 bytes.
                std::vector<uint8_t> payload(sizeof *d);
                std::memcpy(payload.data(), &*d, sizeof *d);
                std::string serial = device.SerialNumber(index).substr(0, 255);
                payload.insert(payload.end(), serial.begin(), serial.end());
                sent = Reply(fd, IoStatus::Ok, 0, payload.data(), payload.size());
                break;
            }
            case wire::Op::Write: {
                IoResult r = index < 0 ? IoResult{IoStatus::Failed, 0} : device.BulkOut(index, buffer, alive);
                sent = Reply(fd, r.status, r.count, nullptr, 0);
                break;
            }
            case wire::Op::Read: {
                // For reads, h.b is the most bytes wanted and h.a the timeout in ms; data goes
                // back only on success.
                IoResult r = index < 0 ? IoResult{IoStatus::Failed, 0} : device.BulkIn(index, h.b, h.a, in, alive);
                sent = Reply(fd, r.status, r.count, in.data(), r.ok() ? in.size() : 0);
                break;
            }
            case wire::Op::ControlTransfer: {
                // h.a packs the setup's first byte, second byte and 16-bit value from low to high.
                // h.b holds the 16-bit index in its low half and the requested length in its high
                // half; for example, h.b 0x00120000 gives index 0 and length 18.
                ControlSetup setup{static_cast<uint8_t>(h.a), static_cast<uint8_t>(h.a >> 8),
                                   static_cast<uint16_t>(h.a >> 16), static_cast<uint16_t>(h.b)};
                const size_t wLength = h.b >> 16;
                in.clear();
                IoResult r = index < 0 ? IoResult{IoStatus::Failed, 0}
                                       : device.ControlTransfer(index, setup, buffer, setup.in() ? wLength : 0, in);
                // The reply never carries more than wLength bytes, and a host-to-device transfer
                // returns no data.
                if (in.size() > wLength) in.resize(wLength);
                sent = Reply(fd, r.status, r.count, in.data(), r.ok() && setup.in() ? in.size() : 0);
                break;
            }
            case wire::Op::Control: {
                // An over-long control line gets no reply: sent stays false and the connection
                // closes.
                if (h.length > wire::kMaxControlText) break;
                ControlResult res = device.Control(std::string(buffer.begin(), buffer.end()));
                // The answer is clipped to kMaxControlText bytes.
                if (res.text.size() > wire::kMaxControlText) res.text.resize(wire::kMaxControlText);
                sent = Reply(fd, res.ok ? IoStatus::Ok : IoStatus::Failed, 0, res.text.data(), res.text.size());
                break;
            }
            // Unknown ops are answered Failed and the connection continues.
            default: sent = Reply(fd, IoStatus::Failed, 0, nullptr, 0); break;
        }
        // Serving stops once a reply cannot be sent.
        if (!sent) break;
    }
    ::close(fd);
}

// --- in-process bus ---

namespace {

using platform::usb::BulkPipe;
using platform::usb::Bus;

class DirectPipe final : public BulkPipe {
public:
    // Like a socket connection, each pipe takes its own view of the device when the device offers
    // one.
    DirectPipe(SimDevice& d, int index, DeviceDescriptor desc)
        : view_(d.OpenConnection()), dev_(view_ ? *view_ : d), index_(index), desc_(desc) {}
    DeviceDescriptor Descriptor() const override { return desc_; }
    std::string SerialNumber() const override { return dev_.SerialNumber(index_); }
    // The timeout is ignored; the stop token serves as the alive test that a socket connection
    // gets from its peer check.
    IoResult Write(const void* data, size_t len, uint32_t, std::stop_token stop) override {
        return dev_.BulkOut(index_, {static_cast<const uint8_t*>(data), len}, [&] { return !stop.stop_requested(); });
    }
    IoResult Read(void* data, size_t len, uint32_t timeoutMs, std::stop_token stop) override {
        std::vector<uint8_t> in;
        IoResult r = dev_.BulkIn(index_, len, timeoutMs, in, [&] { return !stop.stop_requested(); });
        // Copies at most len bytes even if the device returned more.
        if (r.ok()) std::memcpy(data, in.data(), std::min(in.size(), len));
        return r;
    }
    IoResult Control(const ControlSetup& setup, void* data, size_t len, uint32_t) override {
        std::vector<uint8_t> in;
        std::span<const uint8_t> out;
        // Host-to-device data is the caller's buffer; device-to-host transfers send none and
        // accept up to len bytes.
        if (!setup.in()) out = {static_cast<const uint8_t*>(data), len};
        IoResult r = dev_.ControlTransfer(index_, setup, out, setup.in() ? len : 0, in);
        if (r.ok() && setup.in()) {
            // The count is clipped to the buffer size before copying, so it reports what the
            // caller actually got.
            r.count = std::min(in.size(), len);
            std::memcpy(data, in.data(), r.count);
        }
        return r;
    }

private:
    std::unique_ptr<SimDevice> view_;
    SimDevice& dev_;
    int index_;
    DeviceDescriptor desc_;
};

class DirectBus final : public Bus {
public:
    explicit DirectBus(SimDevice& d) : dev_(d) {}
    // Open picks the first bulk interface.
    std::unique_ptr<BulkPipe> Open(int index) override { return OpenInterface(index, InterfaceKind::FirstBulk); }
    std::unique_ptr<BulkPipe> OpenInterface(int index, InterfaceKind kind) override {
        auto d = dev_.Open(index, kind);
        if (!d) return nullptr;
        return std::make_unique<DirectPipe>(dev_, index, *d);
    }
    std::string PathOf(int index) const override { return "simdirect#" + std::to_string(index); }

private:
    SimDevice& dev_;
};

}  // namespace

// The bus and its pipes hold the device by reference, so it must outlive them.
std::shared_ptr<platform::usb::Bus> MakeInProcessBus(SimDevice& device) { return std::make_shared<DirectBus>(device); }

}  // namespace tq482::sim
