// Simulator backend: every opened device is one connection to the device
// simulator's Unix socket (wire format in sim_protocol.h).
#include <unistd.h>

#include <bit>
#include <cstring>
#include <vector>

#include "platform/usb/sim_protocol.h"
#include "platform/usb/socket_io.h"
#include "platform/usb/usb.h"

namespace tq482::platform::usb {
namespace {

// Headers and the descriptor are sent and copied as raw memory, which matches the little-endian
// wire format only on such hosts.
static_assert(std::endian::native == std::endian::little, "the simulator wire format is sent as-is");

// Extra time granted to the simulator beyond the transfer's own timeout
// before the connection is taken as dead.
constexpr int kReplyGraceMs = 2000;

// Failed and any unknown status byte read as Failed; Busy and Denied never come from the
// simulator.
IoStatus FromWire(uint8_t s) {
    switch (static_cast<sim::WireStatus>(s)) {
        case sim::WireStatus::Ok: return IoStatus::Ok;
        case sim::WireStatus::Timeout: return IoStatus::Timeout;
        case sim::WireStatus::NoDevice: return IoStatus::NoDevice;
        default: return IoStatus::Failed;
    }
}

// Holds one socket connection per opened device. The destructor closes it, and closing the
// connection closes the device on the simulator side.
class SimPipe final : public BulkPipe {
public:
    SimPipe(int fd, DeviceDescriptor d, std::string serial) : fd_(fd), descriptor_(d), serial_(std::move(serial)) {}
    ~SimPipe() override { ::close(fd_); }

    DeviceDescriptor Descriptor() const override { return descriptor_; }
    std::string SerialNumber() const override { return serial_; }

    IoResult Write(const void* data, size_t len, uint32_t timeoutMs, std::stop_token stop) override {
        // Frames above kMaxPayload are refused locally, before anything is sent.
        if (len > sim::kMaxPayload) return {IoStatus::Failed, 0};
        sim::RequestHeader h{};
        h.op = static_cast<uint8_t>(sim::Op::Write);
        h.a = timeoutMs;
        h.length = static_cast<uint32_t>(len);
        // Once broken_ is set nothing more is sent, because a half-sent request leaves the stream
        // out of step.
        if (broken_ || !sim::SendAll(fd_, &h, sizeof h) || !sim::SendAll(fd_, data, len)) return Broken();
        sim::ReplyHeader r{};
        // A Write reply carries no payload (cap 0), so any payload in it breaks the connection.
        if (!Receive(r, nullptr, 0, timeoutMs, stop)) return Broken(stop);
        return {FromWire(r.status), r.count};
    }

    IoResult Read(void* data, size_t len, uint32_t timeoutMs, std::stop_token stop) override {
        sim::RequestHeader h{};
        h.op = static_cast<uint8_t>(sim::Op::Read);
        h.a = timeoutMs;
        // Asks for at most kMaxPayload bytes. A reply longer than len breaks the connection
        // instead of overflowing data.
        h.b = static_cast<uint32_t>(std::min<size_t>(len, sim::kMaxPayload));
        if (broken_ || !sim::SendAll(fd_, &h, sizeof h)) return Broken();
        sim::ReplyHeader r{};
        if (!Receive(r, data, len, timeoutMs, stop)) return Broken(stop);
        return {FromWire(r.status), r.length};
    }

