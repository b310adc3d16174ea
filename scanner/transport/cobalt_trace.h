// The scanner driver's trace hook. Transactions and operations format their
// trace lines into it; by default the hook discards them (and formatting is
// skipped). Tests may install a hook to read the lines.
#pragma once
#include <functional>
#include <string>

namespace tq482::scanner {

void CobaltTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Installs the hook (empty function: discard). Not for use while a scan runs.
void SetCobaltTraceHook(std::function<void(const std::string& line)> hook);

}  // namespace tq482::scanner
