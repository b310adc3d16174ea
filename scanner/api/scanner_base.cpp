/*
 * Default bodies of ScannerBase's operations. Most return false and do nothing. A group of
 * calibration and read calls returns true without touching their outputs, TuneScanLength and
 * SwitchStrip return 0, and DoCancel has no effect. Only the status queries have logic: they
 * report a pending driverError through ReportDriverError and clear it after one report.
 */
#include "scanner/api/scanner_base.h"

namespace tq482::scanner {

// The plain scanner does nothing: every operation fails except the few that
// succeed without a device.
bool ScannerBase::InitializeScanner() { return false; }
bool ScannerBase::SetGammaTable(const uint8_t*, int, int) { return false; }
bool ScannerBase::GetScannerAbility(ScannerAbility*) { return false; }
bool ScannerBase::GetScannerAbilityEx(ScannerAbilityEx*) { return false; }
bool ScannerBase::ReadNVMData(void*) { return false; }
bool ScannerBase::WriteNVMData(const void*) { return false; }
bool ScannerBase::SetScanParameter(ScanParameter*) { return false; }
bool ScannerBase::ReadScan(int, uint8_t*, uint32_t) { return false; }
bool ScannerBase::ReadScanEx(int) { return false; }
bool ScannerBase::StartScanJob() { return false; }
bool ScannerBase::StartScan() { return false; }
bool ScannerBase::StopScan() { return false; }
bool ScannerBase::StopScanJob() { return false; }
bool ScannerBase::TerminateDriver() { return false; }
bool ScannerBase::GetEOPStatus() { return false; }
bool ScannerBase::SetPrintPortMode(uint8_t) { return false; }
bool ScannerBase::SendRawDataControl(const void*) { return false; }
bool ScannerBase::SetRepairValueToNVRam(const void*) { return false; }
bool ScannerBase::InitializeNVM(const void*) { return false; }
bool ScannerBase::CheckNVMData(const void*) { return false; }
bool ScannerBase::MotorSpeedTest(int, int, int, int, int, int, int) { return false; }
bool ScannerBase::TestNVM() { return false; }
bool ScannerBase::ShadingCalibration(uint8_t) { return false; }
bool ScannerBase::GetLightStatus(uint8_t*) { return false; }
bool ScannerBase::TruncateScanLength(int) { return false; }
bool ScannerBase::GetEOPStatusEx(int) { return false; }
bool ScannerBase::SlowDownScanSpeed() { return false; }
bool ScannerBase::SpeedUpScanSpeed() { return false; }
bool ScannerBase::SetGamma16BitTable(const uint16_t*, int, int) { return false; }
bool ScannerBase::GetRawDataInfo(void*) { return false; }
bool ScannerBase::DoHousekeeping(int) { return false; }
bool ScannerBase::SetSpeedMode(uint8_t) { return false; }
bool ScannerBase::DoCalibration(int, int, int) { return false; }
bool ScannerBase::GetColorMatrix(void*) { return false; }
bool ScannerBase::GetLCD_String(char*, uint32_t*) { return false; }
bool ScannerBase::SetLCD_String(const char*, uint32_t) { return false; }
bool ScannerBase::DetectOtherAccessories(uint8_t*, uint32_t) { return false; }
bool ScannerBase::SetPowerSaveTime(uint16_t) { return false; }
bool ScannerBase::FlatbedTransLightSwitch(uint8_t) { return false; }
bool ScannerBase::ResetPushButton() { return false; }
bool ScannerBase::CheckPushButton(uint16_t*) { return false; }
bool ScannerBase::LampOn() { return false; }
bool ScannerBase::LampOff() { return false; }
// These two return an int, and the default is 0 rather than a failure flag.
int ScannerBase::TuneScanLength(int, int, int) { return 0; }
int ScannerBase::SwitchStrip(int) { return 0; }
bool ScannerBase::WriteFlashRAMData(const void*, uint32_t, int) { return false; }
bool ScannerBase::ReadFlashRAMData(void*, uint32_t, int) { return false; }
bool ScannerBase::ReadFlashRAMInfo(void*) { return false; }
bool ScannerBase::ReadPushButton(int) { return false; }
bool ScannerBase::InitialButton(void*) { return false; }
bool ScannerBase::GetADFStatus(uint8_t*) { return false; }
bool ScannerBase::SetColorMatrix(const void*) { return false; }
bool ScannerBase::DetectFirmwareStatus(void*) { return false; }
bool ScannerBase::SendAsicRegister(uint16_t, uint8_t) { return false; }
bool ScannerBase::ResetScanner(int) { return false; }
bool ScannerBase::DownLoadFirmware(const char*) { return false; }
bool ScannerBase::SetControlPanelParm(int, uint8_t) { return false; }
bool ScannerBase::GetControlPanelParm(int, uint8_t*) { return false; }
bool ScannerBase::WriteAsicRegister(uint16_t, uint8_t) { return false; }
bool ScannerBase::ReadAsicRegister(uint16_t, uint8_t*) { return false; }
bool ScannerBase::DoPaperFeed() { return false; }
bool ScannerBase::SetConvolution(const uint8_t*, uint8_t) { return false; }
bool ScannerBase::ReadCaliFormat(void*) { return false; }
bool ScannerBase::ReadPRNURaw(void*, uint32_t*) { return false; }
bool ScannerBase::SaveFirmDebug() { return false; }
// Cancelling has no effect here.
void ScannerBase::DoCancel() {}
bool ScannerBase::SendEdgeData(const void*, int) { return false; }
// ReadEdgeData reports success without filling the buffer, while SendEdgeData fails, so a caller
// gets true with its buffer unchanged.
bool ScannerBase::ReadEdgeData(void*, int) { return true; }
bool ScannerBase::SetMemberOfStructure(int, int, const void*, int, int) { return false; }
bool ScannerBase::ReadLcdInformation(void*) { return false; }
bool ScannerBase::ReadAppList(uint16_t*) { return false; }
bool ScannerBase::SendAppList(uint16_t) { return false; }
bool ScannerBase::SendApplistAndCheckSum(uint32_t, const void*) { return false; }
bool ScannerBase::SendApplistKey() { return false; }
bool ScannerBase::SendRegisterInfoStatus(int) { return false; }
bool ScannerBase::SendPrintableArea(const void*) { return false; }
bool ScannerBase::SetSimulatePushButton(const void*) { return false; }
bool ScannerBase::SendButtonID(uint16_t) { return false; }
bool ScannerBase::GetLCDText(char*) { return false; }
bool ScannerBase::GetBackgroundRaster(void*, uint32_t) { return false; }
// The calibration setters and getters through GetAdjEdgeData return true without doing anything,
// so a getter leaves the caller's variables as they were.
bool ScannerBase::SetImageVerticalMag(uint32_t) { return true; }
bool ScannerBase::GetImageVerticalMag(uint32_t*) { return true; }
bool ScannerBase::SetImgSkewDegree(uint32_t, uint32_t) { return true; }
bool ScannerBase::GetImgSkewDegree(uint32_t*, uint32_t*) { return true; }
bool ScannerBase::ReadPrintableArea(void*) { return true; }
bool ScannerBase::SetAdjEdgeData(uint16_t, uint16_t) { return true; }
bool ScannerBase::GetAdjEdgeData(uint16_t*, uint16_t*) { return true; }
// ReadNVRAMData fails, while ReadNVRAM succeeds without filling its buffer.
bool ScannerBase::ReadNVRAMData(uint32_t, uint32_t, void*) { return false; }
bool ScannerBase::ReadNVRAM(void*, uint32_t) { return true; }
// GetFirmwareVersion and SendFinishCmd succeed with no device work and no output.
bool ScannerBase::GetFirmwareVersion(void*) { return true; }
bool ScannerBase::SendFinishCmd() { return true; }

bool ScannerBase::ReportDriverError(uint8_t* status8, uint32_t* status32) {
    // With no pending error the call returns false and both outputs stay untouched.
    if (driverError == 0) return false;
    // 2000 is reported as 150 in the 8-bit status; other codes keep their low 8 bits, e.g. 2005
    // gives 213, while the 32-bit status carries the full code.
    if (status8) *status8 = driverError == 2000 ? 150 : static_cast<uint8_t>(driverError);
    if (status32) *status32 = driverError;
    // Reported once; the "no device" scanner keeps saying so.
    if (!IsNoDevice()) driverError = 0;
    return true;
}

bool ScannerBase::GetScannerStatus(uint8_t*, uint8_t*, uint8_t*, uint8_t* status) {
    // Only the last out-parameter is filled; the first three are ignored, and the result says
    // whether an error was pending.
    return ReportDriverError(status, nullptr);
}
bool ScannerBase::GetScannerStatusEx(uint8_t*, uint8_t*, uint8_t*, uint32_t* status) {
    return ReportDriverError(nullptr, status);
}

// Defined out of line and defaulted; it releases nothing itself.
ScannerBase::~ScannerBase() = default;

}  // namespace tq482::scanner
