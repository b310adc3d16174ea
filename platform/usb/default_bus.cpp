/*
 * Hands out the shared Bus for the current device selection. A new libusb, simulator or empty
 * backend is made only when the selected kind or socket path differs from the last call.
 */
#include <cstdio>
#include <mutex>

#include "platform/device/device_select.h"
#include "platform/usb/usb.h"

namespace tq482::platform::usb {
namespace {

class EmptyBus final : public Bus {
public:
    // Every index opens nothing.
    std::unique_ptr<BulkPipe> Open(int) override { return nullptr; }
    std::string PathOf(int index) const override { return "none#" + std::to_string(index); }
};

}  // namespace

std::shared_ptr<Bus> DefaultBus() {
    // The bus is kept per selection so the real-USB context is made once.
    static std::mutex mutex;
    static DeviceKind lastKind = DeviceKind::Invalid;
    static std::string lastPath;
    static std::shared_ptr<Bus> bus;
    // The selection is read outside the lock; the statics below are touched only under it.
    DeviceSelection s = SelectedDevice();
    std::lock_guard lock(mutex);
    if (bus && s.kind == lastKind && s.socketPath == lastPath) return bus;
    lastKind = s.kind;
    lastPath = s.socketPath;
    switch (s.kind) {
        case DeviceKind::Usb: bus = MakeLibusbBus(); break;
        case DeviceKind::Simulator: bus = MakeSimBus(s.socketPath); break;
        case DeviceKind::Invalid:
            // Printed once per change of selection, because the EmptyBus is cached like the other
            // backends.
            std::fprintf(stderr, "%s\n", s.error.c_str());
            bus = std::make_shared<EmptyBus>();
            break;
    }
    return bus;
}

}  // namespace tq482::platform::usb
