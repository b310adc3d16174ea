// The UI module's inner routines shared by its entry points.
#pragma once
#include <memory>

#include "ui/model/uidata.h"

// Builds the UI data from the printer's default record and the input record
// (validated into the defaults, checked against the form database). Null
// when it cannot be built.
std::unique_ptr<UIDATA> PSUI_FillUiData(HANDLE printer, const void* in, size_t inBytes);
// The save routine: document mode with an output record writes the lists and
// the record; device mode publishes the printer. Returns 1.
int PSUI_SaveUISetting(UIDATA* ui);
// The module's metric flag (asked once).
bool UI_Metric();
// Logs every field of the record at level 1.
void PSUI_LogRecord(const DRVDEVMODE& record);
// Makes sure the shared data file exists.
void UI_EnsureSharedData();
