/*
 * Shows property sheets through a sheet host library loaded from beside this module, falling back
 * to the loader's search path. A run stores the preview painter in the UI data, builds the pages
 * over it, passes them to the host's CommonPropertySheetUIW, and calls the save routine only when
 * the close callback has set the result flag. The document sheet picks output mode from the header
 * flags. The device sheet first tries to write a Permission value and picks its mode from the
 * outcome. The screenshot path builds the same pages for the host's screenshot entry, with no
 * close callback and no save.
 */
#include "ui/module/sheets.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>

#include "common/trace/trace.h"
#include "platform/gdi/gdi.h"
#include "platform/module/module.h"
#include "platform/propsheet/propsheet.h"
#include "platform/spooler/spooler.h"
#include "ui/model/pages.h"
#include "ui/module/psui.h"

namespace {

// This module's folder: the sheet host and the preview library live beside it.
std::filesystem::path ModuleDir() {
    // dladdr on a function of this module gives this module's file. Failure yields an empty path,
    // which makes LoadBeside use the bare name.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ModuleDir), &info) && info.dli_fname)
        return std::filesystem::path(info.dli_fname).parent_path();
    return {};
}

// A library beside this module, else by its bare name (the loader's path).
tq482::platform::ModuleHandle LoadBeside(const char* name) {
    // The copy beside the module is tried first. The bare name is used when that file is missing
    // or fails to load.
    const std::filesystem::path dir = ModuleDir();
    if (!dir.empty() && std::filesystem::exists(dir / name))
        if (auto* m = tq482::platform::LoadModule(dir / name)) return m;
    return tq482::platform::LoadModule(name);
}

// Only OK sets the flag. Cancel leaves UI_RESULT_NONE, so RunSheet does not save.
void OnSheetClose(void* context, bool ok) {
    auto* ui = static_cast<UIDATA*>(context);
    if (ok) ui->resultFlag = UI_RESULT_OK;
}

// The sheet host, loaded at the first prompt and kept for the process: once
// it has made the program's window-toolkit application it must stay.
tq482::platform::ModuleHandle SheetHost() {
    // Initialised on the first call only. A null handle is kept too, so a failed load is not
    // retried in this process.
    static tq482::platform::ModuleHandle host = LoadBeside("libtq482propsheet.so");
    return host;
}

// Runs a sheet over the UI data's pages. Saves when the sheet closes with OK.
LONG RunSheet(UIDATA* ui) {
    tq482::platform::ModuleHandle host = SheetHost();
    auto run = host ? reinterpret_cast<CommonPropertySheetUIWFn>(
                          tq482::platform::GetModuleSymbol(host, "CommonPropertySheetUIW"))
                    : nullptr;
    if (!run) {
        Dbg_Msg(4, "CommonPropertySheetUIW missing: %s", tq482::platform::LastModuleError().c_str());
        return -1;
    }
    // The painter is stored before the pages are built, so the pages see it from their first
    // paint.
    ui->paint = UI_PreviewPainter();
    std::vector<std::unique_ptr<tq482::propsheet::Page>> pages = UI_MakePages(ui);
    tq482::propsheet::SheetRequest request;
    request.title = ui->printerName[0] ? std::u16string(ui->printerName) : std::u16string(u"TQ482");
    for (auto& p : pages) request.pages.push_back(p.get());
    request.onClose = OnSheetClose;
    request.context = ui;
    // refCount holds the number of pages while the host runs and is cleared once they are
    // destroyed.
    ui->refCount = static_cast<int>(pages.size());
    const int result = run(&request);
    // The pages are destroyed before the save runs.
    pages.clear();
    ui->refCount = 0;
    // At the last release with the result flag set, the settings are saved.
    if (ui->resultFlag != UI_RESULT_NONE && ui->save) {
        Dbg_Msg(1, "PRESS OK");
        // The save's return value is ignored; the caller gets the host's result.
        ui->save(ui);
    }
    return result;
}

}  // namespace

