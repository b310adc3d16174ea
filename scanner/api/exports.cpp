// The exported functions of "cobalt": each one runs the current scanner's
// operation under the lock rule of its slot.
//   locked       GetSYSControl / operation / ReleaseSYSControl
//   outside job  locked while this process has no scan job open, else direct
//   no lock      direct
// The scan exports (StartScan, StopScan, StartScanJob, StopScanJob) also keep
// the job flags; every failure after the lock was taken undoes what was done.
#include "scanner/api/cobalt.h"
#include "scanner/api/driver.h"
#include "scanner/api/mfp_scanner.h"
#include "scanner/transport/cobalt_trace.h"
#include "scanner/transport/driver_lock.h"

using tq482::scanner::CurrentScanner;
using tq482::scanner::DriverLock;
using tq482::scanner::ErrorState;
using tq482::scanner::ScannerBase;

namespace {

// Takes the lock; on failure records the driver error. Taking it clears the
// error of an earlier refusal (the "no device" scanner keeps its 129).
bool Take(ScannerBase& s, const char* name) {
    if (uint32_t e = tq482::scanner::GetSYSControl(name)) {
        if (!s.IsNoDevice()) s.driverError = e;
        return false;
    }
    if (!s.IsNoDevice()) s.driverError = 0;
    return true;
}

// Runs f under the lock and returns its value as an int (0 when the lock
// cannot be taken).
template <class F>
int LockedValue(const char* name, F f) {
    ScannerBase& s = CurrentScanner();
    if (!Take(s, name)) return 0;
    const int r = static_cast<int>(f(s));
    tq482::scanner::ReleaseSYSControl(name);
    return r;
}

template <class F>
int Locked(const char* name, F f) {
    return LockedValue(name, [&](ScannerBase& s) { return f(s) ? 1 : 0; });
}

template <class F>
int OutsideJob(const char* name, F f) {
    if (!DriverLock::Process().outsideJob) return f(CurrentScanner()) ? 1 : 0;
    return Locked(name, f);
}

template <class F>
int NoLock(F f) {
    return f(CurrentScanner()) ? 1 : 0;
}

// Runs an undo step without letting its own outcome replace the failure
// the caller is to hear about.
template <class F>
void Undo(ScannerBase& s, F f) {
    auto* codes = dynamic_cast<ErrorState*>(&s);
    const ErrorState::Codes saved = codes ? codes->Get() : ErrorState::Codes{};
    f();
    if (codes) codes->Set(saved.byErrorCode, saved.dwErrorCode);
}

void ClearJobFlags(DriverLock& lock) {
    lock.jobOwner = false;
    lock.SetSharedJobFlag(false);
}

// The lock a scan or job holds belongs to the thread that started it; only
// that thread can release it. A stop from another thread is refused with
// nothing changed (driver busy), so the scan can still be stopped properly
// instead of being reported stopped while the lock stays held.
bool HoldsTheJobLock(DriverLock& lock, ScannerBase& s, const char* name) {
    if (lock.HeldByThisThread()) return true;
    tq482::scanner::CobaltTrace("%s: the lock is held by the thread that started the scan\n", name);
    if (!s.IsNoDevice()) s.driverError = tq482::scanner::kDriverBusy;
    return false;
}

bool IsMfp(ScannerBase& s) { return dynamic_cast<tq482::scanner::MfpScanner*>(&s) != nullptr; }

}  // namespace

#define LOCKED(label, call) return Locked(label, [&](ScannerBase& s) { return s.call; })
#define OUTSIDE_JOB(label, call) return OutsideJob(label, [&](ScannerBase& s) { return s.call; })
#define NO_LOCK(call) return NoLock([&](ScannerBase& s) { return s.call; })

