// The printer port as the spooler gives it to a language monitor: the port
// monitor's function table (open, start document, write, read, end
// document, close, printer data from the port with device control codes).
// The language monitor receives the table with every port it opens and
// calls nothing else for I/O.
//
// Ports behind the table: USB (the printer interface on platform/usb, one
// pipe held for the port's life), FILE (a spool sink: a file or a
// descriptor) and a scripted double for tests. Each is a C++ `Port` made by
// a `PortMonitor`; `PortMonitor::Table()` gives the C table whose handles
// are those objects.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/spool_sink/spool_sink.h"
#include "platform/usb/usb.h"

namespace tq482::platform {

using BOOL = int;
using DWORD = uint32_t;
using HANDLE = void*;

// Error codes of SetLastError / GetLastError (per thread).
inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_NOT_SUPPORTED = 50;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_INVALID_LEVEL = 124;
inline constexpr DWORD ERROR_BUSY = 170;
inline constexpr DWORD ERROR_DEVICE_NOT_CONNECTED = 1167;
inline constexpr DWORD ERROR_WRITE_FAULT = 29;
inline constexpr DWORD ERROR_READ_FAULT = 30;
inline constexpr DWORD ERROR_INVALID_PRINT_MONITOR = 3007;
void SetLastError(DWORD error);
DWORD GetLastError();

// Device control codes of GetPrinterDataFromPort.
inline constexpr DWORD kIoctlReadStatus = 0x22003C;  // USB vendor read: the 96-byte status reply
inline constexpr DWORD kIoctlJobControl = 0x220038;  // USB vendor write: one request byte (1 = drop the job)
inline constexpr DWORD kIoctlDeviceId = 0x16000C;    // the device ID string (length-prefixed)

// Document information, level 2 (the only level the monitor accepts).
struct DOC_INFO_2 {
    const char16_t* pDocName = nullptr;
    const char16_t* pOutputFile = nullptr;
    const char16_t* pDatatype = nullptr;
    DWORD dwMode = 0;
    DWORD JobId = 0;
};

// The port monitor's table. hMonitor is passed to OpenPort; every other
// entry takes the port handle OpenPort returned. Each returns TRUE (1) or
// FALSE (0) with the reason in GetLastError().
struct PORTMONITOR {
    HANDLE hMonitor = nullptr;
    BOOL (*pfnOpenPort)(HANDLE hMonitor, const char16_t* pName, HANDLE* pHandle) = nullptr;
    BOOL (*pfnStartDocPort)(HANDLE hPort, const char16_t* pPrinterName, DWORD JobId, DWORD Level,
                            const void* pDocInfo) = nullptr;
    BOOL (*pfnWritePort)(HANDLE hPort, const uint8_t* pBuffer, DWORD cbBuf, DWORD* pcbWritten) = nullptr;
    BOOL (*pfnReadPort)(HANDLE hPort, uint8_t* pBuffer, DWORD cbBuf, DWORD* pcbRead) = nullptr;
    BOOL (*pfnEndDocPort)(HANDLE hPort) = nullptr;
    BOOL (*pfnClosePort)(HANDLE hPort) = nullptr;
    BOOL (*pfnGetPrinterDataFromPort)(HANDLE hPort, DWORD ControlID, const char16_t* pValueName,
                                      const void* lpInBuffer, DWORD cbInBuffer, void* lpOutBuffer,
                                      DWORD cbOutBuffer, DWORD* lpcbReturned) = nullptr;
};

// One opened port. Calls return false with SetLastError on failure.
class Port {
public:
    virtual ~Port() = default;
    virtual bool StartDoc(const std::u16string& printerName, DWORD jobId) { (void)printerName, (void)jobId; return true; }
    // Offers cbBuf bytes; *written is what the device took (0 .. cbBuf). A
    // device that takes nothing for now is a success with 0 written.
    virtual bool Write(const uint8_t* data, DWORD cbBuf, DWORD* written) = 0;
    virtual bool Read(uint8_t* data, DWORD cbBuf, DWORD* read) = 0;
    virtual bool EndDoc() { return true; }
    virtual bool GetPrinterData(DWORD controlId, const void* in, DWORD inSize, void* out, DWORD outSize,
                                DWORD* returned) = 0;
};

class PortMonitor {
public:
    virtual ~PortMonitor() = default;
    // Null (with SetLastError) when the port cannot be opened.
    virtual std::unique_ptr<Port> OpenPort(const std::u16string& name) = 0;
    // The function table over this monitor (valid while it lives).
    const PORTMONITOR* Table();

private:
    PORTMONITOR table_;
    bool filled_ = false;
};

// USB: the index-th device with a printer interface on `bus`; each opened
// port holds its pipe until it is closed. writeTimeoutMs bounds how long a
// device that takes nothing holds a write.
std::unique_ptr<PortMonitor> MakeUsbPortMonitor(std::shared_ptr<usb::Bus> bus, int index,
                                                uint32_t writeTimeoutMs = 2000);

// FILE: every opened port writes to the sink the factory makes (a file, a
// descriptor); reads give nothing and device controls are not supported.
std::unique_ptr<PortMonitor> MakeFilePortMonitor(std::function<std::unique_ptr<SpoolSink>()> openSink);

// Test double: the port takes bytes by a script, answers device controls
// from a queue of replies, and records every call.
class ScriptedPortMonitor : public PortMonitor {
public:
    struct Control {
        DWORD code;
        std::vector<uint8_t> in;
    };
    struct State {
        std::mutex mutex;
        std::vector<uint8_t> written;          // every byte taken
        std::vector<size_t> writeCalls;        // bytes offered per write call
        std::deque<DWORD> takes;               // bytes the next write calls take (then: all)
        std::deque<std::string> statusReplies; // replies to kIoctlReadStatus (then: fails)
        std::vector<Control> controls;         // every device control
        bool failOpen = false;
        bool failWrites = false;
        int opens = 0, closes = 0, startDocs = 0, endDocs = 0;
        std::vector<std::u16string> openedNames;
    };
    std::unique_ptr<Port> OpenPort(const std::u16string& name) override;
    State& state() { return *state_; }

private:
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace tq482::platform
