// Entries of the UI module for the settings tool (tq482-printer-settings):
// the pages' rules without a window, the preview, a page screenshot.
#pragma once
#include <cstddef>

#include "common/devmode/devmode_layout.h"
#include "ui/model/uidata.h"

extern "C" {
// Sets a field of the record as the pages would when a user enters the value
// (field names are the record's: dmOrientation, dmCopies, dmCollate,
// ReverseOrder, dmPrintQuality, Density, TonerSaving, Negative, dmPaperSize,
// dmMediaType, NUP, NUPBorder, NUPLayoutStyle, ScaleRatio, CenterImage,
// WMBGApply, WMBGEnable, Watermark = list entry name). 1, or 0 with a
// sentence in error.
int Tq482_SettingsSet(DRVDEVMODE* record, const char* field, const char* value, char* error, size_t errorCap);
// The preview of the record into the target (1 when drawn).
int Tq482_SettingsPreview(const DRVDEVMODE* record, const UiPaintTarget* target);
// A PNG of the document sheet's page (0 Basic .. 3 Watermark; 4 the device
// page), built on the sheet host offscreen. 1 when written.
int Tq482_SettingsScreenshot(DRVDEVMODE* record, int pageIndex, const char* pngPath);
// Puts print-system options ("NAME=VALUE" lines, the PPD's names) into the
// record with this model's rules (UI_ApplyOptions). 1, or 0 with a sentence
// and the record unchanged.
int Tq482_SettingsApplyOptions(DRVDEVMODE* record, const char* options, char* error, size_t errorCap);
}
using Tq482SettingsSetFn = decltype(&Tq482_SettingsSet);
using Tq482SettingsPreviewFn = decltype(&Tq482_SettingsPreview);
using Tq482SettingsScreenshotFn = decltype(&Tq482_SettingsScreenshot);
using Tq482SettingsApplyOptionsFn = decltype(&Tq482_SettingsApplyOptions);
