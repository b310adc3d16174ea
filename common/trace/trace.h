// Trace log shared by the printer modules: an indented call trace tagged by
// module, switched per module by the "Debug" section of the shared data file.
//   Dbg_Init(kModuleDrv);                       once per module
//   DBG_SCOPE(1, "Page_SendOnePage");           Dbg_In now, Dbg_Out at scope end
//   Dbg_Msg(4, "open fail! (%s)", path);         error lines get the ERROR tail
// Trace state is per thread; lines go to stderr-style debugger output (a hook)
// and, with WMsg2File, to the suite's log file.
#pragma once
#include <functional>
#include <string>

enum DbgModule : int {
    kModuleLM = 1,   // "LM::"  indent '@'
    kModuleSM = 2,   // "SM::"  indent '='
    kModuleUI = 3,   // "UI::"  indent '+'
    kModuleDrv = 4,  // "Drv::" indent '-'
    kModuleT32 = 5,  // "T32::" indent '#'
};

void Dbg_Init(int moduleId);
void Dbg_In(int level, const char* functionName);
void Dbg_Out(int level);
void Dbg_Msg(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Dbg_MsgTag(const char* tag, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Dbg_ErrTag(const char* tag, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Where finished lines go besides the optional log file ("debugger output").
// Default: nothing. Tests install a sink to read the lines.
void Dbg_SetOutputSink(std::function<void(const std::string& line)> sink);

struct DbgScope {
    DbgScope(int level, const char* name) : level_(level) { Dbg_In(level, name); }
    ~DbgScope() { Dbg_Out(level_); }
    DbgScope(const DbgScope&) = delete;
    DbgScope& operator=(const DbgScope&) = delete;
    int level_;
};
#define DBG_CONCAT2(a, b) a##b
#define DBG_CONCAT(a, b) DBG_CONCAT2(a, b)
#define DBG_SCOPE(level, name) DbgScope DBG_CONCAT(dbgScope_, __LINE__)(level, name)
