// The print-spooler stand-in: printers by name, printer handles, one job at a
// time per handle with its status, WritePrinter into the printer's byte sink,
// the printer driver directory and the form database.
//
// One instance per process (a shared library), so the engine harness and the
// drivers it loads share printers, handles and jobs. Thread-safe. Stale or
// foreign handles are refused (FALSE, ERROR_INVALID_HANDLE), never
// dereferenced.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/forms/forms.h"
#include "platform/gdi/gdi_types.h"
#include "platform/spooler/printer_status.h"
#include "platform/spool_sink/spool_sink.h"

// Job status bits (GetJobStatus).
inline constexpr DWORD JOB_STATUS_PAUSED = 0x0001;
inline constexpr DWORD JOB_STATUS_ERROR = 0x0002;
inline constexpr DWORD JOB_STATUS_DELETING = 0x0004;
inline constexpr DWORD JOB_STATUS_SPOOLING = 0x0008;
inline constexpr DWORD JOB_STATUS_PRINTING = 0x0010;
inline constexpr DWORD JOB_STATUS_PRINTED = 0x0080;
inline constexpr DWORD JOB_STATUS_RESTART = 0x0800;
// SetJob commands.
inline constexpr DWORD JOB_CONTROL_PAUSE = 1;
inline constexpr DWORD JOB_CONTROL_RESUME = 2;
inline constexpr DWORD JOB_CONTROL_CANCEL = 3;
inline constexpr DWORD JOB_CONTROL_RESTART = 4;
inline constexpr DWORD JOB_CONTROL_DELETE = 5;

// SetPrinter commands.
inline constexpr DWORD PRINTER_CONTROL_SET_STATUS = 4;

// One job of EnumJobs.
struct SPOOL_JOB_INFO {
    DWORD JobId;
    DWORD Status;
};

// Receives the bytes of a printer's jobs in order. Returns false when it
// cannot take them (the write then fails). Called with the spooler unlocked,
// from the writing thread.
using SpoolByteSink = std::function<bool(const uint8_t* data, size_t size)>;

// A byte sink over a SpoolSink (file, descriptor, test double): each
// WritePrinter call hands over all its bytes, calling the sink again for what
// it left; a failed call or one that takes nothing fails the write.
SpoolByteSink SpoolSinkAdapter(std::shared_ptr<tq482::platform::SpoolSink> sink);

struct SpoolPrinter {
    std::u16string name;
    SpoolByteSink sink;                                 // null: bytes are discarded
    tq482::platform::FormDatabase* forms = nullptr;     // null: the system's database
};

// ---- Configuration (the harness and tests) ----

// Adds or replaces a printer. False for an empty name.
bool SpoolAddPrinter(const SpoolPrinter& printer);
// Removes a printer; open handles to it fail from then on.
bool SpoolRemovePrinter(const std::u16string& name);

// ---- Spooler calls ----

extern "C" {

BOOL OpenPrinterW(const char16_t* name, HANDLE* printer);
BOOL ClosePrinter(HANDLE printer);
// Starts a job on the handle; returns its ID (never 0), or 0 when a job is
// already open on the handle or the handle is bad.
DWORD StartDocPrinterW(HANDLE printer, const char16_t* docName);
BOOL EndDocPrinter(HANDLE printer);
// Sends bytes of the open job to the printer's sink. Fails when no job is
// open, the job is being deleted, or the sink refuses; *written is the count
// taken (0 or size).
BOOL WritePrinter(HANDLE printer, const void* data, DWORD size, DWORD* written);
// Status bits of job jobId of the handle's printer (started on any handle);
// FALSE when there is no such job.
BOOL GetJobStatus(HANDLE printer, DWORD jobId, DWORD* status);
// Pauses, resumes, cancels or deletes (both set JOB_STATUS_DELETING) or
// restarts (sets JOB_STATUS_RESTART) job jobId of the handle's printer.
BOOL SetJob(HANDLE printer, DWORD jobId, DWORD command);
// The printer's open jobs in the order they were started: at most count of
// them, from the firstJob-th (0-based) on. *returned is the number stored.
BOOL EnumJobs(HANDLE printer, DWORD firstJob, DWORD count, SPOOL_JOB_INFO* jobs, DWORD* returned);
// Level 0 with PRINTER_CONTROL_SET_STATUS: the printer's status becomes the
// DWORD info points to. Other levels and commands are refused.
BOOL SetPrinter(HANDLE printer, DWORD level, const void* info, DWORD command);
// The printer's status bits.
BOOL GetPrinterStatus(HANDLE printer, DWORD* status);

}  // extern "C"

// The printer driver directory (where the UI module is loaded from).
bool GetPrinterDriverDirectory(std::filesystem::path* out);
// The form database of the handle's printer; null for a bad handle.
tq482::platform::FormDatabase* PrinterForms(HANDLE printer);
