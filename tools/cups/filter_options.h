// How a print job's options (the queue's PPD choices and the job's own
// options) become tq482-print's command line.
#pragma once
#include <map>
#include <string>
#include <vector>

struct FilterJob {
    char model = 'a';                           // from the PPD's model name
    int copies = 1;                             // the filter's copies argument
    std::map<std::string, std::string> options;  // marked PPD choices and job options by name
};

// The tq482-print arguments (without program, input and output) for the job.
// False with a message for the job log when an option cannot be printed.
bool FilterPrintArgs(const FilterJob& job, std::vector<std::string>& args, std::string& error);
