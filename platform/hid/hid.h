// The device's button interface: a HID interface read for 3-byte input
// reports. `HidBus` lists the present HID interfaces with their ids and
// opens one by path; `HidDevice::Read` blocks at most timeoutMs so a polling
// thread can stop between reads.
//
// Backends: hidapi over hidraw (enumeration reads the ids the kernel
// publishes, so no unrelated device is opened) and the scanner simulator,
// whose button reports come through its control channel ("report MS").
// `DefaultHidBus()` follows TQ482_DEVICE like the USB seam.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tq482::platform::hid {

struct HidInterface {
    std::string path;  // what Open takes
    uint16_t vendorId = 0;
    uint16_t productId = 0;
};

class HidDevice {
public:
    virtual ~HidDevice() = default;
    // Reads one input report (report id first) into buf. Returns its length,
    // 0 when none came within timeoutMs, -1 when the device is gone or
    // failed (the caller closes it and searches again).
    virtual int Read(uint8_t* buf, size_t len, int timeoutMs) = 0;
};

class HidBus {
public:
    virtual ~HidBus() = default;
    // The present interfaces, in a stable order. Never opens a device.
    virtual std::vector<HidInterface> Enumerate() = 0;
    // Opens an interface for reading; null when it cannot be opened.
    virtual std::unique_ptr<HidDevice> Open(const std::string& path) = 0;
};

std::shared_ptr<HidBus> MakeHidapiBus();
// The simulator's button channel: one interface with the simulator's ids.
std::shared_ptr<HidBus> MakeSimHidBus(const std::string& socketPath);
// TQ482_DEVICE=sim:SOCKET: the simulator; unset: hidapi; invalid: no device.
std::shared_ptr<HidBus> DefaultHidBus();

}  // namespace tq482::platform::hid
