// A second process for the driver-lock tests.
//   lock_probe get      try the lock once; exit 0 acquired, 1 busy (2000), 2 unusable (2023)
//   lock_probe setjob   set the shared scan-job flag and exit without clearing it
//   lock_probe hold     take the lock and exit without releasing it
//   lock_probe clearjob clear the shared scan-job flag; exit 0 when it is clear after
#include <cstring>

#include "scanner/transport/driver_lock.h"

int main(int argc, char** argv) {
    using namespace tq482::scanner;
    if (argc != 2) return 100;
    DriverLock& lock = DriverLock::Process();
    lock.SetWaitMs(200);
    if (std::strcmp(argv[1], "get") == 0) {
        uint32_t e = GetSYSControl("InitializeScanner");
        if (e == 0) ReleaseSYSControl("InitializeScanner");
        return e == 0 ? 0 : e == kDriverBusy ? 1 : e == kDriverLockUnusable ? 2 : 3;
    }
    if (std::strcmp(argv[1], "setjob") == 0) {
        lock.SetSharedJobFlag(true);
        return 0;
    }
    if (std::strcmp(argv[1], "clearjob") == 0) {
        lock.SetSharedJobFlag(false);
        return lock.SharedJobFlag() ? 1 : 0;
    }
    if (std::strcmp(argv[1], "hold") == 0) return GetSYSControl("StartScan") == 0 ? 0 : 1;
    return 100;
}
