#include "sim/scanner/sim_server.h"

#include <mutex>

namespace tq482::sim {

// The scanner interface of the device: bulk transfers go to the scanner; it
// has no printer interface and no control requests.
class SimServer::Device final : public SimDevice {
public:
    explicit Device(SimScanner& scanner) : scanner_(scanner) {}

    std::optional<DeviceDescriptor> Open(int index, InterfaceKind kind) override {
        if (kind == InterfaceKind::Printer) return std::nullopt;
        return scanner_.Open(index);
    }
    std::string SerialNumber(int) const override { return {}; }
    IoResult BulkOut(int index, std::span<const uint8_t> data, const std::function<bool()>&) override {
        return scanner_.BulkOut(index, data);
    }
    IoResult BulkIn(int index, size_t max, uint32_t timeoutMs, std::vector<uint8_t>& out,
                    const std::function<bool()>& alive) override {
        return scanner_.BulkIn(index, max, timeoutMs, out, alive);
    }
    IoResult ControlTransfer(int, const ControlSetup&, std::span<const uint8_t>, size_t,
                             std::vector<uint8_t>&) override {
        return {IoStatus::Failed, 0};
    }
    ControlResult Control(const std::string& line) override {
        ControlHandler handler;
        {
            std::lock_guard lock(mutex_);
            handler = control_;
        }
        return handler(line);
    }
    void SetControl(ControlHandler h) {
        std::lock_guard lock(mutex_);
        control_ = std::move(h);
    }

private:
    SimScanner& scanner_;
    std::mutex mutex_;
    ControlHandler control_ = RefuseAllControl("scanner simulator");
};

SimServer::SimServer(SimScanner& scanner, std::string socketPath)
    : device_(std::make_unique<Device>(scanner)),
      server_(std::make_unique<DeviceServer>(*device_, std::move(socketPath))) {}

SimServer::~SimServer() { server_.reset(); }  // the connections end before the device goes

void SimServer::SetControlHandler(ControlHandler handler) { device_->SetControl(std::move(handler)); }

}  // namespace tq482::sim
