// The application list editor's rules (TEditApForm without a window): the
// rows it lists, which buttons a selection enables, and deleting a
// destination with everything that points at it.
#pragma once
#include <string>
#include <vector>

#include "app/settings/settings.h"

namespace tq482::app {

struct EditorRow {
    std::string caption;   // Name
    std::string display;   // display part of FName
    int imageTypeText = 61004;  // 61004 line art, 61005 grey, 61006 colour
    std::string size;      // "A4", "Letter", "B5", "A5", "Business Card"
    std::string resolution;  // "150", "300", "600"
};

struct EditorButtons {
    bool modify = false;
    bool remove = false;
};

class AppListEditor {
public:
    explicit AppListEditor(const Settings& settings) : settings_(settings) {}

    // Rows 0..ApNumber - 1 (at least the three fixed ones).
    std::vector<EditorRow> Rows() const;
    // A click on a row: Modify always; Delete for destinations the user
    // added (index DefaultNumber and up, never the fixed three).
    EditorButtons Select(int row) const;
    // New is offered while fewer than kMaxDestinations destinations exist.
    bool CanAddNew() const;
    // Deletes destination `row` (3 and up): later entries move up one with
    // their keys (Format included), the deleted one's settings section goes,
    // [BtnNo] values above it move down one and one pointing at it becomes 0.
    // One atomic write; false when refused or not written.
    bool Delete(int row) const;

private:
    const Settings& settings_;
};

}  // namespace tq482::app
