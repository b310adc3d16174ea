/*
 * Adapts C++ Port and PortMonitor objects to the C port monitor table. Table() fills the entries
 * with free functions that cast hMonitor back to the PortMonitor and each port handle back to the
 * Port that OpenPort released. That handle owns its Port until TableClose deletes it. Failures
 * travel through a per-thread last-error value. Three port kinds sit behind the table: USB ports
 * that keep a pipe and reopen it after the device went away, FILE ports that write to a spool
 * sink, and a scripted test port that records each call in state shared with its monitor under a
 * mutex.
 */
#include "platform/portmon/portmon.h"

#include <algorithm>
#include <cstring>

#include "platform/usb/printer_requests.h"

namespace tq482::platform {
namespace {

thread_local DWORD tLastError = ERROR_SUCCESS;

// A null name becomes an empty string, so no std::u16string is ever built from a null pointer.
std::u16string Name(const char16_t* s) { return s ? std::u16string(s) : std::u16string(); }

Port* AsPort(HANDLE h) { return static_cast<Port*>(h); }

BOOL TableOpenPort(HANDLE hMonitor, const char16_t* pName, HANDLE* pHandle) {
    if (!hMonitor || !pName || !pHandle) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // hMonitor is the PortMonitor that Table() stored. release() hands ownership to the caller's
    // handle, and only TableClose deletes it; on failure pHandle is left untouched and OpenPort
    // has set the error.
    std::unique_ptr<Port> port = static_cast<PortMonitor*>(hMonitor)->OpenPort(pName);
    if (!port) return 0;
    *pHandle = port.release();
    return 1;
}

// Level and document info are accepted but ignored; only the printer name and job id reach the
// Port.
BOOL TableStartDoc(HANDLE hPort, const char16_t* pPrinterName, DWORD JobId, DWORD, const void*) {
    if (!hPort) return SetLastError(ERROR_INVALID_HANDLE), 0;
    return AsPort(hPort)->StartDoc(Name(pPrinterName), JobId) ? 1 : 0;
}

BOOL TableWrite(HANDLE hPort, const uint8_t* pBuffer, DWORD cbBuf, DWORD* pcbWritten) {
    // A null buffer is allowed only with a zero length. *pcbWritten is zeroed first so a failing
    // Write still reports nothing taken.
    if (!hPort || !pcbWritten || (!pBuffer && cbBuf)) return SetLastError(ERROR_INVALID_PARAMETER), 0;
    *pcbWritten = 0;
    return AsPort(hPort)->Write(pBuffer, cbBuf, pcbWritten) ? 1 : 0;
}

BOOL TableRead(HANDLE hPort, uint8_t* pBuffer, DWORD cbBuf, DWORD* pcbRead) {
    if (!hPort || !pcbRead || (!pBuffer && cbBuf)) return SetLastError(ERROR_INVALID_PARAMETER), 0;
    *pcbRead = 0;
    return AsPort(hPort)->Read(pBuffer, cbBuf, pcbRead) ? 1 : 0;
}

BOOL TableEndDoc(HANDLE hPort) {
    if (!hPort) return SetLastError(ERROR_INVALID_HANDLE), 0;
    return AsPort(hPort)->EndDoc() ? 1 : 0;
}

BOOL TableClose(HANDLE hPort) {
    if (!hPort) return SetLastError(ERROR_INVALID_HANDLE), 0;
    // The handle is invalid after this; for a USB port the delete also drops its pipe.
    delete AsPort(hPort);
    return 1;
}

// The value name is ignored; ControlID alone selects the request.
BOOL TableGetPrinterData(HANDLE hPort, DWORD ControlID, const char16_t*, const void* lpInBuffer, DWORD cbInBuffer,
                         void* lpOutBuffer, DWORD cbOutBuffer, DWORD* lpcbReturned) {
    if (!hPort || !lpcbReturned) return SetLastError(ERROR_INVALID_PARAMETER), 0;
    *lpcbReturned = 0;
    return AsPort(hPort)->GetPrinterData(ControlID, lpInBuffer, cbInBuffer, lpOutBuffer, cbOutBuffer, lpcbReturned)
               ? 1
               : 0;
}

// Only a vanished device gets its own code; every other status maps to the fault code the caller
// passes.
DWORD ErrorOf(usb::IoStatus s, DWORD otherwise) {
    return s == usb::IoStatus::NoDevice ? ERROR_DEVICE_NOT_CONNECTED : otherwise;
}

// --- USB ---

class UsbPort final : public Port {
public:
    // bus_ and index_ are kept beside the pipe so Pipe() can open the interface again after Lost()
    // dropped it.
    UsbPort(std::shared_ptr<usb::Bus> bus, int index, uint32_t timeoutMs, std::unique_ptr<usb::BulkPipe> pipe)
        : bus_(std::move(bus)), index_(index), timeoutMs_(timeoutMs), pipe_(std::move(pipe)) {}

