// The printer UI module's entry points (libtq482aui.so / libtq482fui.so).
//
// Settings records cross these calls as bytes with their length: nothing is
// read or written past the length a caller gives. No entry point throws; each
// answers with the documented failure value and sets the engine's last error
// where a caller reads it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/devmode/devmode_layout.h"
#include "platform/gdi/gdi_types.h"

using WORD = uint16_t;
using LPARAM = intptr_t;

// Document-properties mode bits.
inline constexpr DWORD DM_UPDATE = 1;        // write the result to the output record
inline constexpr DWORD DM_COPY = 2;          // the same
inline constexpr DWORD DM_PROMPT = 4;        // show the pages
inline constexpr DWORD DM_MODIFY = 8;        // the input record applies
inline constexpr DWORD DM_ADVANCED = 0x10;
inline constexpr DWORD DM_NOPERMISSION = 0x20;

// DrvConvertDevMode modes.
inline constexpr DWORD CDM_CONVERT = 1;
inline constexpr DWORD CDM_CONVERT351 = 2;
inline constexpr DWORD CDM_DRIVER_DEFAULT = 4;

// Device capabilities.
enum : WORD {
    DC_FIELDS = 1, DC_PAPERS = 2, DC_PAPERSIZE = 3, DC_MINEXTENT = 4, DC_MAXEXTENT = 5, DC_BINS = 6,
    DC_DUPLEX = 7, DC_SIZE = 8, DC_EXTRA = 9, DC_VERSION = 10, DC_DRIVER = 11, DC_BINNAMES = 12,
    DC_ENUMRESOLUTIONS = 13, DC_FILEDEPENDENCIES = 14, DC_TRUETYPE = 15, DC_PAPERNAMES = 16,
    DC_ORIENTATION = 17, DC_COPIES = 18, DC_COLLATE = 22, DC_MEDIAREADY = 29, DC_STAPLE = 30,
    DC_PRINTRATEPPM = 31, DC_COLORDEVICE = 32, DC_MEDIATYPENAMES = 34, DC_MEDIATYPES = 35,
};

// The header of the document-properties calls.
struct DOCUMENTPROPERTYHEADER {
    HANDLE hPrinter = nullptr;
    const char16_t* pszPrinterName = nullptr;
    const void* pdmIn = nullptr;  // may be null
    size_t cbIn = 0;              // readable bytes at pdmIn
    void* pdmOut = nullptr;       // may be null
    size_t cbOut = 0;             // writable bytes at pdmOut: the record size, set by the call
    DWORD fMode = 0;
};

// Printer events, document events, the private escape to the render module.
inline constexpr int PRINTER_EVENT_INITIALIZE = 3;
inline constexpr int PRINTER_EVENT_CACHE_REFRESH = 5;
inline constexpr int DOCUMENTEVENT_STARTDOC = 5;
inline constexpr int DOCUMENTEVENT_STARTPAGE = 6;
inline constexpr ULONG UI_ESCAPE_KEEP_DC = 6001;

// The document-event path to the render module: the application's device
// context and the private escape. Installed by the engine stand-in that
// hosts the render module (null: the escape is not sent).
using UiEscapeFn = int (*)(void* deviceContext, ULONG escape, const void* in, ULONG inBytes);

extern "C" {

LONG DrvDocumentProperties(void* window, HANDLE printer, const char16_t* deviceName, void* out, size_t outBytes,
                           const void* in, size_t inBytes, DWORD mode);
LONG DrvAdvancedDocumentProperties(void* window, HANDLE printer, const char16_t* deviceName, void* out,
                                   size_t outBytes, const void* in, size_t inBytes);
// The simple form of the document sheet: a header only.
LONG DrvDocumentPropertySheets(void* sheetInfo, DOCUMENTPROPERTYHEADER* header);
BOOL PrinterProperties(void* window, HANDLE printer);
LONG DrvDeviceCapabilities(HANDLE printer, const char16_t* deviceName, WORD capability, void* output,
                           size_t outputBytes, const void* record, size_t recordBytes);
BOOL DrvConvertDevMode(const char16_t* printerName, const void* in, size_t inBytes, void* out, DWORD* size,
                       DWORD mode);
BOOL DevQueryPrintEx(const void* record, size_t recordBytes);
BOOL DrvPrinterEvent(const char16_t* printerName, int event, DWORD flags, LPARAM param);
int DrvDocumentEvent(HANDLE printer, void* deviceContext, int event, UiEscapeFn escape);
BOOL DrvUpgradePrinter(DWORD level, const char16_t* printerName);
// Sets the last error of the module's calls (the engine's per-thread error).
ULONG UI_GetLastError();

}  // extern "C"
