// Bulk-pipe access to USB scanners. The scanner transport speaks its command
// set over one bulk-out and one bulk-in pipe; this seam gives it exactly that,
// whatever sits underneath (libusb for a real device, a Unix socket to the
// device simulator). Code above the seam never includes libusb or socket
// headers.
//
// Devices are addressed by a small index 0..kMaxDeviceIndex, like numbered
// device files: an index may be empty, hold an unsupported device, or hold
// the scanner. Indexes are only stable between two plug events.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace tq482::platform::usb {

inline constexpr int kMaxDeviceIndex = 126;

struct DeviceDescriptor {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t bcdDevice = 0;
    uint16_t languageId = 0;
};

// Outcome of one pipe operation.
enum class IoStatus {
    Ok,        // the transfer completed (possibly short: see the count)
    Failed,    // the system or the device failed the transfer (stall, I/O error)
    Timeout,   // nothing (or not everything) arrived within the timeout
    NoDevice,  // the device went away
    Cancelled, // the stop token was triggered
    Denied,    // the system refused access to the device (permissions)
    Busy,      // another driver or program holds the interface
};

struct IoResult {
    IoStatus status = IoStatus::Failed;
    size_t count = 0;  // bytes moved, also on Timeout/Cancelled
    bool ok() const { return status == IoStatus::Ok; }
};

// Which interface of a device an opened pipe talks to. A multifunction device
// has a printer interface and a vendor-specific one (the scanner).
enum class InterfaceKind : uint8_t {
    FirstBulk = 0,  // the first interface with a bulk-in/bulk-out pair
    Printer = 1,    // class 7 (printer), subclass 1, protocol 2 (bidirectional)
    Vendor = 2,     // class 0xFF (vendor-specific)
};

// The setup stage of a control transfer (wLength is the data length given
// with it). Bit 7 of requestType set: device to host.
struct ControlSetup {
    uint8_t requestType = 0;
    uint8_t request = 0;
    uint16_t value = 0;
    uint16_t index = 0;
    bool in() const { return (requestType & 0x80) != 0; }
};

// One opened device. Owned by exactly one transaction (one thread) at a time;
// the interface is claimed for the object's lifetime and released by the
// destructor.
class BulkPipe {
public:
    virtual ~BulkPipe() = default;

    // The device descriptor read when the device was opened. Never fails.
    virtual DeviceDescriptor Descriptor() const = 0;

    // Writes len bytes to the bulk-out pipe as one transfer. Returns Ok with
    // count < len when the device accepted fewer bytes. A halted pipe is
    // cleared before the failure is reported.
    virtual IoResult Write(const void* data, size_t len, uint32_t timeoutMs, std::stop_token stop = {}) = 0;

    // Reads up to len bytes from the bulk-in pipe as one transfer. Returns Ok
    // with count < len when the device ended the transfer early (a short or
    // zero-length packet). A halted pipe is cleared before the failure is
    // reported. Timeout/Cancelled report the bytes that did arrive.
    virtual IoResult Read(void* data, size_t len, uint32_t timeoutMs, std::stop_token stop = {}) = 0;

    // A control transfer on the default pipe: len bytes of data from the
    // device (setup.in()) or to it. count is the data bytes moved. The
    // interface number of class and interface requests is the caller's to
    // put in setup.index (see InterfaceNumber). Backends without control
    // transfers fail it.
    virtual IoResult Control(const ControlSetup& setup, void* data, size_t len, uint32_t timeoutMs) {
        (void)setup, (void)data, (void)len, (void)timeoutMs;
        return {IoStatus::Failed, 0};
    }

    // Number of the interface the pipe talks to (0 when unknown).
    virtual uint8_t InterfaceNumber() const { return 0; }

    // The device's serial number string (empty when it has none).
    virtual std::string SerialNumber() const { return {}; }

    // Puts both bulk endpoints back to their starting state (clears a halt
    // and the data toggles on the host and the device side), after a transfer
    // was abandoned mid-way. Pipes that keep no endpoint state do nothing.
    virtual void ResetEndpoints() {}
};

// A source of devices (one per backend).
class Bus {
public:
    virtual ~Bus() = default;

    // Opens the device at index (0..kMaxDeviceIndex) for reading and writing.
    // Returns null when the index is empty or the device cannot be opened;
    // never blocks for long.
    virtual std::unique_ptr<BulkPipe> Open(int index) = 0;

    // Opens the index-th device (0..kMaxDeviceIndex) that has an interface of
    // the kind, on that interface. The pipe may be kept open for as long as
    // the caller needs the device (a printer port holds it for its lifetime).
    // A bus that knows no interface kinds (a test double) gives its one bulk
    // pair for every kind but the printer's.
    virtual std::unique_ptr<BulkPipe> OpenInterface(int index, InterfaceKind kind) {
        return kind == InterfaceKind::Printer ? nullptr : Open(index);
    }

    // The descriptor of the device OpenInterface(index, kind) would open,
    // read without opening it (so a caller can pass over devices that are not
    // its own before touching them); empty when there is no such device.
    virtual std::optional<DeviceDescriptor> Describe(int index, InterfaceKind kind) {
        auto pipe = OpenInterface(index, kind);
        if (!pipe) return std::nullopt;
        return pipe->Descriptor();
    }

    // Why this thread's last OpenInterface returned null: NoDevice, Denied
    // (no permission to open the device) or Busy.
    virtual IoStatus LastOpenFailure() const { return IoStatus::NoDevice; }

    // Human-readable path of an index, for traces and the transport's device
    // name ("usbscan3", "sim:/run/x.sock#3").
    virtual std::string PathOf(int index) const = 0;
};

// The bus chosen by the environment: TQ482_DEVICE="sim:/path/to/socket"
// selects the simulator at that socket; unset or empty selects real USB.
// Any other value gives a bus with no devices (and a message on stderr once).
// Never returns null.
std::shared_ptr<Bus> DefaultBus();

// Backends, for callers that choose explicitly (tests, tools).
std::shared_ptr<Bus> MakeLibusbBus();
std::shared_ptr<Bus> MakeSimBus(const std::string& socketPath);

}  // namespace tq482::platform::usb
