// The UI module's entry points besides the capabilities and the sheets.
#include <cstring>
#include <dlfcn.h>

#include "common/devmode/devmode.h"
#include "common/trace/trace.h"
#include "platform/gdi/gdi.h"
#include "platform/spooler/spooler.h"
#include "ui/module/psui.h"
#include "ui/module/sheets.h"
#include "ui/module/ui_entry.h"

namespace {

// Records the error code for the caller to read, then gives FALSE.
BOOL FailWith(ULONG error) {
    EngSetLastError(error);
    return FALSE;
}

// The simple form of the document call: the record into the output, no pages.
LONG SimpleDocument(DOCUMENTPROPERTYHEADER* h) {
    // Only a call that has a mode and an output buffer builds the UI data. The record is converted
    // into the output only under DM_UPDATE or DM_COPY, but any nonzero mode returns 1 and sets
    // cbOut. A call without both is a size query and returns sizeof(DRVDEVMODE).
    if (h->fMode && h->pdmOut) {
        std::unique_ptr<UIDATA> ui = PSUI_FillUiData(h->hPrinter, h->pdmIn, h->cbIn);
        if (!ui) {
            Dbg_Msg(4, "PSUI_FillUiData fail!");
            return -1;
        }
        if ((h->fMode & (DM_UPDATE | DM_COPY)) &&
            !ConvertDevmodeOut(&ui->working, h->pdmIn, h->cbIn, h->pdmOut, h->cbOut))
            return -1;
        h->cbOut = sizeof(DRVDEVMODE);
        return 1;
    }
    Dbg_Msg(1, "need buffer size = %d", static_cast<int>(sizeof(DRVDEVMODE)));
    h->cbOut = sizeof(DRVDEVMODE);
    return sizeof(DRVDEVMODE);
}

// The common document routine.
LONG DocumentRoutine(DOCUMENTPROPERTYHEADER* h) {
    // DM_PROMPT opens the document sheet. Every other mode goes through the path that needs no
    // window.
    if (h->fMode & DM_PROMPT) return UI_OpenDocumentSheet(h);
    return SimpleDocument(h);
}

// Indexed by event - 1. Its ten entries match the range check in DrvDocumentEvent.
const char* const kDocumentEventNames[] = {
    "DOCUMENTEVENT_CREATEDCPRE", "DOCUMENTEVENT_CREATEDCPOST", "DOCUMENTEVENT_RESETDCPRE",
    "DOCUMENTEVENT_RESETDCPOST", "DOCUMENTEVENT_STARTDOC",     "DOCUMENTEVENT_STARTPAGE",
    "DOCUMENTEVENT_ENDPAGE",     "DOCUMENTEVENT_ENDDOC",       "DOCUMENTEVENT_ABORTDOC",
    "DOCUMENTEVENT_DELETEDC",
};

// Runs when the library is loaded, so tracing is set up before any entry point is called.
__attribute__((constructor)) void OnModuleLoad() { Dbg_Init(kModuleUI); }

}  // namespace

