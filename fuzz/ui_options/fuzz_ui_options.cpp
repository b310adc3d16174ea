// Print-system options (one NAME=VALUE per line, as a job's options arrive)
// into a settings record: whatever the options, the record stays one the
// render module accepts, and a refused option leaves it unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/devmode/devmode.h"
#include "ui/options/settings_options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    UiOptions options;
    std::string text(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        const size_t eq = line.find('=');
        if (eq != std::string::npos) options[line.substr(0, eq)] = line.substr(eq + 1);
        start = end + 1;
    }
    DRVDEVMODE record;
    SetDefaultDevMode(&record, u"TQ482", true);
    const DRVDEVMODE before = record;
    std::string error;
    if (!UI_ApplyOptions(options, &record, &error)) {
        if (std::memcmp(&record, &before, sizeof record) != 0) std::abort();
        return 0;
    }
    DRVDEVMODE check;
    SetDefaultDevMode(&check, u"TQ482", true);
    if (!ValidateSetDevMode(&check, &record, sizeof record)) std::abort();
    (void)UI_RecordOptions(record);
    return 0;
}