UiPaintFn UI_PreviewPainter() {
    // Loaded once for the process and kept.
    static tq482::platform::ModuleHandle library = LoadBeside("libtq482preview.so");
    // Looked up once, together with the library. Either may be null, which leaves owner-drawn
    // controls empty.
    static UiPaintFn painter =
        library ? reinterpret_cast<UiPaintFn>(tq482::platform::GetModuleSymbol(library, "Tq482_PaintControl")) : nullptr;
    return painter;
}

// Builds the same pages as a sheet run but sets no close callback, so the UI data is never saved.
// The result is 0 when the host or its screenshot entry is missing.
int UI_SheetScreenshot(UIDATA* ui, int pageIndex, const char* pngPath) {
    tq482::platform::ModuleHandle host = SheetHost();
    using ShotFn = int (*)(tq482::propsheet::SheetRequest*, int, const char*);
    auto shot = host ? reinterpret_cast<ShotFn>(tq482::platform::GetModuleSymbol(host, "Tq482_SheetScreenshot"))
                     : nullptr;
    int result = 0;
    if (shot) {
        ui->paint = UI_PreviewPainter();
        std::vector<std::unique_ptr<tq482::propsheet::Page>> pages = UI_MakePages(ui);
        tq482::propsheet::SheetRequest request;
        request.title = u"TQ482";
        for (auto& p : pages) request.pages.push_back(p.get());
        result = shot(&request, pageIndex, pngPath);
    }
    return result;
}

LONG UI_OpenDocumentSheet(DOCUMENTPROPERTYHEADER* h) {
    DBG_SCOPE(1, "UI_OpenDocumentSheet");
    std::unique_ptr<UIDATA> ui = PSUI_FillUiData(h->hPrinter, h->pdmIn, h->cbIn);
    if (!ui || !UI_ValidUiData(ui.get())) {
        Dbg_Msg(4, "ValidUiData fail");
        return -1;
    }
    // Output mode needs DM_UPDATE or DM_COPY, no DM_NOPERMISSION, and an output buffer. Otherwise
    // the save writes nothing back.
    if ((h->fMode & (DM_UPDATE | DM_COPY)) && !(h->fMode & DM_NOPERMISSION) && h->pdmOut) {
        ui->mode = UI_MODE_DOCUMENT_OUT;
        ui->out = h->pdmOut;
        ui->outBytes = h->cbOut;
    } else {
        ui->mode = UI_MODE_DOCUMENT;
    }
    const LONG r = RunSheet(ui.get());
    // cbOut is reported only when a positive result comes with an output record.
    if (r > 0 && ui->out) h->cbOut = sizeof(DRVDEVMODE);
    return r;
}

extern "C" LONG DrvDevicePropertySheets(void*, HANDLE printer) {
    DBG_SCOPE(1, "DrvDevicePropertySheets");
    const DWORD permission = 1;
    // Permission counts as granted only when writing the 4-byte value 1 returns 0. Without a
    // printer handle it is never granted.
    const bool permitted = printer && SetPrinterDataW(printer, u"Permission", REG_DWORD, &permission, 4) == 0;
    std::unique_ptr<UIDATA> ui = PSUI_FillUiData(printer, nullptr, 0);
    if (!ui) {
        EngSetLastError(ERROR_INVALID_DATA);
        Dbg_Msg(4, "ERR_CPSUI_GETLASTERROR");
        return -1;
    }
    // Both modes publish on save; the mode only records whether the permission write succeeded.
    ui->mode = permitted ? UI_MODE_DEVICE_SAVE : UI_MODE_DEVICE;
    const LONG r = RunSheet(ui.get());
    if (r < 0) {
        EngSetLastError(ERROR_INVALID_DATA);
        Dbg_Msg(4, "ERR_CPSUI_GETLASTERROR");
    }
    return r;
}

// TRUE only for a positive sheet result, so both Cancel and failure give FALSE.
extern "C" BOOL PrinterProperties(void*, HANDLE printer) { return DrvDevicePropertySheets(nullptr, printer) > 0; }
