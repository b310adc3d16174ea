// The language monitor's interface to its host (the spooler, or the tq482
// backend on Linux): `InitializeMonitorEx` fills a table of operations; the
// host opens a port through it, handing over the port monitor's own table
// (platform/portmon), and runs documents on it.
#pragma once
#include "platform/portmon/portmon.h"

namespace tq482::langmon {

using platform::BOOL;
using platform::DWORD;
using platform::HANDLE;
using platform::PORTMONITOR;

struct LANGMONITOR {
    BOOL (*pfnOpenPortEx)(const char16_t* pPortName, const PORTMONITOR* pPortMonitor, HANDLE* pHandle);
    BOOL (*pfnStartDocPort)(HANDLE hPort, const char16_t* pPrinterName, DWORD JobId, DWORD Level,
                            const void* pDocInfo);
    BOOL (*pfnWritePort)(HANDLE hPort, const uint8_t* pBuffer, DWORD cbBuf, DWORD* pcbWritten);
    BOOL (*pfnReadPort)(HANDLE hPort, uint8_t* pBuffer, DWORD cbBuf, DWORD* pcbRead);
    BOOL (*pfnEndDocPort)(HANDLE hPort);
    BOOL (*pfnClosePort)(HANDLE hPort);
    BOOL (*pfnGetPrinterDataFromPort)(HANDLE hPort, DWORD ControlID, const char16_t* pValueName,
                                      const void* lpInBuffer, DWORD cbInBuffer, void* lpOutBuffer,
                                      DWORD cbOutBuffer, DWORD* lpcbReturned);
    // The calling thread's last error as the monitor set it (a loaded
    // monitor keeps its own).
    DWORD (*pfnGetLastError)();
};

struct MONITOREX {
    DWORD dwMonitorSize = sizeof(LANGMONITOR);
    LANGMONITOR Monitor{};
};

using InitializeMonitorExFn = BOOL (*)(const char16_t* pRegistryRoot, MONITOREX* pMonitor);

}  // namespace tq482::langmon

// The module's only export. Fails with ERROR_INVALID_PARAMETER when the
// registry path is empty.
extern "C" tq482::langmon::BOOL InitializeMonitorEx(const char16_t* pRegistryRoot,
                                                    tq482::langmon::MONITOREX* pMonitor);
