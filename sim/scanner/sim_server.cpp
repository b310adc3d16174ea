/*
 * Serves a SimScanner to other processes through a DeviceServer on a Unix socket. The nested
 * Device turns socket requests into scanner calls: it serves only the scanner interface, sends
 * bulk transfers straight to the scanner and fails every control transfer. Each accepted
 * connection gets a Link, which holds a scanner link of its own for as long as the connection
 * lasts. Text control lines go to a handler that SetControlHandler can replace while the server
 * runs.
 */
#include "sim/scanner/sim_server.h"

#include <mutex>

namespace tq482::sim {

// The scanner interface of the device: bulk transfers go to the scanner; it
// has no printer interface and no control requests.
class SimServer::Device final : public SimDevice {
public:
    explicit Device(SimScanner& scanner) : scanner_(scanner) {}

    std::optional<DeviceDescriptor> Open(int index, InterfaceKind kind) override {
        // The device has no printer interface, so opening one finds nothing.
        if (kind == InterfaceKind::Printer) return std::nullopt;
        return scanner_.Open(index);
    }
    std::string SerialNumber(int) const override { return {}; }
    // Transfers made on the Device itself use link 0, which needs no Connect; the alive callback
    // is not passed on for writes.
    IoResult BulkOut(int index, std::span<const uint8_t> data, const std::function<bool()>&) override {
        return scanner_.BulkOut(index, data);
    }
    IoResult BulkIn(int index, size_t max, uint32_t timeoutMs, std::vector<uint8_t>& out,
                    const std::function<bool()>& alive) override {
        return scanner_.BulkIn(index, max, timeoutMs, out, alive);
    }

    // One connection: its transfers are a link of the scanner's own.
    class Link final : public SimDevice {
    public:
        // Connect runs when the Link is built, and Disconnect runs when it is destroyed, so a
        // command left pending by a closed connection ends with a failed transfer.
        explicit Link(Device& device) : device_(device), link_(device.scanner_.Connect()) {}
        ~Link() override { device_.scanner_.Disconnect(link_); }
        std::optional<DeviceDescriptor> Open(int index, InterfaceKind kind) override {
            return device_.Open(index, kind);
        }
        std::string SerialNumber(int index) const override { return device_.SerialNumber(index); }
        IoResult BulkOut(int index, std::span<const uint8_t> data, const std::function<bool()>&) override {
            return device_.scanner_.BulkOut(index, data, link_);
        }
        IoResult BulkIn(int index, size_t max, uint32_t timeoutMs, std::vector<uint8_t>& out,
                        const std::function<bool()>& alive) override {
            return device_.scanner_.BulkIn(index, max, timeoutMs, out, alive, link_);
        }
        IoResult ControlTransfer(int index, const ControlSetup& setup, std::span<const uint8_t> out, size_t inMax,
                                 std::vector<uint8_t>& in) override {
            return device_.ControlTransfer(index, setup, out, inMax, in);
        }
        ControlResult Control(const std::string& line) override { return device_.Control(line); }

    private:
        Device& device_;
        uint64_t link_;
    };
    IoResult ControlTransfer(int, const ControlSetup&, std::span<const uint8_t>, size_t,
                             std::vector<uint8_t>&) override {
        // There are no control requests: every one fails and moves no bytes.
        return {IoStatus::Failed, 0};
    }
    ControlResult Control(const std::string& line) override {
        ControlHandler handler;
        {
            // The handler is copied under the lock and called after it is released, so a handler
            // may call SetControl without deadlocking.
            std::lock_guard lock(mutex_);
            handler = control_;
        }
        return handler(line);
    }
    std::unique_ptr<SimDevice> OpenConnection() override { return std::make_unique<Link>(*this); }
    void SetControl(ControlHandler h) {
        std::lock_guard lock(mutex_);
        control_ = std::move(h);
    }

private:
    SimScanner& scanner_;
    std::mutex mutex_;
    // Every control line is refused until SetControlHandler installs a handler.
    ControlHandler control_ = RefuseAllControl("scanner simulator");
};

SimServer::SimServer(SimScanner& scanner, std::string socketPath)
    : device_(std::make_unique<Device>(scanner)),
      server_(std::make_unique<DeviceServer>(*device_, std::move(socketPath))) {}

SimServer::~SimServer() { server_.reset(); }  // the connections end before the device goes

void SimServer::SetControlHandler(ControlHandler handler) { device_->SetControl(std::move(handler)); }

}  // namespace tq482::sim
