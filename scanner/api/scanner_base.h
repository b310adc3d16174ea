// The abstract scanner: one virtual operation per export slot, in slot order.
// This class's own operations do nothing and fail (a few fixed ones succeed);
// an object of this class alone is the "no device" scanner.
#pragma once
#include <cstdint>

#include "scanner/api/cobalt.h"

namespace tq482::scanner {

// Subclasses override only the slots their device supports. UsbScanner, for example, overrides the
// scan cycle, the status queries, calibration and services, and inherits the rest. The number
// after each declaration is its export slot, so a declaration and its number move together.
class ScannerBase {
public:
    ScannerBase() = default;
    // Copying is deleted, so a scanner lives behind a pointer or reference. UsbScanner also holds
    // a mutex and a shared scan session that a copy could not share.
    ScannerBase(const ScannerBase&) = delete;
    ScannerBase& operator=(const ScannerBase&) = delete;

    // In UsbScanner this sends TEST UNIT READY on every call but reads the inquiry only until one
    // read succeeds. The ability queries decode that cache, so calling them first yields zeroed
    // fields, and the plain ability then fails with the flatbed-size status.
    virtual bool InitializeScanner();                                       // 0
    // UsbScanner sends the table with channel minus one as the transfer qualifier, so channel 1
    // becomes 0. It refuses a null table or an entry count outside 1 to 0xFFFFFF.
    virtual bool SetGammaTable(const uint8_t* table, int channel, int entries);  // 1
    virtual bool GetScannerAbility(ScannerAbility* a);                      // 2
    virtual bool GetScannerAbilityEx(ScannerAbilityEx* a);                  // 3
    virtual bool ReadNVMData(void* record);                                 // 4
    virtual bool WriteNVMData(const void* record);                          // 5
    // In UsbScanner this validates the record before any I/O, then checks the feeder and the lamp
    // and sends SET WINDOW. A lamp that is off is switched on, yet the call still fails with the
    // warming status, so the caller retries.
    virtual bool SetScanParameter(ScanParameter* p);                        // 6
    // UsbScanner reads from the session StartScan created; with no session or a null buffer it
    // fails without setting a status.
    virtual bool ReadScan(int unused, uint8_t* buffer, uint32_t byteCount); // 7
    virtual bool ReadScanEx(int unused);                                    // 8
    virtual bool StartScanJob();                                            // 9
    // UsbScanner builds its scan from the state the last accepted SetScanParameter left, so that
    // call comes first. StopScan releases the unit reservation StartScan keeps on success.
    virtual bool StartScan();                                               // 10
    virtual bool StopScan();                                                // 11
    virtual bool StopScanJob();                                             // 12
    virtual bool TerminateDriver();                                         // 13
    // Both status queries first give driverError through ReportDriverError. The plain form narrows
    // the rest to one byte, while the Ex form keeps the 32-bit detail code.
    virtual bool GetScannerStatus(uint8_t* a, uint8_t* b, uint8_t* c, uint8_t* status);     // 14
    virtual bool GetScannerStatusEx(uint8_t* a, uint8_t* b, uint8_t* c, uint32_t* status);  // 15
    virtual bool GetEOPStatus();                                            // 16
    virtual bool SetPrintPortMode(uint8_t mode);                            // 17
    virtual bool SendRawDataControl(const void* record);                    // 18
    virtual bool SetRepairValueToNVRam(const void* record);                 // 19
    virtual bool InitializeNVM(const void* record);                         // 20
    virtual bool CheckNVMData(const void* record);                          // 21
    virtual bool MotorSpeedTest(int a, int b, int c, int d, int e, int f, int g);  // 22 (not exported)
    virtual bool TestNVM();                                                 // 23
    virtual bool ShadingCalibration(uint8_t value);                         // 24
    virtual bool GetLightStatus(uint8_t* status);                           // 25
    virtual bool TruncateScanLength(int unused);                            // 26
    virtual bool GetEOPStatusEx(int unused);                                // 27
    virtual bool SlowDownScanSpeed();                                       // 28
    virtual bool SpeedUpScanSpeed();                                        // 29
    // UsbScanner ignores the third argument, always sends 512 bytes, and maps a channel outside 1
    // to 3 onto qualifier 1.
    virtual bool SetGamma16BitTable(const uint16_t* table, int channel, int unused);  // 30
    virtual bool GetRawDataInfo(void* record);                              // 31
    virtual bool DoHousekeeping(int value);                                 // 32
    // UsbScanner enables the fast mode only for mode 1, and SetScanParameter clears it. It
    // therefore takes effect only when set between SetScanParameter and StartScan.
    virtual bool SetSpeedMode(uint8_t mode);                                // 33
    virtual bool DoCalibration(int a, int b, int c);                        // 34
    virtual bool GetColorMatrix(void* matrix);                              // 35
    virtual bool GetLCD_String(char* buffer, uint32_t* length);             // 36
    virtual bool SetLCD_String(const char* text, uint32_t length);          // 37
    virtual bool DetectOtherAccessories(uint8_t* buffer, uint32_t length);  // 38
    virtual bool SetPowerSaveTime(uint16_t minutes);                        // 39
    virtual bool FlatbedTransLightSwitch(uint8_t selector);                 // 40
    virtual bool ResetPushButton();                                         // 41
    virtual bool CheckPushButton(uint16_t* button);                         // 42
    virtual bool LampOn();                                                  // 43
    virtual bool LampOff();                                                 // 44
    // These two slots return an int rather than a success flag; UsbScanner returns 0 from both.
    virtual int TuneScanLength(int a, int b, int c);                        // 45
    virtual int SwitchStrip(int unused);                                    // 46
    virtual bool WriteFlashRAMData(const void* data, uint32_t length, int area);  // 47
    virtual bool ReadFlashRAMData(void* buffer, uint32_t length, int area);       // 48
    virtual bool ReadFlashRAMInfo(void* directory);                         // 49
    virtual bool ReadPushButton(int value);                                 // 50
    virtual bool InitialButton(void* record);                               // 51
    virtual bool GetADFStatus(uint8_t* paperPresent);                       // 52
    virtual bool SetColorMatrix(const void* matrix);                        // 53
    virtual bool DetectFirmwareStatus(void* record);                        // 54
    virtual bool SendAsicRegister(uint16_t address, uint8_t value);         // 55
    virtual bool ResetScanner(int unused);                                  // 56
    virtual bool DownLoadFirmware(const char* path);                        // 57
    virtual bool SetControlPanelParm(int index, uint8_t value);             // 58
    virtual bool GetControlPanelParm(int index, uint8_t* value);            // 59
    virtual bool WriteAsicRegister(uint16_t address, uint8_t value);        // 60
    virtual bool ReadAsicRegister(uint16_t address, uint8_t* value);        // 61
    virtual bool DoPaperFeed();                                             // 62
    virtual bool SetConvolution(const uint8_t k[5], uint8_t b6);            // 63
    virtual bool ReadCaliFormat(void* record);                              // 64
    virtual bool ReadPRNURaw(void* buffer, uint32_t* length);               // 65
    virtual bool SaveFirmDebug();                                           // 66
    // This is the only slot with no result. UsbScanner's version signals the session and sends
    // RELEASE UNIT mode 1 without waiting for the scan thread.
    virtual void DoCancel();                                                // 67
    virtual bool SendEdgeData(const void* record, int side);                // 68
    virtual bool ReadEdgeData(void* record, int side);                      // 69
    virtual bool SetMemberOfStructure(int a, int b, const void* table, int d, int e);  // 70
    virtual bool ReadLcdInformation(void* record);                          // 71
    virtual bool ReadAppList(uint16_t* value);                              // 72
    virtual bool SendAppList(uint16_t value);                               // 73
    virtual bool SendApplistAndCheckSum(uint32_t length, const void* data); // 74
    virtual bool SendApplistKey();                                          // 75
    virtual bool SendRegisterInfoStatus(int value);                         // 76
    virtual bool SendPrintableArea(const void* record);                     // 77
    virtual bool SetSimulatePushButton(const void* record);                 // 78
    virtual bool SendButtonID(uint16_t code);                               // 79
    virtual bool GetLCDText(char* buffer);                                  // 80
    virtual bool GetBackgroundRaster(void* buffer, uint32_t length);        // 81
    virtual bool SetImageVerticalMag(uint32_t value);                       // 82
    virtual bool GetImageVerticalMag(uint32_t* value);                      // 83
    virtual bool SetImgSkewDegree(uint32_t a, uint32_t b);                  // 84
    virtual bool GetImgSkewDegree(uint32_t* a, uint32_t* b);                // 85
    virtual bool ReadPrintableArea(void* record);                           // 86
    virtual bool SetAdjEdgeData(uint16_t a, uint16_t b);                    // 87
    virtual bool GetAdjEdgeData(uint16_t* a, uint16_t* b);                  // 88
    virtual bool ReadNVRAMData(uint32_t address, uint32_t length, void* buffer);  // 89
    virtual bool ReadNVRAM(void* buffer, uint32_t length);                  // 90
    virtual bool GetFirmwareVersion(void* record);                          // 91
    virtual bool SendFinishCmd();                                           // 92
    // Virtual so that deleting a scanner through this type runs the derived destructor, which in
    // UsbScanner stops a running session.
    virtual ~ScannerBase();

    // 0 = none; 129 no device (155 no permission to open it, 162 it is busy),
    // 2000 busy, 2023 lock unusable.
    uint32_t driverError = 0;
    // True only for the plain "no device" scanner.
    virtual bool IsNoDevice() const { return true; }

    // The job reserve and release that bracket a scan job (RESERVE/RELEASE
    // UNIT mode 2 on the MFP, nothing on the others).
    virtual bool JobReserve() { return false; }
    // UsbScanner returns true from both. On release it sets the scan source to 2, so GetADFStatus
    // treats the device as off the flatbed until SetScanParameter sets the source again.
    virtual bool JobRelease() { return false; }

protected:
    // The driverError part of the status queries: true when it answered.
    bool ReportDriverError(uint8_t* status8, uint32_t* status32);
};

}  // namespace tq482::scanner
