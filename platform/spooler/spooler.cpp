#include "platform/spooler/spooler.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include "platform/gdi/gdi.h"
#include "platform/locations/locations.h"

namespace {

struct Handle {
    std::u16string printer;
    DWORD jobId = 0;   // 0: no job
    DWORD status = 0;
};

struct Spooler {
    std::mutex lock;
    std::map<std::u16string, SpoolPrinter> printers;
    std::set<Handle*> handles;
    DWORD nextJob = 1;

    // The handle when it is ours and its printer still exists.
    Handle* Find(HANDLE h) {
        auto* handle = static_cast<Handle*>(h);
        if (!handles.count(handle) || !printers.count(handle->printer)) return nullptr;
        return handle;
    }
};

Spooler& S() {
    static Spooler* spooler = new Spooler;  // never destroyed: drivers may call during exit
    return *spooler;
}

BOOL Fail(ULONG error) {
    EngSetLastError(error);
    return FALSE;
}

}  // namespace

SpoolByteSink SpoolSinkAdapter(std::shared_ptr<tq482::platform::SpoolSink> sink) {
    return [sink](const uint8_t* data, size_t size) {
        while (size > 0) {
            uint32_t took = 0;
            const auto chunk = static_cast<uint32_t>(std::min<size_t>(size, 1u << 30));
            if (!sink->Write(data, chunk, &took) || took == 0) return false;
            data += took;
            size -= took;
        }
        return true;
    };
}

bool SpoolAddPrinter(const SpoolPrinter& printer) {
    if (printer.name.empty()) return false;
    std::lock_guard g(S().lock);
    S().printers[printer.name] = printer;
    return true;
}

bool SpoolRemovePrinter(const std::u16string& name) {
    std::lock_guard g(S().lock);
    return S().printers.erase(name) > 0;
}

extern "C" {

BOOL OpenPrinterW(const char16_t* name, HANDLE* printer) {
    if (!name || !printer) return Fail(ERROR_INVALID_PARAMETER);
    std::lock_guard g(S().lock);
    *printer = nullptr;
    if (!S().printers.count(name)) return Fail(ERROR_INVALID_PARAMETER);
    auto* h = new Handle{name};
    S().handles.insert(h);
    *printer = h;
    return TRUE;
}

BOOL ClosePrinter(HANDLE printer) {
    std::lock_guard g(S().lock);
    auto* h = static_cast<Handle*>(printer);
    if (!S().handles.erase(h)) return Fail(ERROR_INVALID_HANDLE);
    delete h;
    return TRUE;
}

DWORD StartDocPrinterW(HANDLE printer, const char16_t*) {
    std::lock_guard g(S().lock);
    Handle* h = S().Find(printer);
    if (!h || h->jobId != 0) {
        EngSetLastError(h ? ERROR_INVALID_ACCESS : ERROR_INVALID_HANDLE);
        return 0;
    }
    h->jobId = S().nextJob++;
    if (S().nextJob == 0) S().nextJob = 1;
    h->status = JOB_STATUS_SPOOLING;
    return h->jobId;
}

BOOL EndDocPrinter(HANDLE printer) {
    std::lock_guard g(S().lock);
    Handle* h = S().Find(printer);
    if (!h || h->jobId == 0) return Fail(ERROR_INVALID_HANDLE);
    h->jobId = 0;
    h->status = 0;
    return TRUE;
}

BOOL WritePrinter(HANDLE printer, const void* data, DWORD size, DWORD* written) {
    if (written) *written = 0;
    SpoolByteSink sink;
    {
        std::lock_guard g(S().lock);
        Handle* h = S().Find(printer);
        if (!h) return Fail(ERROR_INVALID_HANDLE);
        if (h->jobId == 0 || (h->status & JOB_STATUS_DELETING)) return Fail(ERROR_INVALID_ACCESS);
        if (size > 0 && !data) return Fail(ERROR_INVALID_PARAMETER);
        sink = S().printers[h->printer].sink;
    }
    if (sink && size > 0 && !sink(static_cast<const uint8_t*>(data), size)) return Fail(ERROR_INVALID_ACCESS);
    if (written) *written = size;
    return TRUE;
}

BOOL GetJobStatus(HANDLE printer, DWORD jobId, DWORD* status) {
    std::lock_guard g(S().lock);
    Handle* h = S().Find(printer);
    if (!h || jobId == 0 || h->jobId != jobId || !status) return Fail(ERROR_INVALID_PARAMETER);
    *status = h->status;
    return TRUE;
}

BOOL SetJob(HANDLE printer, DWORD jobId, DWORD command) {
    std::lock_guard g(S().lock);
    Handle* h = S().Find(printer);
    if (!h || jobId == 0 || h->jobId != jobId) return Fail(ERROR_INVALID_PARAMETER);
    switch (command) {
        case JOB_CONTROL_PAUSE: h->status |= JOB_STATUS_PAUSED; return TRUE;
        case JOB_CONTROL_RESUME: h->status &= ~JOB_STATUS_PAUSED; return TRUE;
        case JOB_CONTROL_CANCEL: h->status |= JOB_STATUS_DELETING; return TRUE;
        default: return Fail(ERROR_INVALID_PARAMETER);
    }
}

}  // extern "C"

bool GetPrinterDriverDirectory(std::filesystem::path* out) {
    *out = tq482::platform::Locate(tq482::platform::Location::DriverDir);
    return !out->empty();
}

tq482::platform::FormDatabase* PrinterForms(HANDLE printer) {
    std::lock_guard g(S().lock);
    Handle* h = S().Find(printer);
    if (!h) return nullptr;
    tq482::platform::FormDatabase* forms = S().printers[h->printer].forms;
    return forms ? forms : &tq482::platform::SystemForms();
}
