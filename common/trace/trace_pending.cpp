// Until the settings reader and the log file land: the trace stays off.
#include "common/trace/trace.h"
#include "common/trace/trace_internal.h"

void Dbg_Init(int moduleId) { Dbg_Configure(moduleId, DbgSettings{}); }
void Dbg_AppendToLogFile(const std::string&) {}