    bool Write(const uint8_t* data, DWORD cbBuf, DWORD* written) override {
        if (!Pipe()) return false;
        usb::IoResult r = pipe_->Write(data, cbBuf, timeoutMs_);
        *written = static_cast<DWORD>(std::min<size_t>(r.count, cbBuf));
        if (r.ok() || r.status == usb::IoStatus::Timeout) return true;  // a device that waits took what it took
        // Only a NoDevice status drops the pipe, which makes the next call reopen it through
        // Pipe().
        Lost(r.status);
        SetLastError(ErrorOf(r.status, ERROR_WRITE_FAULT));
        return false;
    }

    bool Read(uint8_t* data, DWORD cbBuf, DWORD* read) override {
        if (!Pipe()) return false;
        // Reads wait a fixed 100 ms rather than timeoutMs_, so a read with no data answers quickly
        // with success and *read 0.
        usb::IoResult r = pipe_->Read(data, cbBuf, 100);
        *read = static_cast<DWORD>(std::min<size_t>(r.count, cbBuf));
        if (r.ok() || r.status == usb::IoStatus::Timeout) return true;
        Lost(r.status);
        SetLastError(ErrorOf(r.status, ERROR_READ_FAULT));
        return false;
    }

    bool GetPrinterData(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) override {
        usb::ControlSetup setup;
        void* data = nullptr;
        size_t len = 0;
        switch (code) {
            // The status reply lands directly in out, capped at kStatusReplyBytes even when
            // outSize is larger.
            case kIoctlReadStatus:
                setup = usb::kReadStatus;
                data = out;
                len = std::min<DWORD>(outSize, usb::kStatusReplyBytes);
                break;
            case kIoctlJobControl:
                // Job control sends exactly one byte from the input buffer; the const_cast only
                // adapts the pointer type that Control takes.
                if (!in || inSize != 1) return SetLastError(ERROR_INVALID_PARAMETER), false;
                setup = usb::kJobControl;
                data = const_cast<void*>(in);
                len = 1;
                break;
            case kIoctlDeviceId:
                setup = usb::kGetDeviceId;
                data = out;
                len = std::min<DWORD>(outSize, usb::kMaxDeviceIdBytes);
                break;
            default: return SetLastError(ERROR_NOT_SUPPORTED), false;
        }
        // Device-to-host requests need an output buffer. This check also reopens a lost pipe
        // before the request.
        if ((setup.in() && !out) || !Pipe()) return SetLastError(ERROR_INVALID_PARAMETER), false;
        // The device ID request puts the interface number in the high byte of index, the others in
        // the low byte; e.g. interface 1 gives 0x0100 and 0x0001.
        setup.index = static_cast<uint16_t>(code == kIoctlDeviceId ? pipe_->InterfaceNumber() << 8
                                                                    : pipe_->InterfaceNumber());
        usb::IoResult r = pipe_->Control(setup, data, len, timeoutMs_);
        if (!r.ok()) {
            Lost(r.status);
            SetLastError(ErrorOf(r.status, ERROR_READ_FAULT));
            return false;
        }
        *returned = setup.in() ? static_cast<DWORD>(r.count) : 0;
        return true;
    }

private:
    // The pipe, opened again after the device went away and came back.
    bool Pipe() {
        if (!pipe_) pipe_ = bus_->OpenInterface(index_, usb::InterfaceKind::Printer);
        if (!pipe_) SetLastError(ERROR_DEVICE_NOT_CONNECTED);
        return pipe_ != nullptr;
    }
    void Lost(usb::IoStatus s) {
        if (s == usb::IoStatus::NoDevice) pipe_.reset();
    }

