// A simulated USB device behind the simulator wire format
// (platform/usb/sim_protocol.h): the device side every simulator fills in,
// the socket server that serves it (one thread per connection, one
// connection per opened device) and a bus that calls it in-process.
#pragma once
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/usb/usb.h"
#include "sim/control/control.h"

namespace tq482::sim {

using platform::usb::ControlSetup;
using platform::usb::DeviceDescriptor;
using platform::usb::InterfaceKind;
using platform::usb::IoResult;
using platform::usb::IoStatus;

class SimDevice {
public:
    virtual ~SimDevice() = default;

    // The device at index with an interface of the kind; nothing when the
    // index is empty or the device has no such interface (or is unplugged).
    virtual std::optional<DeviceDescriptor> Open(int index, InterfaceKind kind) = 0;
    virtual std::string SerialNumber(int index) const = 0;
    // One bulk-out transfer. `alive` is polled while the device holds the
    // reply back; false abandons the wait.
    virtual IoResult BulkOut(int index, std::span<const uint8_t> data, const std::function<bool()>& alive) = 0;
    // One bulk-in transfer of at most max bytes into out.
    virtual IoResult BulkIn(int index, size_t max, uint32_t timeoutMs, std::vector<uint8_t>& out,
                            const std::function<bool()>& alive) = 0;
    // A control transfer: `out` is the host's data (host to device); a
    // device-to-host transfer fills `in` with at most inMax bytes.
    virtual IoResult ControlTransfer(int index, const ControlSetup& setup, std::span<const uint8_t> out,
                                     size_t inMax, std::vector<uint8_t>& in) = 0;
    // A control line (tq482-simctl).
    virtual ControlResult Control(const std::string& line) = 0;
    // A device whose replies belong to the pipe that asked gives each opened
    // pipe (socket connection) a view of its own, used for that pipe's
    // transfers and destroyed when the pipe closes. Null: the device itself.
    virtual std::unique_ptr<SimDevice> OpenConnection() { return nullptr; }
};

// A bus whose pipes call the device directly (tests, benchmarks).
std::shared_ptr<platform::usb::Bus> MakeInProcessBus(SimDevice& device);

class DeviceServer {
public:
    DeviceServer(SimDevice& device, std::string socketPath);
    ~DeviceServer();  // stops accepting, ends the connections and joins
    DeviceServer(const DeviceServer&) = delete;
    DeviceServer& operator=(const DeviceServer&) = delete;

    // False when the socket could not be created (see error()).
    bool ok() const { return listenFd_ >= 0; }
    const std::string& error() const { return error_; }
    const std::string& path() const { return path_; }

private:
    void AcceptLoop();
    void Serve(int fd);

    SimDevice& device_;
    std::string path_;
    std::string error_;
    int listenFd_ = -1;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    struct Connection {
        std::thread thread;
        std::atomic<bool> done{false};
    };
    std::list<Connection> connections_;
    std::thread acceptor_;
};

}  // namespace tq482::sim