extern "C" {

LONG DrvDocumentProperties(void*, HANDLE printer, const char16_t* deviceName, void* out, size_t outBytes,
                           const void* in, size_t inBytes, DWORD mode) {
    DBG_SCOPE(1, "DrvDocumentProperties");
    // A zero mode or no output buffer is answered with the record size.
    if (mode == 0 || !out) return sizeof(DRVDEVMODE);
    DOCUMENTPROPERTYHEADER h{printer, deviceName, in, inBytes, out, outBytes, mode};
    const LONG r = DocumentRoutine(&h);
    // Positive results become 1 and 0 becomes 2; negative results pass through. A sheet closed
    // with Cancel (0) is reported as 2.
    return r > 0 ? 1 : r == 0 ? 2 : r;
}

LONG DrvAdvancedDocumentProperties(void*, HANDLE printer, const char16_t* deviceName, void* out, size_t outBytes,
                                   const void* in, size_t inBytes) {
    DBG_SCOPE(1, "DrvAdvancedDocumentProperties");
    if (!out) return sizeof(DRVDEVMODE);
    // Always prompts, with copy and advanced set. Any result that is not positive, including -1,
    // is reported as 0.
    DOCUMENTPROPERTYHEADER h{printer, deviceName, in, inBytes, out, outBytes, DM_PROMPT | DM_COPY | DM_ADVANCED};
    return DocumentRoutine(&h) > 0 ? 1 : 0;
}

LONG DrvDocumentPropertySheets(void* sheetInfo, DOCUMENTPROPERTYHEADER* header) {
    DBG_SCOPE(1, "DrvDocumentPropertySheets");
    // With sheet info the header goes through the common routine, which may prompt. Without it,
    // the call never shows a sheet.
    if (!header) return -1;
    if (sheetInfo) return DocumentRoutine(header);
    return SimpleDocument(header);
}

BOOL DrvConvertDevMode(const char16_t*, const void* in, size_t inBytes, void* out, DWORD* size, DWORD mode) {
    DBG_SCOPE(1, "DrvConvertDevMode");
    if (!size) return FailWith(ERROR_INVALID_PARAMETER);
    switch (mode) {
        case CDM_CONVERT: {
            // The output record's own sizes are read only once the buffer is
            // known to hold its public header.
            if (!out || *size < offsetof(DEVMODEW, dmFields)) return FailWith(ERROR_INVALID_PARAMETER);
            const auto* o = static_cast<const DEVMODEW*>(out);
            // The output size comes from the caller's own header in the output buffer, which is
            // read only after the check above.
            const DWORD need = static_cast<DWORD>(o->dmSize) + o->dmDriverExtra;
            if (*size < need || ConvertDevmode(in, inBytes, out, *size) <= 0) return FailWith(ERROR_INVALID_PARAMETER);
            *size = need;
            return TRUE;
        }
        case CDM_CONVERT351: {
            // A 3.20-format record: the fixed 3.20 size plus the driver extra for that format. A
            // short or missing buffer gets the needed size back with ERROR_INSUFFICIENT_BUFFER.
            const DWORD need = DM_SIZE_320 + kDevmodeVersions.dmDriverExtra351;
            if (!out || *size < need) {
                *size = need;
                return FailWith(ERROR_INSUFFICIENT_BUFFER);
            }
            auto* o = static_cast<DEVMODEW*>(out);
            // The whole record is zeroed before the header fields are set, so the conversion
            // starts from a cleared record.
            std::memset(out, 0, need);
            o->dmSpecVersion = 0x0320;
            o->dmSize = DM_SIZE_320;
            o->dmDriverVersion = kDevmodeVersions.dmDriverVersion351;
            o->dmDriverExtra = kDevmodeVersions.dmDriverExtra351;
            if (ConvertDevmode(in, inBytes, out, need) <= 0) return FailWith(ERROR_INVALID_PARAMETER);
            *size = need;
            return TRUE;
        }
        case CDM_DRIVER_DEFAULT: {
            const DWORD need = sizeof(DRVDEVMODE);
            if (!out || *size < need) {
                *size = need;
                return FailWith(ERROR_INSUFFICIENT_BUFFER);
            }
            *size = need;
            // *size is set before the defaults are written, so it holds the needed size even when
            // FALSE is returned.
            return SetDefaultDevMode(static_cast<DRVDEVMODE*>(out), nullptr, UI_Metric()) ? TRUE : FALSE;
        }
        default:
            return FALSE;
    }
}

BOOL DevQueryPrintEx(const void* record, size_t recordBytes) {
    DBG_SCOPE(1, "DevQueryPrintEx");
    // The record is validated over the defaults, but the outcome is not used; the result is always
    // TRUE.
    if (record) {
        DRVDEVMODE dm;
        SetDefaultDevMode(&dm, nullptr, UI_Metric());
        ValidateSetDevMode(&dm, record, recordBytes);
    }
    return TRUE;
}

BOOL DrvPrinterEvent(const char16_t*, int event, DWORD, LPARAM) {
    DBG_SCOPE(1, "DrvPrinterEvent");
    Dbg_Msg(1, "DriverEvent = %d", event);
    // Only the initialize and cache-refresh events reach the shared-data routine; every event
    // returns TRUE.
    if (event == PRINTER_EVENT_INITIALIZE || event == PRINTER_EVENT_CACHE_REFRESH) UI_EnsureSharedData();
    return TRUE;
}

int DrvDocumentEvent(HANDLE, void* deviceContext, int event, UiEscapeFn escape) {
    DBG_SCOPE(1, "DrvDocumentEvent");
    // Events outside 1..10 return 0 before the name table is indexed.
    if (event < 1 || event > 10) return 0;
    Dbg_Msg(1, "%s", kDocumentEventNames[event - 1]);
    if ((event == DOCUMENTEVENT_STARTDOC || event == DOCUMENTEVENT_STARTPAGE) && escape) {
        // At start of document and start of page, the device context's own pointer value is passed
        // through the escape as a 64-bit number.
        const uint64_t value = reinterpret_cast<uintptr_t>(deviceContext);
        escape(deviceContext, UI_ESCAPE_KEEP_DC, &value, sizeof(value));
    }
    return 1;
}

BOOL DrvUpgradePrinter(DWORD level, const char16_t* printerName) {
    DBG_SCOPE(1, "DrvUpgradePrinter");
    HANDLE printer = nullptr;
    // Only level 1 with a name is accepted. The printer is opened and closed again only to confirm
    // that the name opens.
    if (level == 1 && printerName && OpenPrinterW(printerName, &printer)) {
        ClosePrinter(printer);
        return TRUE;
    }
    Dbg_Msg(4, "upgrade driver fail!");
    return FailWith(ERROR_INVALID_PARAMETER);
}

ULONG UI_GetLastError() { return EngGetLastError(); }

}  // extern "C"
