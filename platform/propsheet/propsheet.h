// The property-sheet host: a window with one tab per page, OK, Cancel and
// Apply, whose pages are toolkit-neutral models (ui/model). The host builds
// each page's controls from the page's template (control ids, kinds and
// rectangles in dialog units), shows the model's state per control and
// forwards every user action to the model as a command; the model decides
// everything, so every rule is tested without a display.
//
// The host is a shared library (libtq482propsheet.so, Qt 6 Widgets) that
// the UI module loads by name for each prompt; its only export is
// CommonPropertySheetUIW. Nothing in this header needs Qt.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tq482::propsheet {

enum class ControlKind {
    Label,       // static text
    Group,       // group box
    Radio,       // radio button (value 0/1)
    Check,       // check box (value 0/1)
    Edit,        // one-line edit (text)
    UpDown,      // spin arrows beside an edit (range, value)
    ComboList,   // drop-down list (items, value = selected index)
    ListBox,     // list (items, value = selected index)
    ScrollBar,   // horizontal scroll bar (range, value)
    Button,      // push button
    Link,        // an address shown as a link (hand pointer; a click is Clicked)
    OwnerDraw,   // a picture the page paints
};

struct ControlTemplate {
    int id;
    ControlKind kind;
    int x, y, width, height;  // dialog units
    std::u16string text;      // caption
};

struct PageTemplate {
    int id;                 // dialog template number
    std::u16string title;
    int width, height;      // dialog units
    std::vector<ControlTemplate> controls;
};

// What a control shows now.
struct ControlState {
    bool enabled = true;
    bool visible = true;
    int value = 0;                       // check/radio 0/1, list index, scroll or spin position
    std::u16string text;                 // edit text
    std::vector<std::u16string> items;   // list entries
    int minimum = 0, maximum = 0;        // spin and scroll ranges
    int maxLength = 0;                   // edit limit, 0 none
};

// Events a command carries.
enum class ControlEvent {
    Clicked,      // button, check box, radio
    Changed,      // edit text changed (text); list selection (value); scroll position (value)
    FocusLost,    // edit left
    Scroll,       // scroll bar: value = ScrollCode, position in the command's text as digits
};
enum ScrollCode { kLineLeft = 0, kLineRight = 1, kPageLeft = 2, kPageRight = 3, kThumbTrack = 5, kLeft = 6, kRight = 7 };

// Page notifications.
enum class Notify { SetActive, KillActive, Apply, ApplyOk, Reset, Help };

// A 32-bit ARGB image the page paints an owner-drawn control into.
struct PaintTarget {
    uint32_t* pixels;
    int width, height;
    int stride;  // pixels per row
};

// The host's services to pages (modal dialogs, messages, file choice).
class SheetServices {
public:
    virtual ~SheetServices() = default;
    // Runs a dialog page modally; true when it closed with OK.
    virtual bool RunDialog(class Page& dialog) = 0;
    virtual void ShowMessage(const std::u16string& text, const std::u16string& caption) = 0;
    // Lets the user pick an existing file; empty when cancelled.
    virtual std::string ChooseFile(const std::u16string& filter, const std::string& startFolder) = 0;
    // Opens an address with the system's handler.
    virtual void OpenAddress(const std::u16string& address) = 0;
    // The page's values changed: Apply becomes enabled.
    virtual void Changed() = 0;
};

class Page {
public:
    virtual ~Page() = default;
    virtual const PageTemplate& Template() const = 0;
    virtual void Init(SheetServices* services) = 0;
    // A user action on a control. Returns true when the settings changed.
    virtual bool Command(int id, ControlEvent event, int value, const std::u16string& text) = 0;
    // A page notification; false refuses (kill-active keeps the page).
    virtual bool Notify(Notify code) = 0;
    virtual ControlState State(int id) const = 0;
    // Paints an owner-drawn control; false when it draws nothing.
    virtual bool Paint(int id, const PaintTarget& target) = 0;
    // Dialog pages: OK (false keeps the dialog open) and the focus the page asks for.
    virtual bool DialogOk() { return true; }
    virtual int FocusControl() const { return 0; }
};

// The sheet a UI module opens: its pages, its title, and where the result goes.
struct SheetRequest {
    std::u16string title;
    std::vector<Page*> pages;  // owned by the caller, alive while the sheet is open
    // Called when the sheet closes (true: OK) and at Apply (ApplyOk/Apply).
    void (*onClose)(void* context, bool ok) = nullptr;
    void* context = nullptr;
};

}  // namespace tq482::propsheet

// The host's export: shows the sheet modally. Returns 1 when it closed with
// OK, 0 with Cancel, -1 when it could not be shown.
extern "C" int CommonPropertySheetUIW(tq482::propsheet::SheetRequest* request);
using CommonPropertySheetUIWFn = int (*)(tq482::propsheet::SheetRequest*);
