// The MFP products: a few abilities differ, a scan job is bracketed by a job
// reserve and release on the device, and the panel, NVRAM and printable-area
// services have their MFP forms (mfp_scanner.cpp).
#pragma once
#include <array>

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

    bool SetRepairValueToNVRam(const void* record) override;
    bool InitializeNVM(const void* record) override;
    bool CheckNVMData(const void* record) override;
    bool SendPrintableArea(const void* record) override;
    bool SetSimulatePushButton(const void* record) override;
    bool SendButtonID(uint16_t code) override;
    bool GetLCDText(char* buffer) override;
    bool SetImageVerticalMag(uint32_t value) override;
    bool GetImageVerticalMag(uint32_t* value) override;
    bool SetImgSkewDegree(uint32_t a, uint32_t b) override;
    bool GetImgSkewDegree(uint32_t* a, uint32_t* b) override;
    bool ReadPrintableArea(void* record) override;
    bool SetAdjEdgeData(uint16_t a, uint16_t b) override;
    bool GetAdjEdgeData(uint16_t* a, uint16_t* b) override;
    bool ReadNVRAMData(uint32_t address, uint32_t length, void* buffer) override;

private:
    // The 40-byte panel information block, read once (READ(10) 0x6D); its
    // sixteen 16-bit fields from byte 2 in host order.
    bool LoadPanelInfo();
    bool BuildAndWriteImage(const char* machineType, bool repair);

    bool havePanelInfo_ = false;
    std::array<uint16_t, 16> panelFields_{};
};

}  // namespace tq482::scanner
