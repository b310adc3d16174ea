/*
 * Holds the process-wide scanner and USB bus behind one mutex and picks the scanner class by
 * probing the attached product. InitializeDriverState first abandons this process's own scan. It
 * then installs an MfpScanner, a UsbScanner, or a plain ScannerBase that carries the probe's
 * failure code. CurrentScanner returns the scanner that is installed, or a shared "no device"
 * scanner when none is. A bus given to SetDriverBus takes effect at the next
 * InitializeDriverState.
 */
#include "scanner/api/driver.h"

#include <mutex>

#include "scanner/api/mfp_scanner.h"
#include "scanner/api/usb_scanner.h"
#include "scanner/transport/driver_lock.h"

namespace tq482::scanner {
namespace {

struct DriverState {
    std::mutex mutex;
    std::unique_ptr<ScannerBase> scanner;
    std::shared_ptr<platform::usb::Bus> bus;
};

// Never freeing the state keeps its mutex usable from the unload destructor, which reaches
// CurrentScanner through AbandonOwnScan.
DriverState& State() {
    static DriverState* state = new DriverState;  // lives until the process ends
    return *state;
}

ScannerBase& NoDevice() {
    static ScannerBase* none = [] {
        auto* s = new ScannerBase;
        s->driverError = kStatusNoDevice;
        return s;
    }();
    return *none;
}

}  // namespace

void SetDriverBus(std::shared_ptr<platform::usb::Bus> bus) {
    std::lock_guard lock(State().mutex);
    State().bus = std::move(bus);
}

ScannerBase& CurrentScanner() {
    DriverState& s = State();
    std::lock_guard lock(s.mutex);
    return s.scanner ? *s.scanner : NoDevice();
}

bool InitializeDriverState() {
    // Runs before the mutex is taken, because it calls CurrentScanner, which locks the same
    // non-recursive mutex.
    AbandonOwnScan();
    DriverState& s = State();
    std::lock_guard lock(s.mutex);
    // A temporary transport only to learn which product is attached.
    UsbIo probe(s.bus);
    const UsbIo::Found found = probe.FindDevice();
    const uint16_t productId = found.productId;
    const DeviceTable& table = DefaultDeviceTable();
    // A productId of 0 means nothing was found. A product the table lists as both kinds becomes an
    // MfpScanner.
    if (productId != 0 && table.IsMfp(productId)) {
        s.scanner = std::make_unique<MfpScanner>(s.bus, table);
    } else if (productId != 0 && table.IsScanner(productId)) {
        s.scanner = std::make_unique<UsbScanner>(s.bus, table);
    } else {
        auto none = std::make_unique<ScannerBase>();
        none->driverError = found.failure;  // 129, or why the scanner that is there cannot be opened
        s.scanner = std::move(none);
        // CurrentScanner returns this scanner afterwards, not the shared one.
        return false;
    }
    return true;
}

void AbandonOwnScan() {
    DriverLock* existing = DriverLock::Existing();
    if (!existing || !existing->jobOwner) return;
    DriverLock& lock = *existing;
    ScannerBase& scanner = CurrentScanner();
    // The scan stops before its job reservation is released, and the flags are cleared before the
    // lock is released.
    scanner.StopScan();
    scanner.JobRelease();
    lock.jobOwner = false;
    lock.outsideJob = true;
    lock.SetSharedJobFlag(false);
    lock.Release("AbandonOwnScan");
}

void TerminateDriverState() {
    DriverState& s = State();
    std::lock_guard lock(s.mutex);
    s.scanner.reset();
}

}  // namespace tq482::scanner
