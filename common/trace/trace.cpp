// The trace log: line building, levels, per-thread nesting and output.
#include "common/trace/trace.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "common/trace/trace_internal.h"

namespace {

// Each nesting level adds two indent columns, so names are kept only as deep as the indent can
// show.
constexpr int kMaxNames = kDbgMaxIndent / 2;
constexpr const char* kErrorTail = "-------------------------------------->ERROR";

struct ModuleIdentity {
    const char* prefix;
    char indent;
};
// Indexed by module id; row 0 belongs to no module, and TraceOn stays false for it.
constexpr ModuleIdentity kModules[] = {
    {"", ' '}, {"LM::", '@'}, {"SM::", '='}, {"UI::", '+'}, {"Drv::", '-'}, {"T32::", '#'},
};

// Settings are written rarely (module start, tests) and read on every call.
std::atomic<int> gModuleId{0};
std::atomic<int> gDebugLevel{0};
std::atomic<int> gMsgToFile{0};
std::atomic<int> gModuleSwitch[6];
std::atomic<int> gPageMargin{55};

std::mutex gOutputMutex;  // serialises the sink and the log file
std::function<void(const std::string&)> gSink;

// Per-thread nesting: depth may pass kMaxNames, names are kept up to it.
struct ThreadTrace {
    int depth = 0;
    std::vector<std::string> names;
};
thread_local ThreadTrace tTrace;

int ValidModule(int id) { return id >= kModuleLM && id <= kModuleT32 ? id : 0; }

bool TraceOn() {
    int module = gModuleId.load(std::memory_order_relaxed);
    return module != 0 && gDebugLevel.load(std::memory_order_relaxed) != 0 &&
           gModuleSwitch[module].load(std::memory_order_relaxed) != 0;
}

// With level 2 configured, Dbg_Msg(1, ...) writes nothing and Dbg_Msg(4, ...) is written.
bool Writes(int level) { return TraceOn() && level >= gDebugLevel.load(std::memory_order_relaxed); }

const ModuleIdentity& Identity() { return kModules[gModuleId.load(std::memory_order_relaxed)]; }

int IndentWidth() { return std::min(2 * tTrace.depth, kDbgMaxIndent); }

std::string Indent() { return std::string(static_cast<size_t>(IndentWidth()), Identity().indent); }

const std::string& CurrentName() {
    static const std::string kNone;
    const ThreadTrace& t = tTrace;
    return t.depth > 0 && t.depth <= static_cast<int>(t.names.size()) ? t.names[t.depth - 1] : kNone;
}

// Measures first, then formats; the copy is needed because the first vsnprintf consumes its list.
// A null format, an empty result or an encoding error gives an empty string.
std::string Format(const char* format, va_list args) {
    if (!format) return {};
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0) return {};
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(n));
    return text;
}

void DebuggerOutput(const std::string& text) {
    if (gSink) gSink(text);
}

// Sink and file take each line under one lock, so lines of different threads do not interleave.
void Emit(const std::string& line) {
    std::lock_guard lock(gOutputMutex);
    DebuggerOutput(line);
    if (gMsgToFile.load(std::memory_order_relaxed) != 0) Dbg_AppendToLogFile(line);
}

void EmitTagged(const char* tag, bool error, const char* format, va_list args) {
    std::string line = Identity().prefix;
    line += tag ? tag : "";
    line += "::";
    line += Format(format, args);
    if (error) line += kErrorTail;
    Emit(line);
}

}  // namespace

// Each value is stored on its own, so a concurrent reader may see old and new settings mixed until
// the call ends; an unknown module id becomes 0, which turns tracing off.
void Dbg_Configure(int moduleId, const DbgSettings& settings) {
    gModuleId = ValidModule(moduleId);
    gDebugLevel = settings.debugLevel;
    gMsgToFile = settings.msgToFile;
    for (int i = 0; i < 6; ++i) gModuleSwitch[i] = settings.moduleSwitch[i];
    gPageMargin = settings.pageMargin;
}

DbgSettings Dbg_GetSettings() {
    DbgSettings s;
    s.debugLevel = gDebugLevel;
    s.msgToFile = gMsgToFile;
    for (int i = 0; i < 6; ++i) s.moduleSwitch[i] = gModuleSwitch[i];
    s.pageMargin = gPageMargin;
    return s;
}

int Dbg_ModuleId() { return gModuleId; }

bool Dbg_IsModuleDebugOn() {
    int module = gModuleId;
    return module != 0 && gModuleSwitch[module] != 0;
}

int Dbg_Depth() { return tTrace.depth; }

void Dbg_SetOutputSink(std::function<void(const std::string& line)> sink) {
    std::lock_guard lock(gOutputMutex);
    gSink = std::move(sink);
}

// The in line shows the indent width the scope's own messages will use. Depth and name change even
// when nothing is written, so a later Dbg_Out stays paired.
void Dbg_In(int level, const char* functionName) {
    ThreadTrace& t = tTrace;
    std::string name(functionName ? functionName : "");
    if (name.size() > kDbgNameUnits - 1) name.resize(kDbgNameUnits - 1);
    if (Writes(level)) {
        int newWidth = std::min(2 * (t.depth + 1), kDbgMaxIndent);
        char tail[32];
        std::snprintf(tail, sizeof tail, " in, %d", newWidth);
        Emit(Indent() + Identity().prefix + name + tail);
    }
    if (t.depth < kMaxNames) t.names.push_back(std::move(name));
    ++t.depth;
}

// An out without a matching in is ignored. After the decrement the indent equals that of the in
// line. One lock covers both outputs so the blank separator, sent to the sink only, follows its
// own out line.
void Dbg_Out(int level) {
    ThreadTrace& t = tTrace;
    if (t.depth == 0) return;
    std::string name;
    if (t.depth <= static_cast<int>(t.names.size())) {
        name = std::move(t.names.back());
        t.names.pop_back();
    }
    --t.depth;
    if (Writes(level)) {
        std::lock_guard lock(gOutputMutex);
        std::string line = Indent() + Identity().prefix + name + " out";
        DebuggerOutput(line);
        if (gMsgToFile.load(std::memory_order_relaxed) != 0) Dbg_AppendToLogFile(line);
        DebuggerOutput(" ");
    }
}

// Messages carry the innermost scope's name; level 4 marks the line as an error.
void Dbg_Msg(int level, const char* format, ...) {
    if (!Writes(level)) return;
    std::string line = Indent() + Identity().prefix + CurrentName() + "::";
    va_list args;
    va_start(args, format);
    line += Format(format, args);
    va_end(args);
    if (level == 4) line += kErrorTail;
    Emit(line);
}

// Tagged lines ignore the level and the indent: they are written whenever tracing is on.
void Dbg_MsgTag(const char* tag, const char* format, ...) {
    if (!TraceOn()) return;
    va_list args;
    va_start(args, format);
    EmitTagged(tag, false, format, args);
    va_end(args);
}

void Dbg_ErrTag(const char* tag, const char* format, ...) {
    if (!TraceOn()) return;
    va_list args;
    va_start(args, format);
    EmitTagged(tag, true, format, args);
    va_end(args);
}
