/*
 * Prints a formatted message with a prefix on standard error when its level does not exceed the
 * environment's threshold.
 */
#include "scanner/sane/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace tq482::sane {

void Log(int level, const char* format, ...) {
    // Read once, on the first call; an unset variable means 0, which silences every message of
    // level 1 or more.
    static const int wanted = [] {
        const char* v = std::getenv("SANE_DEBUG_TQ482");
        return v ? std::atoi(v) : 0;
    }();
    if (level > wanted) return;
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::fprintf(stderr, "[tq482] %s\n", line);
}

}  // namespace tq482::sane
