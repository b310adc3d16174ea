// Opening the property sheets through the sheet host library.
#pragma once
#include "ui/model/uidata.h"
#include "ui/module/ui_entry.h"

// The document sheet for the header (prompt mode): 1 OK, 0 cancelled, -1
// when the sheet cannot be shown (host library or its entry missing).
LONG UI_OpenDocumentSheet(DOCUMENTPROPERTYHEADER* header);

// The preview library's painter (loaded beside the module once); null when
// the library is missing.
UiPaintFn UI_PreviewPainter();
// A PNG of page pageIndex of the UI data's sheet, built offscreen by the
// sheet host. 1 when written, 0 otherwise.
int UI_SheetScreenshot(UIDATA* ui, int pageIndex, const char* pngPath);

extern "C" {
// The device sheet; the result is the sheet's (1 OK, 0 cancel, -1 failure).
LONG DrvDevicePropertySheets(void* sheetInfo, HANDLE printer);
}
