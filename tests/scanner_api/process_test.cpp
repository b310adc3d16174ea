// The driver as a shared library used by separate processes.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/locations/locations.h"
#include "sim/scanner/sim_server.h"
#include "tests/scanner_api/api_fixture.h"

extern char** environ;

namespace tq482::scanner {
namespace {

pid_t StartProbe(const char* mode = nullptr) {
    const char* argv[] = {COBALT_PROBE_PATH, COBALT_LIBRARY_PATH, mode, nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, COBALT_PROBE_PATH, nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return -1;
    return pid;
}

int RunProbe(const char* mode = nullptr) {
    const pid_t pid = StartProbe(mode);
    if (pid < 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(CobaltLibraryTest, EveryExportIsBoundByName) {
    void* h = dlopen(COBALT_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(h) << dlerror();
    const char* names[] = {
        "InitializeDriver", "InitializeScanner", "SetGammaTable", "GetScannerAbility", "GetScannerAbilityEx",
        "ReadNVMData", "WriteNVMData", "SetScanParameter", "ReadScan", "ReadScanEx", "StartScanJob", "StartScan",
        "StopScan", "StopScanJob", "TerminateDriver", "GetScannerStatus", "GetScannerStatusEx", "GetEOPStatus",
        "SetPrintPortMode", "SendRawDataControl", "SetRepairValueToNVRam", "InitializeNVM", "CheckNVMData",
        "TestNVM", "ShadingCalibration", "GetLightStatus", "TruncateScanLength", "GetEOPStatusEx",
        "SlowDownScanSpeed", "SpeedUpScanSpeed", "SetGamma16BitTable", "GetRawDataInfo", "DoHousekeeping",
        "SetSpeedMode", "DoCalibration", "GetColorMatrix", "GetLCD_String", "SetLCD_String",
        "DetectOtherAccessories", "SetPowerSaveTime", "FlatbedTransLightSwitch", "ResetPushButton",
        "CheckPushButton", "LampOn", "LampOff", "TuneScanLength", "SwitchStrip", "WriteFlashRAMData",
        "ReadFlashRAMData", "ReadFlashRAMInfo", "ReadPushButton", "InitialButton", "GetADFStatus", "SetColorMatrix",
        "DetectFirmwareStatus", "SendAsicRegister", "ResetScanner", "DownLoadFirmware", "SetControlPanelParm",
        "GetControlPanelParm", "WriteAsicRegister", "ReadAsicRegister", "DoPaperFeed", "SetConvolution",
        "ReadCaliFormat", "ReadPRNURaw", "SaveFirmDebug", "DoCancel", "SendEdgeData", "ReadEdgeData",
        "SetMemberOfStructure", "ReadLcdInformation", "ReadAppList", "SendAppList", "SendApplistAndCheckSum",
        "SendApplistKey", "SendRegisterInfoStatus", "SendPrintableArea", "SetSimulatePushButton", "SendButtonID",
        "GetLCDText", "GetBackgroundRaster", "SetImageVerticalMag", "GetImageVerticalMag", "SetImgSkewDegree",
        "GetImgSkewDegree", "ReadPrintableArea", "SetAdjEdgeData", "GetAdjEdgeData", "ReadNVRAMData", "ReadNVRAM",
        "GetFirmwareVersion", "SendFinishCmd"};
    EXPECT_EQ(std::size(names), 93u);  // 92 operation slots plus InitializeDriver
    for (const char* n : names) EXPECT_TRUE(dlsym(h, n)) << n;
    EXPECT_FALSE(dlsym(h, "_ZN5tq4827scanner10UsbScannerC2ESt10shared_ptrINS_8platform3usb3BusEERKNS0_11DeviceTableE"));
    dlclose(h);
}

// The simulator serves the in-process driver directly and the probe process
// through its socket.
TEST_F(ApiTest, ASecondProcessIsRefusedDuringAScanAndServedAfterIt) {
    sim::SimServer server(sim_, (platform::Locate(platform::Location::RunDir) / "api_process.sock").string());
    ASSERT_TRUE(server.ok()) << server.error();
    ::setenv("TQ482_DEVICE", ("sim:" + server.path()).c_str(), 1);
    Init();
    EXPECT_EQ(RunProbe(), 0);
    ScanParameter p = Window(300, 50, 300);
    ASSERT_EQ(SetScanParameter(&p), 1);
    ASSERT_EQ(StartScan(), 1);
    EXPECT_EQ(RunProbe(), 150);  // driver busy, at once
    std::vector<uint8_t> buf(300 * 50);
    EXPECT_EQ(ReadScan(0, buf.data(), buf.size()), 1);
    EXPECT_EQ(StopScan(), 1);
    EXPECT_EQ(RunProbe(), 0);
    ::unsetenv("TQ482_DEVICE");
}

// Another process may neither cancel this process's scan nor end its job.
TEST_F(ApiTest, AForeignCancelOrJobStopChangesNothing) {
    sim::SimServer server(sim_, (platform::Locate(platform::Location::RunDir) / "api_foreign.sock").string());
    ASSERT_TRUE(server.ok()) << server.error();
    ::setenv("TQ482_DEVICE", ("sim:" + server.path()).c_str(), 1);
    Init();
    ScanParameter p = Window(300, 50, 300);
    std::vector<uint8_t> want;
    ASSERT_TRUE(Scan(p, want));
    ASSERT_EQ(SetScanParameter(&p), 1);
    sim_.ClearTranscript();
    // The device holds the first image block until both foreign calls are made.
    sim_.AddFault({.kind = sim::Fault::Kind::Stall, .opcode = 0x28, .dataType = 0, .nth = 1});
    ASSERT_EQ(StartScan(), 1);
    EXPECT_EQ(RunProbe("cancel"), 0);
    EXPECT_EQ(RunProbe("stopjob"), 150);  // refused: driver busy
    EXPECT_TRUE(DriverLock::Process().SharedJobFlag());
    EXPECT_EQ(RunProbe(), 150);  // so a third process is still kept out
    sim_.ClearFaults();
    std::vector<uint8_t> got(want.size());
    EXPECT_EQ(ReadScan(0, got.data(), got.size()), 1);
    EXPECT_TRUE(got == want);
    for (const auto& r : sim_.Transcript()) EXPECT_FALSE(r.cdb[0] == 0x17 && r.cdb[5] == 1) << "a cancel reached the device";
    EXPECT_EQ(StopScan(), 1);
    EXPECT_FALSE(DriverLock::Process().SharedJobFlag());
    ::unsetenv("TQ482_DEVICE");
}

// Another process's window set between this process's SetScanParameter and
// StartScan (each under a lock hold of its own) does not change what this
// scan reads.
TEST_F(ApiTest, AnotherProcesssWindowBeforeStartScanDoesNotChangeTheImage) {
    sim::SimServer server(sim_, (platform::Locate(platform::Location::RunDir) / "api_window.sock").string());
    ASSERT_TRUE(server.ok()) << server.error();
    ::setenv("TQ482_DEVICE", ("sim:" + server.path()).c_str(), 1);
    Init();
    ScanParameter p = Window(300, 50, 300);  // the probe's size, another place on the glass
    p.Left = 150;
    p.Top = 100;
    std::vector<uint8_t> want;
    ASSERT_TRUE(Scan(p, want));
    ASSERT_EQ(SetScanParameter(&p), 1);
    EXPECT_EQ(RunProbe("scan"), 0);  // sets and scans its own window
    ASSERT_EQ(StartScan(), 1);
    std::vector<uint8_t> got(want.size());
    EXPECT_EQ(ReadScan(0, got.data(), got.size()), 1);
    EXPECT_EQ(StopScan(), 1);
    EXPECT_TRUE(got == want);
    ::unsetenv("TQ482_DEVICE");
}

// A process killed while it holds the lock and a READ is in flight leaves
// nothing behind: the next process scans at once (its first command is not
// answered with the dead one's reply, nor left waiting for it).
TEST_F(ApiTest, AKilledScanningProcessLeavesNothingBehind) {
    sim::SimServer server(sim_, (platform::Locate(platform::Location::RunDir) / "api_killed.sock").string());
    ASSERT_TRUE(server.ok()) << server.error();
    ::setenv("TQ482_DEVICE", ("sim:" + server.path()).c_str(), 1);
    sim_.AddFault({.kind = sim::Fault::Kind::Stall, .opcode = 0x28, .dataType = 0, .nth = 1});
    const pid_t pid = StartProbe("scan");
    ASSERT_GT(pid, 0);
    // Wait until the probe's first image READ is at the device (held there).
    auto readArrived = [&] {
        for (const auto& r : sim_.Transcript())
            if (r.cdb[0] == 0x28 && r.cdb[2] == 0) return true;
        return false;
    };
    for (int i = 0; i < 6000 && !readArrived(); ++i) ::usleep(10000);  // up to a minute on a loaded machine
    ASSERT_TRUE(readArrived());
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_EQ(RunProbe("scan"), 0);
    ::unsetenv("TQ482_DEVICE");
}

}  // namespace
}  // namespace tq482::scanner
