// The scanner family on the USB transport: inquiry and abilities, the scan
// parameters and SET WINDOW, the scan cycle and the status queries.
#pragma once
#include <array>
#include <memory>
#include <mutex>

#include "scanner/api/scan_session.h"
#include "scanner/api/scanner_base.h"
#include "scanner/calibration/calibration.h"
#include "scanner/transport/usb_data_io.h"

namespace tq482::scanner {

// Status codes of the scan operations.
enum ScanStatus : uint8_t {
    kStatusBadImageMode = 117,
    kStatusNoMemory = 127,
    kStatusBadParameter = 151,  // also: feeder selected but empty
    kStatusFlatbedSize = 154,
    kStatusLampWarming = 164,
};

// The scan state derived by SetScanParameter.
struct DeviceExtension {
    uint16_t wImageMode = 2;
    uint16_t wScanSource = 0;
    uint8_t byDeviceBits = 8;
    uint16_t wScanRes = 300;
    uint32_t wRawWidth = 0;
    uint32_t wRawLength = 0;
    uint32_t dwPadPixels = 0;
    uint32_t dwRawLineBytes = 0;
    uint32_t dwOutLineBytes = 0;
    uint32_t dwWorkLineBytes = 0;
    uint32_t dwLinesPerRead = kLinesPerRead;
    uint32_t dwSlotCount = 0;
    bool bSpeedMode = false;
    bool bMatrixSent = false;
};

class UsbScanner : public ScannerBase, public UsbDataIo {
public:
    explicit UsbScanner(std::shared_ptr<platform::usb::Bus> bus = nullptr,
                        const DeviceTable& table = DefaultDeviceTable());
    ~UsbScanner() override;
    bool IsNoDevice() const override { return false; }

    bool InitializeScanner() override;
    bool TerminateDriver() override { return true; }
    bool ResetScanner(int) override { return true; }
    bool GetScannerAbility(ScannerAbility* a) override;
    bool GetScannerAbilityEx(ScannerAbilityEx* a) override;
    bool SetGammaTable(const uint8_t* table, int channel, int entries) override;
    bool SetGamma16BitTable(const uint16_t* table, int channel, int unused) override;
    bool SetScanParameter(ScanParameter* p) override;
    bool StartScan() override;
    bool ReadScan(int unused, uint8_t* buffer, uint32_t byteCount) override;
    bool StopScan() override;
    void DoCancel() override;
    bool GetScannerStatus(uint8_t* a, uint8_t* b, uint8_t* c, uint8_t* status) override;
    bool GetScannerStatusEx(uint8_t* a, uint8_t* b, uint8_t* c, uint32_t* status) override;
    bool GetEOPStatus() override { return true; }
    bool GetEOPStatusEx(int) override { return false; }
    bool SlowDownScanSpeed() override { return false; }
    bool SpeedUpScanSpeed() override { return false; }
    bool ReadScanEx(int) override { return false; }
    bool TruncateScanLength(int) override { return false; }
    int TuneScanLength(int, int, int) override { return 0; }
    int SwitchStrip(int) override { return 0; }
    bool SetSpeedMode(uint8_t mode) override;
    bool GetLightStatus(uint8_t* status) override;
    bool LampOn() override;
    bool LampOff() override;
    bool DetectOtherAccessories(uint8_t* buffer, uint32_t length) override;
    bool GetADFStatus(uint8_t* paperPresent) override;
    bool JobReserve() override { return true; }
    bool JobRelease() override {
        SetScanSource(2);
        return true;
    }

    // Calibration and image correction (usb_scanner_calibration.cpp).
    bool SendRawDataControl(const void* record) override;
    bool ShadingCalibration(uint8_t value) override;
    bool GetRawDataInfo(void* record) override;
    bool DoCalibration(int a, int b, int c) override;
    bool GetColorMatrix(void* matrix) override;
    bool SetColorMatrix(const void* matrix) override;
    bool SetConvolution(const uint8_t k[5], uint8_t b6) override;
    bool ReadCaliFormat(void* record) override;
    bool ReadPRNURaw(void* buffer, uint32_t* length) override;
    bool SendEdgeData(const void* record, int side) override;
    bool ReadEdgeData(void* record, int side) override;
    bool GetBackgroundRaster(void* buffer, uint32_t length) override;

