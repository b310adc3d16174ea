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
#include <vector>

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
    std::u16string driverName = u"TQ482A";              // the printer's driver (information level 2)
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

// ---- Printer information, driver information and printer data ----
// The default settings record and the printer data values of a printer are
// kept under the state root (<SystemDir>/printers.ini, one section per
// printer, values hex-encoded; every change one locked INI write), so they
// survive the process like the spooler's own store.

// Printer information level 2: the parts the UI module reads.
struct SPOOL_PRINTER_INFO_2 {
    std::u16string printerName;
    std::u16string driverName;
    std::vector<uint8_t> devMode;  // the printer's default settings record; empty when none was stored
};
// Driver information level 3: the driver's files.
struct SPOOL_DRIVER_INFO_3 {
    std::u16string driverName;
    std::filesystem::path driverDirectory;
    std::filesystem::path helpFile;
};

// Printer data value types.
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
// Directory publication action of printer information level 7.
inline constexpr DWORD DSPRINT_UPDATE = 2;

BOOL GetPrinterInfo2(HANDLE printer, SPOOL_PRINTER_INFO_2* info);
// Stores the printer's default settings record (level 2's pDevMode); FALSE
// (ERROR_INVALID_PARAMETER) for an empty record, or when it cannot be stored.
BOOL SetPrinterDefaultRecord(HANDLE printer, const void* record, size_t bytes);
BOOL GetPrinterDriverInfo3(HANDLE printer, SPOOL_DRIVER_INFO_3* info);
// SetPrinterData / GetPrinterData: 0 (ERROR_SUCCESS) or an error code.
// GetPrinterData answers ERROR_FILE_NOT_FOUND for a missing value and
// ERROR_MORE_DATA (with *needed) when size is too small.
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_MORE_DATA = 234;
DWORD SetPrinterDataW(HANDLE printer, const char16_t* valueName, DWORD type, const void* data, DWORD size);
DWORD GetPrinterDataW(HANDLE printer, const char16_t* valueName, DWORD* type, void* data, DWORD size,
                      DWORD* needed);
// Printer information level 7 (directory publication); counts the updates.
BOOL SetPrinterPublish(HANDLE printer, DWORD action);
int SpoolPublishCount(const std::u16string& printerName);

// The printer driver directory (where the UI module is loaded from).
bool GetPrinterDriverDirectory(std::filesystem::path* out);
// The form database of the handle's printer; null for a bad handle.
tq482::platform::FormDatabase* PrinterForms(HANDLE printer);
