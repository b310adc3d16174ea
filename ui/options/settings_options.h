// The print system's options and the printer settings record, both ways.
//
// Option names and choices are the PPD's (PageSize, Resolution, MediaType,
// InputSlot, Collate, TQ482Density, TQ482TonerSaving, TQ482Negative, TQ482Scale,
// TQ482ReverseOrder, TQ482CenterImage, TQ482PagesPerSheet, TQ482PageBorder,
// TQ482PageOrder, TQ482WatermarkPages) plus the print system's own job
// options (copies, landscape, orientation-requested, outputorder, watermark).
// The filter builds a job's record with UI_ApplyOptions; the settings tool
// keeps a queue's PPD defaults in step with a stored record through
// UI_RecordOptions.
#pragma once
#include <map>
#include <string>

#include "common/devmode/devmode_layout.h"

using UiOptions = std::map<std::string, std::string>;

// Puts each option into *record (which must hold a valid record, such as
// SetDefaultDevMode's) and validates the result into it. Unknown options
// are ignored (they belong to the print system). False with a sentence in
// *error, and *record unchanged, when a known option has a value this
// printer model does not take.
bool UI_ApplyOptions(const UiOptions& options, DRVDEVMODE* record, std::string* error);

// The PPD choices (PPD option names only) that select what the record holds.
UiOptions UI_RecordOptions(const DRVDEVMODE& record);
