/*
 * Keeps every printer, open handle and job of the process in one lazily built Spooler guarded by a
 * single mutex, and implements the spooler calls over it. A handle is a heap Handle whose address
 * is the HANDLE; Find accepts it only while it is in the handle set and its printer is still
 * registered, so removing a printer disables its handles without freeing them. Each handle carries
 * at most one job, numbered from a shared counter, and job lookups search all handles of the same
 * printer. WritePrinter copies the printer's byte sink under the lock and calls it unlocked.
 * Default settings records and printer data values are stored hex-encoded in an INI file under the
 * system folder, and those profile calls run outside the spooler lock.
 */
#include "platform/spooler/spooler.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/ini/profile.h"
#include "platform/locations/locations.h"
#include "platform/text/utf.h"

namespace {

// One open printer handle: the printer it was opened on, by name, and at most one job with that
// job's status bits, reset to 0 when the job ends.
struct Handle {
    std::u16string printer;
    DWORD jobId = 0;   // 0: no job
    DWORD status = 0;
};

// Process-wide state; every member is read or changed only while lock is held.
struct Spooler {
    std::mutex lock;
    std::map<std::u16string, SpoolPrinter> printers;
    // Status set through SetPrinter, by printer name; cleared with the printer by
    // SpoolRemovePrinter.
    std::map<std::u16string, DWORD> printerStatus;
    // Owns every Handle allocated by OpenPrinterW; membership here is what makes a HANDLE valid.
    std::set<Handle*> handles;
    // Next job ID, shared by all printers; it skips 0 when it wraps.
    DWORD nextJob = 1;

    // The handle of the printer's job jobId (any handle of that printer).
    Handle* JobHandle(const Handle* h, DWORD jobId) {
        // 0 marks a handle without a job, so it must never match.
        if (jobId == 0) return nullptr;
        for (Handle* other : handles)
            if (other->jobId == jobId && other->printer == h->printer) return other;
        return nullptr;
    }

    // The handle when it is ours and its printer still exists.
    Handle* Find(HANDLE h) {
        auto* handle = static_cast<Handle*>(h);
        // Set membership is checked before the pointer is dereferenced for its printer, so a stale
        // or foreign value is never read.
        if (!handles.count(handle) || !printers.count(handle->printer)) return nullptr;
        return handle;
    }
};

Spooler& S() {
    static Spooler* spooler = new Spooler;  // never destroyed: drivers may call during exit
    return *spooler;
}

// Sets the thread's last error and returns FALSE, for the BOOL calls.
BOOL Fail(ULONG error) {
    EngSetLastError(error);
    return FALSE;
}

}  // namespace