    // Device services (usb_scanner_services.cpp).
    bool ReadNVMData(void* record) override;
    bool WriteNVMData(const void*) override { return true; }
    bool TestNVM() override;
    bool InitializeNVM(const void* record) override;
    bool GetLCD_String(char* buffer, uint32_t* length) override;
    bool SetLCD_String(const char* text, uint32_t length) override;
    bool SetPowerSaveTime(uint16_t minutes) override;
    bool FlatbedTransLightSwitch(uint8_t selector) override;
    bool ResetPushButton() override { return true; }
    bool CheckPushButton(uint16_t* button) override;
    bool ReadPushButton(int) override { return true; }
    bool InitialButton(void* record) override;
    bool WriteFlashRAMData(const void* data, uint32_t length, int area) override;
    bool ReadFlashRAMData(void* buffer, uint32_t length, int area) override;
    bool ReadFlashRAMInfo(void* directory) override;
    bool DetectFirmwareStatus(void* record) override;
    bool SendAsicRegister(uint16_t address, uint8_t value) override;
    bool DownLoadFirmware(const char* path) override;
    bool SetControlPanelParm(int index, uint8_t value) override;
    bool GetControlPanelParm(int index, uint8_t* value) override;
    bool WriteAsicRegister(uint16_t address, uint8_t value) override;
    bool ReadAsicRegister(uint16_t address, uint8_t* value) override;
    bool DoPaperFeed() override;
    bool SaveFirmDebug() override;
    bool SetMemberOfStructure(int a, int b, const void* table, int d, int e) override;
    bool ReadLcdInformation(void* record) override;
    bool ReadAppList(uint16_t* value) override;
    bool SendAppList(uint16_t value) override;
    bool SendApplistAndCheckSum(uint32_t length, const void* data) override;
    bool SendApplistKey() override;
    bool ReadNVRAM(void* buffer, uint32_t length) override;
    bool GetFirmwareVersion(void* record) override;
    bool SendFinishCmd() override;

    // For tests and the line-processing layer.
    const DeviceExtension& Extension() const { return ext_; }
    const ScanParameter& Parameters() const { return param_; }
    uint32_t OptionBits() const { return optionBits_; }
    // The 70-byte SET WINDOW data for the current parameters.
    std::array<uint8_t, 70> SetWindowData() const;
    // Set by the tone-curve reset (SetMemberOfStructure with zero points).
    void RequestColorFilterReset() { resetColorFilter_ = true; }

protected:
    // Fills the extended ability; the MFP class differs in a few fields.
    bool FillAbilityEx(ScannerAbilityEx* a, bool mfp);
    uint8_t ReserveUnit(uint8_t mode);
    uint8_t ReleaseUnit(uint8_t mode);
    bool Fail(uint8_t status);
    const uint8_t* Inquiry() const { return inquiry_.data(); }
    void SetScanSource(uint16_t source) { ext_.wScanSource = source; }
    // Whether this product's NVRAM writes are bracketed by the write-enable byte.
    bool Guarded() const { return Devices().IsGuarded(UsbProductId()); }
    // READ(10) 0x6A, fields converted, nothing corrected.
    bool ReadDirectory(FlashDirectory& d);
    // Reads `length` bytes of a flash area in transfers of at most 0x8000.
    bool ReadFlashArea(uint8_t area, uint8_t* buffer, uint32_t length);
    // INQUIRY again (firmware download looks at the device as it is now).
    bool FreshInquiry(std::array<uint8_t, 96>& q);

private:
    bool ValidateAndDerive(const ScanParameter& p, DeviceExtension& ext, uint8_t& status) const;
    bool SendWindow();
    std::shared_ptr<ScanSession> Session();

    std::array<uint8_t, 96> inquiry_{};
    bool haveInquiry_ = false;
    ScannerAbilityEx cachedEx_{};
    uint32_t optionBits_ = 0;
    ScanParameter param_{};
    DeviceExtension ext_;
    // The window SetScanParameter sent last; StartScan sends it again under
    // the same lock hold as SCAN, so another process's SET WINDOW in between
    // cannot change what this scan reads.
    std::array<uint8_t, 70> window_{};
    bool windowSent_ = false;
    bool resetColorFilter_ = false;
    uint32_t deviceCalibrationSize_ = 0;  // directory offset 10 as the device gave it
    calibration::CalibrationState calibration_;

    std::mutex sessionMutex_;
    std::shared_ptr<ScanSession> session_;
};

}  // namespace tq482::scanner
