/*
 * Holds one process-wide hook: CobaltTrace formats a printf-style line only while a hook is set
 * and passes it on, and SetCobaltTraceHook swaps the hook.
 */
#include "scanner/transport/cobalt_trace.h"

#include <cstdarg>
#include <cstdio>

namespace tq482::scanner {
namespace {
std::function<void(const std::string&)>& Hook() {
    static std::function<void(const std::string&)> hook;
    return hook;
}
}  // namespace

void CobaltTrace(const char* format, ...) {
    auto& hook = Hook();
    if (!hook) return;
    // Text past 511 characters is dropped; vsnprintf still ends the line with a terminating zero.
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    hook(line);
}

void SetCobaltTraceHook(std::function<void(const std::string& line)> hook) { Hook() = std::move(hook); }

}  // namespace tq482::scanner
