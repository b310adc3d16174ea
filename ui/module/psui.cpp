/*
 * Builds the per-sheet UI data and saves it. Building allocates the record, points both self
 * pointers and the settings pointer at it, resets the working tables, and copies the names from
 * the printer info. It then layers defaults, then the printer's default record, then the caller's
 * input, and checks the form against the form database. Saving depends on the mode:
 * document-output mode writes the watermark lists and converts the working record into the
 * caller's output, while device modes publish the printer. The metric flag and the shared-data
 * path helpers are shared with the other entry points.
 */
#include "ui/module/psui.h"

#include <cstring>
#include <filesystem>

#include "common/devmode/devmode.h"
#include "common/devmode/forms.h"
#include "common/misc/misc.h"
#include "common/trace/trace.h"
#include "platform/module/module.h"
#include "platform/spooler/spooler.h"
#include "platform/text/utf.h"
#include "ui/model/resources.h"

namespace {

// This module as a resource module, for the paper names of the form check.
int ModuleString(uint32_t id, char16_t* buffer, int cch) { return Tq482_LoadStringW(id, buffer, cch); }

// Copies at most cap - 1 units and always terminates, so cap must be at least 1.
void CopyName(char16_t* dst, size_t cap, const std::u16string& src) {
    const size_t n = std::min(src.size(), cap - 1);
    std::copy_n(src.begin(), n, dst);
    dst[n] = u'\0';
}

}  // namespace

// Forwards to the library's cached metric-country flag.
bool UI_Metric() { return Lib_IsMetricCountryCached(); }

void UI_EnsureSharedData() {
    std::filesystem::path file;
    MISC_GetPathName(&file, kPathFileSharedData);
}

// Every line is written at trace level 1, so the dump costs nothing when that level is off.
void PSUI_LogRecord(const DRVDEVMODE& r) {
    const DEVMODEW& d = r.dm;
    const PRIVDEVMODE& p = r.pdm;
    Dbg_Msg(1, "dmSize          = %d", d.dmSize);
    Dbg_Msg(1, "dmDriverExtra   = %d", d.dmDriverExtra);
    Dbg_Msg(1, "dmFields        = %d", d.dmFields);
    Dbg_Msg(1, "dmOrientation   = %d", d.dmOrientation);
    Dbg_Msg(1, "dmPaperSize     = %d", d.dmPaperSize);
    Dbg_Msg(1, "dmPaperLength   = %d", d.dmPaperLength);
    Dbg_Msg(1, "dmPaperWidth    = %d", d.dmPaperWidth);
    Dbg_Msg(1, "dmScale         = %d", d.dmScale);
    Dbg_Msg(1, "dmCopies        = %d", d.dmCopies);
    Dbg_Msg(1, "dmPrintQuality  = %d", d.dmPrintQuality);
    Dbg_Msg(1, "dmCollate       = %d", d.dmCollate);
    Dbg_Msg(1, "dmMediaType     = %d", d.dmMediaType);
    Dbg_Msg(1, "ReverseOrder    = %d", p.ReverseOrder);
    Dbg_Msg(1, "WMBGApply       = %d", p.WMBGApply);
    Dbg_Msg(1, "WMBGEnable      = %d", p.WMBGEnable);
    Dbg_Msg(1, "NUP             = %d", p.NUP);
    Dbg_Msg(1, "NUPLayoutStyle  = %d", p.NUPLayoutStyle);
    Dbg_Msg(1, "NUPBorder       = %d", p.NUPBorder);
    Dbg_Msg(1, "TonerSaving     = %d", p.TonerSaving);
    Dbg_Msg(1, "Negative        = %d", p.Negative);
    Dbg_Msg(1, "Density         = %d", p.Density);
    Dbg_Msg(1, "ScaleRatio      = %d", p.ScaleRatio);
    Dbg_Msg(1, "CenterImage     = %d", p.CenterImage);
    Dbg_Msg(1, "SecuryMode      = %d", p.SecuryMode);
}

