// The process's driver state behind the exports: the current scanner and the
// lock wrappers every export goes through.
#pragma once
#include <memory>

#include "platform/usb/usb.h"
#include "scanner/api/scanner_base.h"

namespace tq482::scanner {

// The current scanner; the "no device" scanner before InitializeDriver and
// after TerminateDriver. Valid until the next InitializeDriver/TerminateDriver.
ScannerBase& CurrentScanner();

// Chooses the scanner for the device found (what InitializeDriver does);
// returns false and installs the "no device" scanner when none is supported.
bool InitializeDriverState();
// Stops this process's own scan (thread, flags, lock) and drops the scanner.
void TerminateDriverState();
// Stops this process's own scan, if one is open, and releases what it holds.
void AbandonOwnScan();

// Where scanners find devices (null: the bus TQ482_DEVICE chooses). For tests
// and benchmarks that run the exports in-process.
void SetDriverBus(std::shared_ptr<platform::usb::Bus> bus);

}  // namespace tq482::scanner
