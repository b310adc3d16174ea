// Trace log shared by the printer modules: an indented call trace tagged by
// module, switched per module by the "Debug" section of the shared data file.
//   Dbg_Init(kModuleDrv);                       once per module
//   DBG_SCOPE(1, "Page_SendOnePage");           Dbg_In now, Dbg_Out at scope end
//   Dbg_Msg(4, "open fail! (%s)", path);         error lines get the ERROR tail
// Trace state (nesting depth, indent, names of the functions entered) is per
// thread and bounded: the indent stops growing at 512 characters and at most
// 256 names (49 characters each) are kept; deeper calls still pair up.
// Lines go to the debugger output (a hook) and, with WMsg2File, to the file
// "debug.log" in the suite's log folder (created 0600, never through a link).
//
// Levels: 1 trace, 3 notable results, 4 errors. A line is written when the
// trace is on for the module (DebugLevel non-zero and the module's switch set)
// and its level is at least DebugLevel.
//
// Strings are UTF-8 (the system code page here); format strings are printf's.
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

// Reads the "Debug" section of the shared data file (kSharedDataFileName in
// the shared documents folder) and makes moduleId the tag of every line.
// A missing file or key leaves the trace off. Call once when a module starts.
void Dbg_Init(int moduleId);
void Dbg_In(int level, const char* functionName);
void Dbg_Out(int level);
void Dbg_Msg(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Dbg_MsgTag(const char* tag, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Dbg_ErrTag(const char* tag, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Where finished lines go besides the optional log file ("debugger output").
// Default: nothing. Tests install a sink to read the lines. Every call of the
// sink is one debugger-output write; after each exit line a lone " " follows.
// Calls are serialised (never concurrent).
void Dbg_SetOutputSink(std::function<void(const std::string& line)> sink);

inline constexpr const char* kSharedDataFileName = "TQ482A.dat";
inline constexpr const char* kDebugLogFileName = "debug.log";
inline constexpr int kDbgMaxIndent = 512;
inline constexpr int kDbgNameUnits = 50;

// The switches of section "Debug" of the shared data file.
struct DbgSettings {
    int debugLevel = 0;        // "DebugLevel": 0 off, else the lowest level written
    int msgToFile = 0;         // "WMsg2File": also append lines to the log file
    int moduleSwitch[6] = {};  // by DbgModule: "LM", "SM", "UI", "Drv", "DLL32"
    int pageMargin = 55;       // "PageMargin", tenths of a millimetre per side
};
// Installs settings directly (Dbg_Init does this after reading the file;
// tests use it). Takes effect for every thread.
void Dbg_Configure(int moduleId, const DbgSettings& settings);
DbgSettings Dbg_GetSettings();
int Dbg_ModuleId();
// The module's own debug switch is set (the debug-only settings such as
// PageMargin apply then).
bool Dbg_IsModuleDebugOn();
// Nesting depth of the calling thread (entered, not yet left).
int Dbg_Depth();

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
