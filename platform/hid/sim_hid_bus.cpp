// The simulator's button channel. The simulator queues the reports its
// `press` verb makes; `report MS` takes the oldest, waiting up to MS.
#include <cstdio>

#include "platform/device/device_select.h"
#include "platform/hid/hid.h"
#include "platform/usb/sim_control.h"
#include "platform/usb/usb.h"

namespace tq482::platform::hid {
namespace {

namespace sim = platform::usb::sim;

// "done" replies carry the report as hex pairs ("01 00 10" or "010010").
int ParseHex(const std::string& text, uint8_t* buf, size_t len) {
    size_t n = 0;
    int nibble = -1;
    for (char c : text) {
        int v = -1;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        // A non-hex character between the two digits of a pair fails the whole reply, so "0 1"
        // returns -1 instead of forming 0x01.
        if (v < 0) {
            if (nibble >= 0) return -1;  // a lone digit
            continue;
        }
        if (nibble < 0) {
            nibble = v;
        } else {
            // A reply with more bytes than buf holds fails as a whole rather than being truncated.
            if (n == len) return -1;
            buf[n++] = static_cast<uint8_t>(nibble << 4 | v);
            nibble = -1;
        }
    }
    // An odd count of digits such as "010" is rejected; otherwise the byte count is returned, so
    // "01 00 10" gives 3 bytes 0x01, 0x00, 0x10.
    return nibble >= 0 ? -1 : static_cast<int>(n);
}

class SimHidDevice : public HidDevice {
public:
    explicit SimHidDevice(std::string socket) : socket_(std::move(socket)) {}
    int Read(uint8_t* buf, size_t len, int timeoutMs) override {
        // Negative or larger timeouts become 10000 ms. The control call is given 10 s more than
        // the requested wait, so the simulator's reply can still arrive after it waited the full
        // time.
        if (timeoutMs < 0 || timeoutMs > 10000) timeoutMs = 10000;
        const auto r = sim::SendControl(socket_, "report " + std::to_string(timeoutMs), timeoutMs + 10000);
        // An unreachable simulator reads as a lost device (-1), so the caller closes it and
        // enumerates again. A refusal means the report queue stayed empty.
        if (r.outcome == sim::ControlOutcome::Unreachable) return -1;
        if (r.outcome == sim::ControlOutcome::Refused) return 0;  // nothing pressed
        // A malformed reply also returns -1.
        return ParseHex(r.text, buf, len);
    }

private:
    std::string socket_;
};

class SimHidBus : public HidBus {
public:
    explicit SimHidBus(std::string socket) : socket_(std::move(socket)) {}
    std::vector<HidInterface> Enumerate() override {
        // The ids are the simulated device's; no answer, no device.
        auto pipe = usb::MakeSimBus(socket_)->Open(0);
        if (!pipe) return {};
        const auto d = pipe->Descriptor();
        return {{"sim:" + socket_, d.vendorId, d.productId}};
    }
    std::unique_ptr<HidDevice> Open(const std::string& path) override {
        // Only the single path that Enumerate reports can be opened. Opening does not contact the
        // simulator; the first Read does.
        if (path != "sim:" + socket_) return nullptr;
        return std::make_unique<SimHidDevice>(socket_);
    }

private:
    std::string socket_;
};

// DefaultHidBus returns this bus when the device selection is invalid. It lists no interface and
// opens nothing.
class NoHidBus : public HidBus {
public:
    std::vector<HidInterface> Enumerate() override { return {}; }
    std::unique_ptr<HidDevice> Open(const std::string&) override { return nullptr; }
};

}  // namespace

std::shared_ptr<HidBus> MakeSimHidBus(const std::string& socketPath) {
    return std::make_shared<SimHidBus>(socketPath);
}

std::shared_ptr<HidBus> DefaultHidBus() {
    const auto sel = SelectedDevice();
    switch (sel.kind) {
        case DeviceKind::Simulator: return MakeSimHidBus(sel.socketPath);
        case DeviceKind::Usb: return MakeHidapiBus();
        case DeviceKind::Invalid: break;
    }
    return std::make_shared<NoHidBus>();
}

}  // namespace tq482::platform::hid