extern "C" {

int InitializeDriver(void) { return tq482::scanner::InitializeDriverState() ? 1 : 0; }

int TerminateDriver(void) {
    tq482::scanner::AbandonOwnScan();
    return Locked("TerminateDriver", [](ScannerBase& s) {
        s.TerminateDriver();
        tq482::scanner::TerminateDriverState();
        return true;
    });
}

int StartScan(void) {
    DriverLock& lock = DriverLock::Process();
    ScannerBase& s = CurrentScanner();
    if (!lock.outsideJob) return s.StartScan() ? 1 : 0;
    if (!Take(s, "StartScan")) return 0;
    if (!s.JobReserve()) {
        tq482::scanner::ReleaseSYSControl("StartScan");
        return 0;
    }
    lock.jobOwner = true;
    lock.SetSharedJobFlag(true);
    if (!s.StartScan()) {
        Undo(s, [&] { s.JobRelease(); });
        ClearJobFlags(lock);
        tq482::scanner::ReleaseSYSControl("StartScan");
        return 0;
    }
    return 1;  // the lock stays taken until StopScan
}

int StopScan(void) {
    DriverLock& lock = DriverLock::Process();
    ScannerBase& s = CurrentScanner();
    if (!lock.outsideJob) return s.StopScan() ? 1 : 0;
    if (!lock.jobOwner) {
        tq482::scanner::ReleaseSYSControl("StopScan");
        return 1;
    }
    if (!HoldsTheJobLock(lock, s, "StopScan")) return 0;
    const bool ok = s.StopScan();
    if (ok) s.JobRelease();
    ClearJobFlags(lock);
    const bool released = tq482::scanner::ReleaseSYSControl("StopScan");
    return ok && released ? 1 : 0;
}

int StartScanJob(void) {
    DriverLock& lock = DriverLock::Process();
    ScannerBase& s = CurrentScanner();
    if (!Take(s, "StartScanJob")) return 0;
    lock.jobOwner = true;
    lock.SetSharedJobFlag(true);
    lock.outsideJob = false;
    if (!s.JobReserve()) {
        ClearJobFlags(lock);
        lock.outsideJob = true;
        tq482::scanner::ReleaseSYSControl("StartScanJob");
        return 0;
    }
    return 1;  // the lock stays taken until StopScanJob
}

int StopScanJob(void) {
    DriverLock& lock = DriverLock::Process();
    ScannerBase& s = CurrentScanner();
    if (!lock.jobOwner && lock.SharedJobFlag()) {
        // Another process's job: only its owner may end it.
        tq482::scanner::CobaltTrace("StopScanJob: the open job belongs to another process\n");
        if (!s.IsNoDevice()) s.driverError = tq482::scanner::kDriverBusy;
        return 0;
    }
    if (lock.jobOwner && !HoldsTheJobLock(lock, s, "StopScanJob")) return 0;
    if (lock.jobOwner && !lock.outsideJob) s.JobRelease();
    ClearJobFlags(lock);
    lock.outsideJob = true;
    tq482::scanner::ReleaseSYSControl("StopScanJob");
    return 1;
}

int InitializeScanner(void) { LOCKED("InitializeScanner", InitializeScanner()); }
int SetGammaTable(const uint8_t* table, int channel, int entries) {
    OUTSIDE_JOB("SetGammaTable", SetGammaTable(table, channel, entries));
}
int GetScannerAbility(ScannerAbility* a) { LOCKED("GetScannerAbility", GetScannerAbility(a)); }
int GetScannerAbilityEx(ScannerAbilityEx* a) { LOCKED("GetScannerAbilityEx", GetScannerAbilityEx(a)); }
int ReadNVMData(void* r) { LOCKED("ReadNVMData", ReadNVMData(r)); }
int WriteNVMData(const void* r) { LOCKED("WriteNVMData", WriteNVMData(r)); }
int SetScanParameter(ScanParameter* p) { OUTSIDE_JOB("SetScanParameter", SetScanParameter(p)); }
int ReadScan(int unused, uint8_t* buffer, uint32_t byteCount) { NO_LOCK(ReadScan(unused, buffer, byteCount)); }
int ReadScanEx(int unused) { NO_LOCK(ReadScanEx(unused)); }
int GetScannerStatus(uint8_t* a, uint8_t* b, uint8_t* c, uint8_t* status) {
    NO_LOCK(GetScannerStatus(a, b, c, status));
}
int GetScannerStatusEx(uint8_t* a, uint8_t* b, uint8_t* c, uint32_t* status) {
    NO_LOCK(GetScannerStatusEx(a, b, c, status));
}
int GetEOPStatus(void) { NO_LOCK(GetEOPStatus()); }
int SetPrintPortMode(uint8_t mode) { LOCKED("SetPrintPortMode", SetPrintPortMode(mode)); }
int SendRawDataControl(const void* r) { LOCKED("SendRawDataControl", SendRawDataControl(r)); }
int SetRepairValueToNVRam(const void* r) { LOCKED("SetRepairValueToNVRam", SetRepairValueToNVRam(r)); }
int InitializeNVM(const void* r) { LOCKED("InitializeNVM", InitializeNVM(r)); }
int CheckNVMData(const void* r) {
    if (!IsMfp(CurrentScanner())) return 1;
    LOCKED("CheckNVMData", CheckNVMData(r));
}
int TestNVM(void) { LOCKED("TestNVM", TestNVM()); }
int ShadingCalibration(uint8_t v) { LOCKED("ShadingCalibration", ShadingCalibration(v)); }
int GetLightStatus(uint8_t* status) { LOCKED("GetLightStatus", GetLightStatus(status)); }
int TruncateScanLength(int v) { LOCKED("TruncateScanLength", TruncateScanLength(v)); }
int GetEOPStatusEx(int v) { NO_LOCK(GetEOPStatusEx(v)); }
int SlowDownScanSpeed(void) { NO_LOCK(SlowDownScanSpeed()); }
int SpeedUpScanSpeed(void) { NO_LOCK(SpeedUpScanSpeed()); }
int SetGamma16BitTable(const uint16_t* table, int channel, int unused) {
    NO_LOCK(SetGamma16BitTable(table, channel, unused));
}
int GetRawDataInfo(void* r) { LOCKED("GetRawDataInfo", GetRawDataInfo(r)); }
int DoHousekeeping(int v) { LOCKED("DoHousekeeping", DoHousekeeping(v)); }
int SetSpeedMode(uint8_t mode) { LOCKED("SetSpeedMode", SetSpeedMode(mode)); }
int DoCalibration(int a, int b, int c) { LOCKED("DoCalibration", DoCalibration(a, b, c)); }
int GetColorMatrix(void* m) { LOCKED("GetColorMatrix", GetColorMatrix(m)); }
int GetLCD_String(char* buffer, uint32_t* length) { LOCKED("GetLCD_String", GetLCD_String(buffer, length)); }
int SetLCD_String(const char* text, uint32_t length) { LOCKED("SetLCD_String", SetLCD_String(text, length)); }
int DetectOtherAccessories(uint8_t* buffer, uint32_t length) {
    LOCKED("DetectOtherAccessories", DetectOtherAccessories(buffer, length));
}
int SetPowerSaveTime(uint16_t minutes) { LOCKED("SetPowerSaveTime", SetPowerSaveTime(minutes)); }
int FlatbedTransLightSwitch(uint8_t selector) { LOCKED("ReadPushButton", FlatbedTransLightSwitch(selector)); }
int ResetPushButton(void) { LOCKED("ResetPushButton", ResetPushButton()); }
int CheckPushButton(uint16_t* button) { LOCKED("CheckPushButton", CheckPushButton(button)); }
int LampOn(void) { LOCKED("LampOn", LampOn()); }
int LampOff(void) { LOCKED("LampOff", LampOff()); }
int TuneScanLength(int a, int b, int c) {
    return LockedValue("TuneScanLength", [&](ScannerBase& s) { return s.TuneScanLength(a, b, c); });
}
int SwitchStrip(int v) {
    return LockedValue("SwitchStrip", [&](ScannerBase& s) { return s.SwitchStrip(v); });
}
int WriteFlashRAMData(const void* data, uint32_t length, int area) {
    LOCKED("WriteFlashRAMData", WriteFlashRAMData(data, length, area));
}
int ReadFlashRAMData(void* buffer, uint32_t length, int area) {
    LOCKED("ReadFlashRAMData", ReadFlashRAMData(buffer, length, area));
}
int ReadFlashRAMInfo(void* d) { LOCKED("ReadFlashRAMInfo", ReadFlashRAMInfo(d)); }
int ReadPushButton(int v) {
    if (DriverLock::Process().SharedJobFlag()) return 1;
    LOCKED("ReadPushButton", ReadPushButton(v));
}
int InitialButton(void* r) { LOCKED("InitialButton", InitialButton(r)); }
int GetADFStatus(uint8_t* paper) { OUTSIDE_JOB("GetADFStatus", GetADFStatus(paper)); }
int SetColorMatrix(const void* m) { LOCKED("SetColorMatrix", SetColorMatrix(m)); }
int DetectFirmwareStatus(void* r) { LOCKED("DetectFirmwareStatus", DetectFirmwareStatus(r)); }
int SendAsicRegister(uint16_t address, uint8_t value) { LOCKED("SendAsicRegister", SendAsicRegister(address, value)); }
int ResetScanner(int v) { NO_LOCK(ResetScanner(v)); }
int DownLoadFirmware(const char* path) { LOCKED("DownLoadFirmware", DownLoadFirmware(path)); }
int SetControlPanelParm(int index, uint8_t value) { LOCKED("SetControlPanelParm", SetControlPanelParm(index, value)); }
int GetControlPanelParm(int index, uint8_t* value) { LOCKED("GetControlPanelParm", GetControlPanelParm(index, value)); }
int WriteAsicRegister(uint16_t address, uint8_t value) {
    LOCKED("WriteAsicRegister", WriteAsicRegister(address, value));
}
int ReadAsicRegister(uint16_t address, uint8_t* value) { LOCKED("ReadAsicRegister", ReadAsicRegister(address, value)); }
int DoPaperFeed(void) { LOCKED("DoPaperFeed", DoPaperFeed()); }
int SetConvolution(uint8_t k0, uint8_t k1, uint8_t k2, uint8_t k3, uint8_t k4, uint8_t k5) {
    const uint8_t k[5] = {k0, k1, k2, k3, k4};
    LOCKED("SetConvolution", SetConvolution(k, k5));
}
int ReadCaliFormat(void* r) { LOCKED("ReadCaliFormat", ReadCaliFormat(r)); }
int ReadPRNURaw(void* buffer, uint32_t* length) { LOCKED("ReadPRNURaw", ReadPRNURaw(buffer, length)); }
int SaveFirmDebug(void) { LOCKED("SaveFirmDebug", SaveFirmDebug()); }
void DoCancel(void) {
    // Only a scan this process started is cancelled; a process without one
    // would otherwise abort whatever scan another process runs on the device.
    if (!DriverLock::Process().jobOwner) {
        tq482::scanner::CobaltTrace("DoCancel: no scan of this process to cancel\n");
        return;
    }
    CurrentScanner().DoCancel();
}
int SendEdgeData(const void* r, int side) { LOCKED("SendEdgeData", SendEdgeData(r, side)); }
int ReadEdgeData(void* r, int side) { LOCKED("ReadEdgeData", ReadEdgeData(r, side)); }
// Takes the lock like every other NVRAM writer, so no other process's
// transaction runs between its address and data phases.
int SetMemberOfStructure(int a, int b, const void* table, int d, int e) {
    LOCKED("SetMemberOfStructure", SetMemberOfStructure(a, b, table, d, e));
}
int ReadLcdInformation(void* r) { LOCKED("ReadLcdInformation", ReadLcdInformation(r)); }
int ReadAppList(uint16_t* v) { LOCKED("ReadAppList", ReadAppList(v)); }
int SendAppList(uint16_t v) { LOCKED("SendAppList", SendAppList(v)); }
int SendApplistAndCheckSum(uint32_t length, const void* data) {
    LOCKED("SendApplistAndCheckSum", SendApplistAndCheckSum(length, data));
}
int SendApplistKey(void) { LOCKED("SendApplistKey", SendApplistKey()); }
int SendRegisterInfoStatus(int v) { NO_LOCK(SendRegisterInfoStatus(v)); }
int SendPrintableArea(const void* r) { LOCKED("SendPrintableArea", SendPrintableArea(r)); }
int SetSimulatePushButton(const void* r) { LOCKED("SetSimulatePushButton", SetSimulatePushButton(r)); }
int SendButtonID(uint16_t code) { LOCKED("SendButtonID", SendButtonID(code)); }
int GetLCDText(char* buffer) { LOCKED("GetLCDText", GetLCDText(buffer)); }
int GetBackgroundRaster(void* buffer, uint32_t length) { LOCKED("GetBackgroundRaster", GetBackgroundRaster(buffer, length)); }
int SetImageVerticalMag(uint32_t v) { LOCKED("SetImageVerticalMag", SetImageVerticalMag(v)); }
int GetImageVerticalMag(uint32_t* v) { LOCKED("GetImageVerticalMag", GetImageVerticalMag(v)); }
int SetImgSkewDegree(uint32_t a, uint32_t b) { LOCKED("SetImgSkewDegree", SetImgSkewDegree(a, b)); }
int GetImgSkewDegree(uint32_t* a, uint32_t* b) { LOCKED("GetImgSkewDegree", GetImgSkewDegree(a, b)); }
int ReadPrintableArea(void* r) { LOCKED("SendPrintableArea", ReadPrintableArea(r)); }
int SetAdjEdgeData(uint16_t a, uint16_t b) { LOCKED("SendAdjEdgeData", SetAdjEdgeData(a, b)); }
int GetAdjEdgeData(uint16_t* a, uint16_t* b) { LOCKED("ReadAdjEdgeData", GetAdjEdgeData(a, b)); }
int ReadNVRAMData(uint32_t address, uint32_t length, void* buffer) {
    LOCKED("ReadNVRAMData", ReadNVRAMData(address, length, buffer));
}
int ReadNVRAM(void* buffer, uint32_t length) { LOCKED("ReadNVRAM", ReadNVRAM(buffer, length)); }
int GetFirmwareVersion(void* r) { LOCKED("GetFirmwareVersion", GetFirmwareVersion(r)); }
int SendFinishCmd(void) { LOCKED("SendFinishCmd", SendFinishCmd()); }

}  // extern "C"

// Unloading (or process exit) ends this process's own scan first, so the
// reading thread never outlives the library and the job flag does not stay set.
__attribute__((destructor)) static void CobaltUnload() { tq482::scanner::AbandonOwnScan(); }
