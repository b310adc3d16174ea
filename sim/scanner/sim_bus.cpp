// In-process bus: pipes that call the simulator directly, no socket between.
#include <cstring>

#include "sim/scanner/sim_scanner.h"

namespace tq482::sim {
namespace {

using platform::usb::BulkPipe;
using platform::usb::Bus;

class DirectPipe final : public BulkPipe {
public:
    // Each pipe takes its own link from Connect, so the simulator can tell whose command it is
    // serving.
    DirectPipe(SimScanner& s, int index, DeviceDescriptor d) : sim_(s), index_(index), desc_(d), link_(s.Connect()) {}
    // Disconnecting ends the current command only if this pipe's link still owns it.
    ~DirectPipe() override { sim_.Disconnect(link_); }
    DeviceDescriptor Descriptor() const override { return desc_; }
    // The timeout and stop token are ignored; the simulator handles a bulk-out at once.
    IoResult Write(const void* data, size_t len, uint32_t, std::stop_token) override {
        return sim_.BulkOut(index_, {static_cast<const uint8_t*>(data), len}, link_);
    }
    IoResult Read(void* data, size_t len, uint32_t timeoutMs, std::stop_token stop) override {
        IoResult r = sim_.BulkIn(index_, static_cast<uint8_t*>(data), len, timeoutMs,
                                 [&] { return !stop.stop_requested(); }, link_);
        // A read that ended because of a stop request reports Cancelled rather than Timeout.
        if (stop.stop_requested() && r.status == IoStatus::Timeout) r.status = IoStatus::Cancelled;
        return r;
    }

private:
    SimScanner& sim_;
    int index_;
    DeviceDescriptor desc_;
    uint64_t link_;
};

class DirectBus final : public Bus {
public:
    explicit DirectBus(SimScanner& s) : sim_(s) {}
    std::unique_ptr<BulkPipe> Open(int index) override {
        auto d = sim_.Open(index);
        if (!d) return nullptr;
        return std::make_unique<DirectPipe>(sim_, index, *d);
    }
    std::string PathOf(int index) const override { return "simdirect#" + std::to_string(index); }

private:
    SimScanner& sim_;
};

}  // namespace

// The bus and its pipes hold a reference to this simulator, which must outlive them.
std::shared_ptr<Bus> SimScanner::MakeBus() { return std::make_shared<DirectBus>(*this); }

}  // namespace tq482::sim
