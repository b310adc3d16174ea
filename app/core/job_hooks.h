// Where the jobs plug into the shell. The shell decides what to run (which
// destination, which copy layout) from panel clicks, device buttons and the
// scan dialog; the functions here run it, on the UI thread, and return when
// the job has ended. An empty function means the job is not available: the
// shell reports that and goes back to idle.
//
// The window program fills them in `app/taskloom/jobs.cpp`; tests fill them
// with recorders.
#pragma once
#include <functional>

namespace tq482::app {

class Shell;

// A scan the shell starts.
struct ScanOrder {
    int destination = 0;     // index in the settings file's destination list
    int panelButton = 0;     // AppState::panelButton when it was started
    bool fromButton = false; // started by a panel or device button (panel mode 2)
};

struct JobHooks {
    // The scan job: scan with the destination's settings and hand the pages
    // to the destination. The shell has set panel mode, panel button and the
    // cancel flag; it resets panel mode and refreshes the panel afterwards.
    std::function<void(Shell&, const ScanOrder&)> scan;
    // Hands the last scanned files to a destination without scanning.
    std::function<void(Shell&, int destination)> handOff;
    // The copy job with AppState::copyLayout 1, 2 or 4 pages per sheet.
    std::function<void(Shell&, int layout)> copy;
};

}  // namespace tq482::app
