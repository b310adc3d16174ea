// Opening the property sheets through the sheet host library.
#pragma once
#include "ui/module/ui_entry.h"

// The document sheet for the header (prompt mode): 1 OK, 0 cancelled, -1
// when the sheet cannot be shown (host library or its entry missing).
LONG UI_OpenDocumentSheet(DOCUMENTPROPERTYHEADER* header);

extern "C" {
// The device sheet; the result is the sheet's (1 OK, 0 cancel, -1 failure).
LONG DrvDevicePropertySheets(void* sheetInfo, HANDLE printer);
}
