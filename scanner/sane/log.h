// The backend's messages: on standard error when SANE_DEBUG_TQ482 is at
// least the message's level (1 failures, 2 steps, 3 details), like the
// messages of other SANE backends.
#pragma once

namespace tq482::sane {

void Log(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace tq482::sane
