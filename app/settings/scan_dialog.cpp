/*
 * Lists the scan destinations and reads and writes panel-button choices in [BtnNo]. The three
 * fixed items keep built-in names unless their stored FName has a display part. The paint item
 * carries its stored path, and each further destination up to DestinationCount follows.
 * SelectionFor and Ok use list indexes.
 */
#include "app/settings/scan_dialog.h"

namespace tq482::app {

std::vector<DestinationItem> ScanDialogModel::Items() const {
    std::vector<DestinationItem> items = {{"Image File", ""}, {"Outlook Express", ""}, {"Paint", ""}};
    for (int i = 0; i < kFixedDestinations; ++i) {
        const std::string name = settings_.DisplayName(i);
        if (!name.empty()) items[i].text = name;
    }
    items[2].program = settings_.Path(2);
    const int count = settings_.DestinationCount();
    for (int i = kFixedDestinations; i < count; ++i) items.push_back({settings_.DisplayName(i), settings_.Path(i)});
    return items;
}

int ScanDialogModel::SelectionFor(int panelButton, int current) const {
    // Items() reads the file again just to get the list size.
    const int size = static_cast<int>(Items().size());
    int s = current;
    if (panelButton == 2 || panelButton == 3) {
        s = 1;
    } else if (panelButton != 1) {
        s = settings_.ButtonDestination(panelButton, panelButton);
    }
    // For example, [BtnNo] 5 = 9 with six items selects 0.
    return s >= 0 && s < size ? s : 0;
}

int ScanDialogModel::Ok(int panelButton, int selected) const {
    if (selected < 0) selected = 0;
    if (panelButton > 0) settings_.SetInt("BtnNo", std::to_string(panelButton), selected);
    return selected;
}

}  // namespace tq482::app
