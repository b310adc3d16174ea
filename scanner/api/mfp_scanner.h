// The MFP products: a few abilities differ, and a scan job is bracketed by a
// job reserve and release on the device.
#pragma once
#include "scanner/api/usb_scanner.h"

namespace tq482::scanner {

class MfpScanner : public UsbScanner {
public:
    using UsbScanner::UsbScanner;
    bool GetScannerAbilityEx(ScannerAbilityEx* a) override { return FillAbilityEx(a, true); }
    bool JobReserve() override { return ReserveUnit(2) == 0; }
    bool JobRelease() override {
        const bool ok = ReleaseUnit(2) == 0;
        UsbScanner::JobRelease();
        return ok;
    }
};

}  // namespace tq482::scanner
