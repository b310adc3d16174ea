// The scan dialog's destination list and selection rules (scan role): the
// items it lists, the destination a panel button selects when it opens, and
// what OK writes.
#pragma once
#include <string>
#include <vector>

#include "app/settings/settings.h"

namespace tq482::app {

struct DestinationItem {
    std::string text;      // the display part of FName
    std::string program;   // Path, for the icon (destinations from 3 on)
};

class ScanDialogModel {
public:
    explicit ScanDialogModel(const Settings& settings) : settings_(settings) {}

    // "Image File", "Outlook Express", "Paint" unless entries 0..2 have
    // names; then entries 3 .. ApNumber - 1.
    std::vector<DestinationItem> Items() const;
    // The selection when opened by panel button k: 2 or 3 -> 1, 1 -> the
    // caller's selection `current`, else [BtnNo] k (default k); an index
    // outside the list selects 0.
    int SelectionFor(int panelButton, int current) const;
    // The dialog's title for a selection: the mail program's name for 1.
    bool ShowsApplicationPage(int selected) const { return selected != 1; }
    // OK: [BtnNo] <panel button> = selected (0 when none).
    int Ok(int panelButton, int selected) const;

private:
    const Settings& settings_;
};

}  // namespace tq482::app
