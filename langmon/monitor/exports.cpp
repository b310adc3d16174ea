// The module's export: InitializeMonitorEx hands the host the monitor's
// operations, all served by one LanguageMonitor per process.
#include "common/trace/trace.h"
#include "langmon/monitor/langmon_api.h"
#include "langmon/monitor/monitor.h"

namespace tq482::langmon {
namespace {

// Runs once, as the argument of the static monitor's constructor, so tracing is set up before the
// monitor exists. The monitor takes ownership of the returned link.
std::unique_ptr<StatusLink> Attach() {
    Dbg_Init(kModuleLM);
    Dbg_Msg(1, "LM DLL_PROCESS_ATTACH");
    return MakeWindowStatusLink();
}

// C++ makes the construction of a function-local static thread-safe, so concurrent first calls
// from the host still build exactly one monitor.
LanguageMonitor& Instance() {
    // Made at the first call, ended when the module is unloaded.
    static LanguageMonitor monitor(Attach());
    return monitor;
}

// Each wrapper is a free function so it fits a function pointer in LANGMONITOR. Handle checks
// happen inside the monitor.
BOOL OpenPortEx(const char16_t* name, const PORTMONITOR* pm, HANDLE* h) { return Instance().OpenPortEx(name, pm, h); }
BOOL StartDoc(HANDLE h, const char16_t* printer, DWORD job, DWORD level, const void* info) {
    return Instance().StartDocPort(h, printer, job, level, info);
}
BOOL Write(HANDLE h, const uint8_t* p, DWORD n, DWORD* w) { return Instance().WritePort(h, p, n, w); }
BOOL Read(HANDLE h, uint8_t* p, DWORD n, DWORD* r) { return Instance().ReadPort(h, p, n, r); }
BOOL EndDoc(HANDLE h) { return Instance().EndDocPort(h); }
BOOL Close(HANDLE h) { return Instance().ClosePort(h); }
BOOL GetData(HANDLE h, DWORD code, const char16_t* name, const void* in, DWORD inSize, void* out, DWORD outSize,
             DWORD* ret) {
    return Instance().GetPrinterDataFromPort(h, code, name, in, inSize, out, outSize, ret);
}

}  // namespace
}  // namespace tq482::langmon

extern "C" tq482::langmon::BOOL InitializeMonitorEx(const char16_t* pRegistryRoot,
                                                    tq482::langmon::MONITOREX* pMonitor) {
    using namespace tq482::langmon;
    if (!pRegistryRoot || !*pRegistryRoot || !pMonitor) {
        tq482::platform::SetLastError(tq482::platform::ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Reports the size of the operation table, not of MONITOREX.
    pMonitor->dwMonitorSize = sizeof(LANGMONITOR);
    // The initializers must follow LANGMONITOR's field order. Read comes before EndDoc, and
    // GetLastError comes last, so the host reads the error this module set.
    pMonitor->Monitor = LANGMONITOR{OpenPortEx, StartDoc, Write, Read, EndDoc, Close, GetData,
                                    tq482::platform::GetLastError};
    return 1;
}
