// The jobs the window program runs: the one place where the scan job, the
// hand-off and the copy job are plugged into the shell (see JobHooks).
#pragma once
#include "app/core/job_hooks.h"

class QWidget;

namespace tq482::app {

// Fills hooks for the window program; `owner` parents progress windows.
void InstallJobs(JobHooks& hooks, QWidget* owner);

}  // namespace tq482::app