SpoolByteSink SpoolSinkAdapter(std::shared_ptr<tq482::platform::SpoolSink> sink) {
    // The lambda holds a copy of the shared_ptr, so the SpoolSink lives as long as any copy of the
    // byte sink.
    return [sink](const uint8_t* data, size_t size) {
        while (size > 0) {
            uint32_t took = 0;
            // Write takes a uint32_t count, so a large buffer is offered in pieces of at most 2^30
            // bytes; 3 GiB goes as at least three calls.
            const auto chunk = static_cast<uint32_t>(std::min<size_t>(size, 1u << 30));
            // A call that takes nothing also fails; otherwise a sink that keeps accepting zero
            // bytes would spin this loop forever.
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
    // Replacing keeps open handles working, since they refer to the printer by name.
    S().printers[printer.name] = printer;
    return true;
}

bool SpoolRemovePrinter(const std::u16string& name) {
    std::lock_guard g(S().lock);
    // Status is dropped too, so a printer added again under this name starts at 0.
    S().printerStatus.erase(name);
    return S().printers.erase(name) > 0;
}

extern "C" {

BOOL OpenPrinterW(const char16_t* name, HANDLE* printer) {
    if (!name || !printer) return Fail(ERROR_INVALID_PARAMETER);
    std::lock_guard g(S().lock);
    *printer = nullptr;
    // A Handle is allocated only for a registered printer; *printer stays null on failure.
    if (!S().printers.count(name)) return Fail(ERROR_INVALID_PARAMETER);
    auto* h = new Handle{name};
    S().handles.insert(h);
    *printer = h;
    return TRUE;
}

BOOL ClosePrinter(HANDLE printer) {
    std::lock_guard g(S().lock);
    auto* h = static_cast<Handle*>(printer);
    // Erasing first means only a pointer found in the set is deleted, so a second close of the
    // same value fails with ERROR_INVALID_HANDLE. Unlike the other calls this skips Find, so a
    // handle of a removed printer can still be closed.
    if (!S().handles.erase(h)) return Fail(ERROR_INVALID_HANDLE);
    delete h;
    return TRUE;
}

DWORD StartDocPrinterW(HANDLE printer, const char16_t*) {
    std::lock_guard g(S().lock);
    Handle* h = S().Find(printer);
    // One job per handle: a second StartDocPrinterW before EndDocPrinter fails with
    // ERROR_INVALID_ACCESS.
    if (!h || h->jobId != 0) {
        EngSetLastError(h ? ERROR_INVALID_ACCESS : ERROR_INVALID_HANDLE);
        return 0;
    }
    h->jobId = S().nextJob++;
    // After 0xFFFFFFFF the counter wraps to 0 and is moved to 1, keeping 0 free for no job.
    if (S().nextJob == 0) S().nextJob = 1;
    h->status = JOB_STATUS_SPOOLING;
    return h->jobId;
}

BOOL EndDocPrinter(HANDLE printer) {
    std::lock_guard g(S().lock);
    Handle* h = S().Find(printer);
    if (!h || h->jobId == 0) return Fail(ERROR_INVALID_HANDLE);
    // Ending the job drops it entirely; it no longer shows in GetJobStatus or EnumJobs.
    h->jobId = 0;
    h->status = 0;
    return TRUE;
}

BOOL WritePrinter(HANDLE printer, const void* data, DWORD size, DWORD* written) {
    if (written) *written = 0;
    // The sink is copied out so it runs without the spooler lock, and a sink that calls back into
    // the spooler does not deadlock.
    SpoolByteSink sink;
    {
        std::lock_guard g(S().lock);
        Handle* h = S().Find(printer);
        if (!h) return Fail(ERROR_INVALID_HANDLE);
        // A job marked deleting by SetJob refuses further data.
        if (h->jobId == 0 || (h->status & JOB_STATUS_DELETING)) return Fail(ERROR_INVALID_ACCESS);
        if (size > 0 && !data) return Fail(ERROR_INVALID_PARAMETER);
        // Find has just confirmed the printer exists, so operator[] finds rather than inserts.
        sink = S().printers[h->printer].sink;
    }
    // A null sink discards the bytes and still succeeds; a zero-size write never reaches the sink.
    if (sink && size > 0 && !sink(static_cast<const uint8_t*>(data), size)) return Fail(ERROR_INVALID_ACCESS);
    // All or nothing: on success the whole size is reported as taken.
    if (written) *written = size;
    return TRUE;
}

BOOL GetJobStatus(HANDLE printer, DWORD jobId, DWORD* status) {
    std::lock_guard g(S().lock);
    Handle* h = S().Find(printer);
    // Any handle of the same printer can query the job, not only the one that started it.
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
    // Commands only set or clear bits: cancel and delete both just mark the job deleting, and it
    // stays listed until EndDocPrinter. WritePrinter checks only the deleting bit, so a paused job
    // still accepts data.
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
    // A bad handle reports ERROR_INVALID_HANDLE, a good one with missing output pointers
    // ERROR_INVALID_PARAMETER; *returned was zeroed first.
    if (!h || !returned || (count > 0 && !jobs)) return Fail(h ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    std::vector<const Handle*> open;
    for (const Handle* other : S().handles)
        if (other->jobId != 0 && other->printer == h->printer) open.push_back(other);
    // Sorted by ID: with open jobs 4, 7 and 9, firstJob 1 and count 5 store 7 and 9 and set
    // *returned to 2.
    std::sort(open.begin(), open.end(), [](const Handle* a, const Handle* b) { return a->jobId < b->jobId; });
    for (size_t i = firstJob; i < open.size() && *returned < count; ++i)
        jobs[(*returned)++] = {open[i]->jobId, open[i]->status};
    return TRUE;
}

BOOL SetPrinter(HANDLE printer, DWORD level, const void* info, DWORD command) {
    std::lock_guard g(S().lock);
    Handle* h = S().Find(printer);
    if (!h) return Fail(ERROR_INVALID_HANDLE);
    // Only level-0 set-status is supported; info is read as a single DWORD.
    if (level != 0 || command != PRINTER_CONTROL_SET_STATUS || !info) return Fail(ERROR_INVALID_PARAMETER);
    // Kept per printer name, not per handle, so every handle of the printer sees it.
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
    // False when the driver folder cannot be located.
    return !out->empty();
}

tq482::platform::FormDatabase* PrinterForms(HANDLE printer) {
    std::lock_guard g(S().lock);
    Handle* h = S().Find(printer);
    if (!h) return nullptr;
    tq482::platform::FormDatabase* forms = S().printers[h->printer].forms;
    // Falls back to the system form database when the printer has none of its own.
    return forms ? forms : &tq482::platform::SystemForms();
}

// ---- Printer information and data, kept under the state root ----

namespace {

std::filesystem::path PrinterStore() {
    const std::filesystem::path dir = tq482::platform::Locate(tq482::platform::Location::SystemDir);
    // An empty path is returned when the system folder cannot be located.
    return dir.empty() ? dir : dir / "printers.ini";
}

std::string Hex(const uint8_t* data, size_t size) {
    // Upper-case, high nibble first: byte 0x3A becomes 3A.
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

bool Unhex(std::string_view text, std::vector<uint8_t>* out) {
    // Each byte needs two digits, so odd lengths are refused; both cases of A-F are accepted.
    if (text.size() % 2 != 0) return false;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    // Cleared first, so on failure out may hold a partial prefix; callers clear or ignore it.
    out->clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        const int hi = nibble(text[i]), lo = nibble(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out->push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    return true;
}

// Printer names may hold any character; the section name is their hex form.
std::string Section(const std::u16string& printer) {
    const std::string utf8 = tq482::platform::Utf16ToUtf8(printer);
    // A printer named AB gives section Printer 4142, so no character of a name can reach the INI
    // syntax.
    return "Printer " + Hex(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size());
}

// The handle's printer name, or empty for a bad handle.
std::u16string PrinterOf(HANDLE printer) {
    // Copies the name under the lock so the profile work that follows can run unlocked.
    std::lock_guard g(S().lock);
    Handle* h = S().Find(printer);
    return h ? h->printer : std::u16string();
}

std::map<std::u16string, int>& PublishCounts() {
    // Never destroyed, like the spooler; read and changed only under the spooler lock.
    static auto* counts = new std::map<std::u16string, int>;
    return *counts;
}

}  // namespace

BOOL GetPrinterInfo2(HANDLE printer, SPOOL_PRINTER_INFO_2* info) {
    if (!info) return Fail(ERROR_INVALID_PARAMETER);
    const std::u16string name = PrinterOf(printer);
    if (name.empty()) return Fail(ERROR_INVALID_HANDLE);
    {
        std::lock_guard g(S().lock);
        info->printerName = name;
        info->driverName = S().printers[name].driverName;
    }
    info->devMode.clear();
    // Read without the spooler lock; a missing key yields the empty default, which unhexes to an
    // empty record.
    const std::string hex = tq482::platform::GetProfileString(PrinterStore(), Section(name), "DevMode", "");
    if (!Unhex(hex, &info->devMode)) info->devMode.clear();  // a damaged value counts as none
    return TRUE;
}

BOOL SetPrinterDefaultRecord(HANDLE printer, const void* record, size_t bytes) {
    const std::u16string name = PrinterOf(printer);
    if (name.empty()) return Fail(ERROR_INVALID_HANDLE);
    // Zero bytes is refused rather than stored as an empty value.
    if (!record || bytes == 0) return Fail(ERROR_INVALID_PARAMETER);
    const std::string hex = Hex(static_cast<const uint8_t*>(record), bytes);
    if (!tq482::platform::WriteProfileString(PrinterStore(), Section(name), "DevMode", hex))
        return Fail(ERROR_INVALID_ACCESS);
    return TRUE;
}

BOOL GetPrinterDriverInfo3(HANDLE printer, SPOOL_DRIVER_INFO_3* info) {
    if (!info) return Fail(ERROR_INVALID_PARAMETER);
    const std::u16string name = PrinterOf(printer);
    if (name.empty()) return Fail(ERROR_INVALID_HANDLE);
    {
        std::lock_guard g(S().lock);
        info->driverName = S().printers[name].driverName;
    }
    // Its result is ignored: when the folder cannot be located the directory is empty and the help
    // file is just the bare file name.
    GetPrinterDriverDirectory(&info->driverDirectory);
    info->helpFile = info->driverDirectory / "tq482.chm";
    return TRUE;
}

DWORD SetPrinterDataW(HANDLE printer, const char16_t* valueName, DWORD type, const void* data, DWORD size) {
    const std::u16string name = PrinterOf(printer);
    if (name.empty()) return ERROR_INVALID_HANDLE;
    if (!valueName || !*valueName || (!data && size != 0)) return ERROR_INVALID_PARAMETER;
    // Values share the printer's section with DevMode; the Data prefix keeps a value named DevMode
    // from colliding with it.
    const std::string key = "Data " + tq482::platform::Utf16ToUtf8(valueName);
    // Stored as type, colon, hex: REG_DWORD with bytes 01 00 00 00 becomes 4:01000000.
    const std::string value = std::to_string(type) + ":" + Hex(static_cast<const uint8_t*>(data), size);
    return tq482::platform::WriteProfileString(PrinterStore(), Section(name), key, value) ? 0
                                                                                          : ERROR_INVALID_ACCESS;
}

DWORD GetPrinterDataW(HANDLE printer, const char16_t* valueName, DWORD* type, void* data, DWORD size,
                      DWORD* needed) {
    const std::u16string name = PrinterOf(printer);
    if (name.empty()) return ERROR_INVALID_HANDLE;
    if (!valueName || !needed) return ERROR_INVALID_PARAMETER;
    const std::string key = "Data " + tq482::platform::Utf16ToUtf8(valueName);
    const std::string stored = tq482::platform::GetProfileString(PrinterStore(), Section(name), key, "");
    const size_t colon = stored.find(':');
    std::vector<uint8_t> bytes;
    // A missing key reads as empty, which has no colon, so it and any damaged value both report
    // ERROR_FILE_NOT_FOUND.
    if (colon == std::string::npos || !Unhex(std::string_view(stored).substr(colon + 1), &bytes))
        return ERROR_FILE_NOT_FOUND;
    *needed = static_cast<DWORD>(bytes.size());
    if (type) *type = static_cast<DWORD>(tq482::platform::ParseProfileInt(stored.substr(0, colon)));
    // A zero-length value succeeds even with null data.
    if (size < bytes.size() || (!data && !bytes.empty())) return ERROR_MORE_DATA;
    std::copy(bytes.begin(), bytes.end(), static_cast<uint8_t*>(data));
    return 0;
}

BOOL SetPrinterPublish(HANDLE printer, DWORD action) {
    const std::u16string name = PrinterOf(printer);
    if (name.empty()) return Fail(ERROR_INVALID_HANDLE);
    // Only the update action is accepted; the call just counts updates per printer name.
    if (action != DSPRINT_UPDATE) return Fail(ERROR_INVALID_PARAMETER);
    std::lock_guard g(S().lock);
    // Taken under the spooler lock, which also guards PublishCounts.
    ++PublishCounts()[name];
    return TRUE;
}

int SpoolPublishCount(const std::u16string& printerName) {
    std::lock_guard g(S().lock);
    auto it = PublishCounts().find(printerName);
    // A printer never published reads as 0.
    return it == PublishCounts().end() ? 0 : it->second;
}
