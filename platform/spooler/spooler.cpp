#include "platform/spooler/spooler.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <vector>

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
    std::map<std::u16string, DWORD> printerStatus;
    std::set<Handle*> handles;
    DWORD nextJob = 1;

    // The handle of the printer's job jobId (any handle of that printer).
    Handle* JobHandle(const Handle* h, DWORD jobId) {
        if (jobId == 0) return nullptr;
        for (Handle* other : handles)
            if (other->jobId == jobId && other->printer == h->printer) return other;
        return nullptr;
    }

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
    S().printerStatus.erase(name);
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
    Handle* job = h ? S().JobHandle(h, jobId) : nullptr;
    if (!job || !status) return Fail(ERROR_INVALID_PARAMETER);
    *status = job->status;
    return TRUE;
}

BOOL SetJob(HANDLE printer, DWORD jobId, DWORD command) {
    std::lock_guard g(S().lock);
    Handle* h = S().Find(printer);
    Handle* job = h ? S().JobHandle(h, jobId) : nullptr;
    if (!job) return Fail(ERROR_INVALID_PARAMETER);
    switch (command) {
        case JOB_CONTROL_PAUSE: job->status |= JOB_STATUS_PAUSED; return TRUE;
        case JOB_CONTROL_RESUME: job->status &= ~JOB_STATUS_PAUSED; return TRUE;
        case JOB_CONTROL_CANCEL:
        case JOB_CONTROL_DELETE: job->status |= JOB_STATUS_DELETING; return TRUE;
        case JOB_CONTROL_RESTART: job->status |= JOB_STATUS_RESTART; return TRUE;
        default: return Fail(ERROR_INVALID_PARAMETER);
    }
}

BOOL EnumJobs(HANDLE printer, DWORD firstJob, DWORD count, SPOOL_JOB_INFO* jobs, DWORD* returned) {
    std::lock_guard g(S().lock);
    if (returned) *returned = 0;
    Handle* h = S().Find(printer);
    if (!h || !returned || (count > 0 && !jobs)) return Fail(h ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    std::vector<const Handle*> open;
    for (const Handle* other : S().handles)
        if (other->jobId != 0 && other->printer == h->printer) open.push_back(other);
    std::sort(open.begin(), open.end(), [](const Handle* a, const Handle* b) { return a->jobId < b->jobId; });
    for (size_t i = firstJob; i < open.size() && *returned < count; ++i)
        jobs[(*returned)++] = {open[i]->jobId, open[i]->status};
    return TRUE;
}

BOOL SetPrinter(HANDLE printer, DWORD level, const void* info, DWORD command) {
    std::lock_guard g(S().lock);
    Handle* h = S().Find(printer);
    if (!h) return Fail(ERROR_INVALID_HANDLE);
    if (level != 0 || command != PRINTER_CONTROL_SET_STATUS || !info) return Fail(ERROR_INVALID_PARAMETER);
    S().printerStatus[h->printer] = *static_cast<const DWORD*>(info);
    return TRUE;
}

BOOL GetPrinterStatus(HANDLE printer, DWORD* status) {
    std::lock_guard g(S().lock);
    Handle* h = S().Find(printer);
    if (!h || !status) return Fail(h ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    auto it = S().printerStatus.find(h->printer);
    *status = it == S().printerStatus.end() ? 0 : it->second;
    return TRUE;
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
