// The UI data record: one per opening of a property sheet, holding the
// working settings record the pages edit, the caller's records, and this
// sheet's own watermark lists and working tables (two sheets open at once
// never share them).
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/devmode/devmode_layout.h"
#include "common/tables/tables.h"
#include "common/wmlist/wmlist.h"
#include "platform/gdi/gdi_types.h"

// Sheet modes.
inline constexpr DWORD UI_MODE_DOCUMENT = 0x200;
inline constexpr DWORD UI_MODE_DOCUMENT_OUT = 0x300;
inline constexpr DWORD UI_MODE_DEVICE = 0x400;
inline constexpr DWORD UI_MODE_DEVICE_SAVE = 0x500;
inline constexpr int UI_DATA_VERSION = 500;

// Result flag set by the pages.
inline constexpr int UI_RESULT_NONE = 0;
inline constexpr int UI_RESULT_OK = 1;
inline constexpr int UI_RESULT_APPLY = 2;

struct UIDATA;

// Draws an owner-drawn control of a page (the preview library's entry).
// item: the watermark being edited, or null. Returns 1 when it drew.
struct UiPaintTarget {
    uint32_t* pixels;
    int width, height, stride;
};
using UiPaintFn = int (*)(const UIDATA* ui, int controlId, const UiPaintTarget* target, const WM_ITEM* item);

struct UIDATA {
    UIDATA* self = nullptr;
    size_t size = sizeof(UIDATA);
    int version = UI_DATA_VERSION;
    DRVDEVMODE* settings = nullptr;           // = &working
    int (*save)(UIDATA*) = nullptr;           // PSUI_SaveUISetting
    int resultFlag = UI_RESULT_NONE;
    int refCount = 0;                         // pages alive
    char16_t driverName[32] = {};
    char16_t printerName[64] = {};
    DWORD mode = UI_MODE_DOCUMENT;
    DRVDEVMODE working{};
    HANDLE printer = nullptr;
    const void* in = nullptr;                 // caller's input record and its readable length
    size_t inBytes = 0;
    void* out = nullptr;                      // caller's output record and its writable length
    size_t outBytes = 0;
    // This sheet's watermark lists (slot 0 is the no-watermark entry).
    WM_ITEM textList[WM_TEXT_LIST_CAPACITY]{};
    WM_ITEM imageList[WM_IMAGE_LIST_CAPACITY]{};
    // This sheet's working tables, reset from the constant tables at each call.
    PaperFormat paperTable[kPaperRowCount + 1]{};
    MediaEntry mediaTable[kMediaRowCount + 1]{};
    TrayEntry trayTable[kTrayRowCount + 1]{};
    UiPaintFn paint = nullptr;                // null: owner-drawn controls stay empty
    UIDATA* selfEnd = nullptr;
};

// True when the record's two self pointers both name it.
inline bool UI_ValidUiData(const UIDATA* ui) { return ui && ui->self == ui && ui->selfEnd == ui; }
// Document pages whose watermark lists can be saved (an output record exists).
inline bool UI_CanSaveLists(const UIDATA* ui) { return ui->mode == UI_MODE_DOCUMENT_OUT; }
// Copies the constant tables into the UI data's working tables.
void UI_ResetTables(UIDATA* ui);
