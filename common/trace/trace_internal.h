// Pieces of the trace log shared between its source files.
#pragma once
#include <string>

// Appends one line and CR LF to the log file; failures are silent (the trace
// must never disturb the traced code).
void Dbg_AppendToLogFile(const std::string& line);
