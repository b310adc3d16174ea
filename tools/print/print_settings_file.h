// tq482-print --settings FILE: a settings record stored by
// tq482-printer-settings --save decides the job's settings.
#pragma once
#include <string>

#include "tools/print/print_options.h"

// Reads the record (validated into the defaults) and puts its values into
// the options, replacing what the command line chose for them. False with a
// sentence naming the file when it is not a settings record.
bool ApplySettingsFile(const std::string& file, PrintOptions& options, std::string& error);
