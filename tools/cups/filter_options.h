// How a print job's options (the queue's PPD choices and the job's own
// options) become tq482-print's command line.
#pragma once
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "common/devmode/devmode_layout.h"

struct FilterJob {
    char model = 'a';                           // from the PPD's model name
    int copies = 1;                             // the filter's copies argument
    std::map<std::string, std::string> options;  // marked PPD choices and job options by name
};

// The tq482-print arguments (without program, input and output) for the job.
// False with a message for the job log when an option cannot be printed.
bool FilterPrintArgs(const FilterJob& job, std::vector<std::string>& args, std::string& error);

// The UI module's conversion of print-system options into a settings record
// (its Tq482_SettingsApplyOptions): 1, or 0 with a sentence in error.
using FilterApplyOptionsFn = int (*)(DRVDEVMODE* record, const char* options, char* error, size_t errorCap);

// The job's settings record: the defaults with the job's options (and its
// copies) put in by the UI module's conversion, so every option follows the
// rules of the printer model whose module it is. False with the module's
// message when it refuses an option.
bool FilterSettingsRecord(const FilterJob& job, FilterApplyOptionsFn apply, DRVDEVMODE* record, std::string& error);