    std::shared_ptr<usb::Bus> bus_;
    int index_;
    uint32_t timeoutMs_;
    std::unique_ptr<usb::BulkPipe> pipe_;
};

class UsbPortMonitor final : public PortMonitor {
public:
    UsbPortMonitor(std::shared_ptr<usb::Bus> bus, int index, uint32_t timeoutMs)
        : bus_(std::move(bus)), index_(index), timeoutMs_(timeoutMs) {}
    std::unique_ptr<Port> OpenPort(const std::u16string&) override {
        // The pipe is opened at OpenPort time, so a missing device or a null bus fails the open
        // rather than the first write.
        auto pipe = bus_ ? bus_->OpenInterface(index_, usb::InterfaceKind::Printer) : nullptr;
        if (!pipe) {
            SetLastError(ERROR_DEVICE_NOT_CONNECTED);
            return nullptr;
        }
        return std::make_unique<UsbPort>(bus_, index_, timeoutMs_, std::move(pipe));
    }

private:
    std::shared_ptr<usb::Bus> bus_;
    int index_;
    uint32_t timeoutMs_;
};

// --- FILE ---

class FilePort final : public Port {
public:
    explicit FilePort(std::unique_ptr<SpoolSink> sink) : sink_(std::move(sink)) {}
    bool Write(const uint8_t* data, DWORD cbBuf, DWORD* written) override {
        uint32_t n = 0;
        bool ok = sink_->Write(data, cbBuf, &n);
        *written = n;
        if (!ok) SetLastError(ERROR_WRITE_FAULT);
        return ok;
    }
    // Reads succeed with nothing read.
    bool Read(uint8_t*, DWORD, DWORD* read) override {
        *read = 0;
        return true;
    }
    bool GetPrinterData(DWORD, const void*, DWORD, void*, DWORD, DWORD*) override {
        SetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }

private:
    std::unique_ptr<SpoolSink> sink_;
};

class FilePortMonitor final : public PortMonitor {
public:
    explicit FilePortMonitor(std::function<std::unique_ptr<SpoolSink>()> open) : open_(std::move(open)) {}
    std::unique_ptr<Port> OpenPort(const std::u16string&) override {
        // The factory runs once per opened port, so each port gets its own sink. A missing factory
        // or a null sink fails the open as a write fault.
        auto sink = open_ ? open_() : nullptr;
        if (!sink) {
            SetLastError(ERROR_WRITE_FAULT);
            return nullptr;
        }
        return std::make_unique<FilePort>(std::move(sink));
    }

private:
    std::function<std::unique_ptr<SpoolSink>()> open_;
};

// --- scripted double ---

class ScriptedPort final : public Port {
public:
    explicit ScriptedPort(std::shared_ptr<ScriptedPortMonitor::State> s) : s_(std::move(s)) {}
    ~ScriptedPort() override {
        std::lock_guard lock(s_->mutex);
        // Destruction is counted as a close, so the delete in TableClose is what tests observe.
        ++s_->closes;
    }
    bool StartDoc(const std::u16string&, DWORD) override {
        std::lock_guard lock(s_->mutex);
        ++s_->startDocs;
        return true;
    }
    bool EndDoc() override {
        std::lock_guard lock(s_->mutex);
        ++s_->endDocs;
        return true;
    }
    bool Write(const uint8_t* data, DWORD cbBuf, DWORD* written) override {
        std::lock_guard lock(s_->mutex);
        // The offered size is recorded before the failure check, so failing writes still appear in
        // writeCalls.
        s_->writeCalls.push_back(cbBuf);
        if (s_->failWrites) return SetLastError(ERROR_WRITE_FAULT), false;
        DWORD take = cbBuf;
        // Each queued entry limits one write call, and an empty queue takes everything; e.g. takes
        // {3} makes a 10-byte write take 3 and the next take 10.
        if (!s_->takes.empty()) {
            take = std::min(take, s_->takes.front());
            s_->takes.pop_front();
        }
        s_->written.insert(s_->written.end(), data, data + take);
        *written = take;
        return true;
    }
    bool Read(uint8_t*, DWORD, DWORD* read) override {
        *read = 0;
        return true;
    }
    bool GetPrinterData(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) override {
        std::lock_guard lock(s_->mutex);
        const auto* p = static_cast<const uint8_t*>(in);
        // Every control is recorded with a copy of its input. Only read-status consumes a queued
        // reply; other codes succeed without output.
        s_->controls.push_back({code, p ? std::vector<uint8_t>(p, p + inSize) : std::vector<uint8_t>()});
        if (code != kIoctlReadStatus) return true;
        if (s_->statusReplies.empty()) return SetLastError(ERROR_READ_FAULT), false;
        std::string reply = std::move(s_->statusReplies.front());
        s_->statusReplies.pop_front();
        *returned = static_cast<DWORD>(std::min<size_t>(reply.size(), outSize));
        if (out) std::memcpy(out, reply.data(), *returned);
        return true;
    }

private:
    std::shared_ptr<ScriptedPortMonitor::State> s_;
};

}  // namespace

void SetLastError(DWORD error) { tLastError = error; }
DWORD GetLastError() { return tLastError; }

// Filled on the first call; later calls return the same table, whose hMonitor points at this
// monitor.
const PORTMONITOR* PortMonitor::Table() {
    if (!filled_) {
        table_.hMonitor = this;
        table_.pfnOpenPort = TableOpenPort;
        table_.pfnStartDocPort = TableStartDoc;
        table_.pfnWritePort = TableWrite;
        table_.pfnReadPort = TableRead;
        table_.pfnEndDocPort = TableEndDoc;
        table_.pfnClosePort = TableClose;
        table_.pfnGetPrinterDataFromPort = TableGetPrinterData;
        filled_ = true;
    }
    return &table_;
}

std::unique_ptr<PortMonitor> MakeUsbPortMonitor(std::shared_ptr<usb::Bus> bus, int index, uint32_t writeTimeoutMs) {
    return std::make_unique<UsbPortMonitor>(std::move(bus), index, writeTimeoutMs);
}

std::unique_ptr<PortMonitor> MakeFilePortMonitor(std::function<std::unique_ptr<SpoolSink>()> openSink) {
    return std::make_unique<FilePortMonitor>(std::move(openSink));
}

std::unique_ptr<Port> ScriptedPortMonitor::OpenPort(const std::u16string& name) {
    std::lock_guard lock(state_->mutex);
    // A refused open is not counted, so opens counts only ports actually made. Every port shares
    // this one state.
    if (state_->failOpen) {
        SetLastError(ERROR_DEVICE_NOT_CONNECTED);
        return nullptr;
    }
    ++state_->opens;
    state_->openedNames.push_back(name);
    return std::make_unique<ScriptedPort>(state_);
}

}  // namespace tq482::platform