    IoResult Control(const ControlSetup& setup, void* data, size_t len, uint32_t timeoutMs) override {
        if (len > 0xFFFF) return {IoStatus::Failed, 0};
        sim::RequestHeader h{};
        h.op = static_cast<uint8_t>(sim::Op::ControlTransfer);
        // For kReadStatus with len 96, this packs a = 0xC1 | 0x01 << 8 = 0x01C1, and the next line
        // packs b = 96 << 16 = 0x600000.
        h.a = setup.requestType | setup.request << 8 | uint32_t{setup.value} << 16;
        h.b = setup.index | static_cast<uint32_t>(len) << 16;
        // Only host-to-device transfers send their data; device-to-host ones send just the length
        // inside b.
        h.length = setup.in() ? 0 : static_cast<uint32_t>(len);
        if (broken_ || !sim::SendAll(fd_, &h, sizeof h) || (h.length && !sim::SendAll(fd_, data, len))) return Broken();
        sim::ReplyHeader r{};
        // There is no stop token here: only the timeout can cut a control transfer short.
        if (!Receive(r, setup.in() ? data : nullptr, setup.in() ? len : 0, timeoutMs, {})) return Broken();
        // A device-to-host transfer reports the payload length received; a host-to-device one
        // reports the count the simulator moved.
        return {FromWire(r.status), setup.in() ? r.length : r.count};
    }

private:
    // Reads one reply; its payload (at most cap bytes) goes to data.
    bool Receive(sim::ReplyHeader& r, void* data, size_t cap, uint32_t timeoutMs, std::stop_token stop) {
        // The header wait is the transfer's timeout plus the grace, with the timeout capped at
        // 2^30 ms so the sum fits in an int. Once the header is in, the payload gets only the
        // grace.
        int wait = static_cast<int>(std::min<uint32_t>(timeoutMs, 1u << 30)) + kReplyGraceMs;
        if (sim::RecvAll(fd_, &r, sizeof r, wait, stop) != sim::RecvStatus::Ok) return false;
        // An oversized payload is left unread, which puts the stream out of step; the caller then
        // marks the pipe broken.
        if (r.length > cap) return false;
        return r.length == 0 || sim::RecvAll(fd_, data, r.length, kReplyGraceMs) == sim::RecvStatus::Ok;
    }

    // The connection is out of step after a lost reply: every later call fails.
    IoResult Broken(std::stop_token stop = {}) {
        broken_ = true;
        // Cancelled only when a stop was requested; every other lost reply reads as NoDevice.
        return {stop.stop_requested() ? IoStatus::Cancelled : IoStatus::NoDevice, 0};
    }

    int fd_;
    DeviceDescriptor descriptor_;
    std::string serial_;
    bool broken_ = false;
};

class SimBus final : public Bus {
public:
    explicit SimBus(std::string path) : path_(std::move(path)) {}

    std::unique_ptr<BulkPipe> Open(int index) override { return OpenInterface(index, InterfaceKind::FirstBulk); }

    std::unique_ptr<BulkPipe> OpenInterface(int index, InterfaceKind kind) override {
        if (index < 0 || index > kMaxDeviceIndex) return nullptr;
        // Each open makes a fresh connection. The pipe owns it on success, and it is closed on
        // every failure.
        int fd = sim::ConnectUnix(path_);
        if (fd < 0) return nullptr;
        sim::RequestHeader h{};
        h.op = static_cast<uint8_t>(sim::Op::Open);
        h.a = static_cast<uint32_t>(index);
        h.b = static_cast<uint32_t>(kind);
        sim::ReplyHeader r{};
        constexpr uint32_t kMaxSerial = 255;
        // Room for the 8-byte descriptor and a serial of up to 255 bytes; a reply whose length
        // falls outside 8 to 263 bytes is refused.
        uint8_t d[8 + kMaxSerial];
        if (!sim::SendAll(fd, &h, sizeof h) || sim::RecvAll(fd, &r, sizeof r, kReplyGraceMs) != sim::RecvStatus::Ok ||
            r.status != static_cast<uint8_t>(sim::WireStatus::Ok) || r.length < 8 || r.length > sizeof d ||
            sim::RecvAll(fd, d, r.length, kReplyGraceMs) != sim::RecvStatus::Ok) {
            ::close(fd);
            return nullptr;
        }
        DeviceDescriptor desc;
        // The first 8 payload bytes are copied straight into DeviceDescriptor; the rest, possibly
        // none, is the serial.
        std::memcpy(&desc, d, 8);
        return std::make_unique<SimPipe>(fd, desc, std::string(reinterpret_cast<const char*>(d) + 8, r.length - 8));
    }

    // The path names the socket and the index; two indexes on the same socket differ only in the
    // suffix.
    std::string PathOf(int index) const override { return "sim:" + path_ + "#" + std::to_string(index); }

private:
    std::string path_;
};

}  // namespace

std::shared_ptr<Bus> MakeSimBus(const std::string& socketPath) { return std::make_shared<SimBus>(socketPath); }

}  // namespace tq482::platform::usb
