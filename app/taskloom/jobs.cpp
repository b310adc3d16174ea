// Each job's entry is set here. A job that is not built leaves its hook
// empty; the shell then reports that it cannot run.
#include "app/taskloom/jobs.h"

namespace tq482::app {

void InstallJobs(JobHooks& hooks, QWidget* owner) {
    (void)owner;
    // Scan job (scan with the destination's settings, hand the pages on).
    hooks.scan = nullptr;
    // Hand-off of the last scanned files without scanning.
    hooks.handOff = nullptr;
    // Copy job (layout 1, 2 or 4 pages per sheet).
    hooks.copy = nullptr;
}

}  // namespace tq482::app