std::unique_ptr<UIDATA> PSUI_FillUiData(HANDLE printer, const void* in, size_t inBytes) {
    DBG_SCOPE(1, "PSUI_FillUiData");
    // nothrow makes an allocation failure return null instead of throwing.
    std::unique_ptr<UIDATA> ui(new (std::nothrow) UIDATA);
    if (!ui) {
        Dbg_Msg(4, "MEMALLOC fail!");
        return nullptr;
    }
    // Both self pointers name this allocation, which UI_ValidUiData requires. A copy of the record
    // would fail that check.
    ui->self = ui->selfEnd = ui.get();
    // settings points into the record itself. The unique_ptr keeps the address fixed for as long
    // as the pages use it.
    ui->settings = &ui->working;
    ui->save = PSUI_SaveUISetting;
    ui->printer = printer;
    ui->in = in;
    ui->inBytes = inBytes;
    // The working tables are reset before ValidateDevModeForm, which checks against
    // ui->paperTable.
    UI_ResetTables(ui.get());

    SPOOL_PRINTER_INFO_2 info;
    const bool havePrinter = printer && GetPrinterInfo2(printer, &info);
    // Without printer info, the names stay zero-filled.
    if (havePrinter) {
        CopyName(ui->driverName, std::size(ui->driverName), info.driverName);
        CopyName(ui->printerName, std::size(ui->printerName), info.printerName);
    }
    // Failing defaults end the build; the unique_ptr frees the record.
    if (!SetDefaultDevMode(&ui->working, ui->driverName, UI_Metric())) {
        Dbg_Msg(4, "SetDefaultDevMode fail!");
        return nullptr;
    }
    // The printer's default record is applied first and the caller's input after it, so the input
    // is validated over the printer defaults. A refusal of either is only logged, and building
    // goes on.
    if (havePrinter && !info.devMode.empty() &&
        !ValidateSetDevMode(&ui->working, info.devMode.data(), info.devMode.size()))
        Dbg_Msg(3, "printer default record refused");
    if (in && !ValidateSetDevMode(&ui->working, in, inBytes)) Dbg_Msg(4, "ValidateSetDevMode fail!");
    tq482::platform::ModuleHandle self = tq482::platform::MakeInProcessModule(
        {{tq482::platform::kLoadStringExport, reinterpret_cast<void*>(&ModuleString)}});
    // The form check uses the printer's forms when there is a handle, else the system forms. It
    // reads strings through a temporary module that is freed right after.
    ValidateDevModeForm(self, printer ? PrinterForms(printer) : &tq482::platform::SystemForms(), &ui->working.dm,
                        ui->paperTable);
    tq482::platform::FreeModule(self);
    PSUI_LogRecord(ui->working);
    return ui;
}

int PSUI_SaveUISetting(UIDATA* ui) {
    DBG_SCOPE(1, "PSUI_SaveUISetting");
    // A record whose self pointers do not name it returns 0. Every other path returns 1, even when
    // the conversion fails.
    if (!UI_ValidUiData(ui)) return 0;
    // The lists are saved before the record is converted. A document sheet without an output
    // record saves nothing.
    if (ui->mode == UI_MODE_DOCUMENT_OUT && ui->out) {
        WM_SaveWM(WM_KIND_TEXT, ui->textList, WM_TEXT_LIST_CAPACITY);
        WM_SaveWM(WM_KIND_IMAGE, ui->imageList, WM_IMAGE_LIST_CAPACITY);
        if (!ConvertDevmodeOut(&ui->working, ui->in, ui->inBytes, ui->out, ui->outBytes))
            Dbg_Msg(4, "ConvertDevmodeOut fail!");
        PSUI_LogRecord(ui->working);
    } else if (ui->mode == UI_MODE_DEVICE || ui->mode == UI_MODE_DEVICE_SAVE) {
        // Both device modes publish an update, but only when a printer handle exists.
        if (ui->printer) SetPrinterPublish(ui->printer, DSPRINT_UPDATE);
    }
    return 1;
}
