// Entries for the settings tool: the page models run without a window
// (typing a value through the page that owns the field), the preview into an
// image, and a screenshot of a page through the sheet host.
#include <cstring>
#include <string>

#include "common/devmode/devmode.h"
#include "common/trace/trace.h"
#include "platform/module/module.h"
#include "platform/text/utf.h"
#include "ui/model/pages.h"
#include "ui/module/psui.h"
#include "ui/module/sheets.h"
#include "ui/module/tool_entry.h"
#include "ui/options/settings_options.h"

namespace {

// Services for pages run without a window: no dialogs, messages kept.
struct Headless : ps::SheetServices {
    // Holds the text of the last message a page showed. Dialogs report as not accepted, file
    // choice returns an empty path, and addresses and change notices are ignored.
    std::u16string message;
    bool RunDialog(ps::Page&) override { return false; }
    void ShowMessage(const std::u16string& text, const std::u16string&) override { message = text; }
    std::string ChooseFile(const std::u16string&, const std::string&) override { return {}; }
    void OpenAddress(const std::u16string&) override {}
    void Changed() override {}
};

// UI data built from the record alone, with no printer, in document-output mode and with the
// watermark lists loaded. out stays null, so the save routine would not write. A null record gives
// the defaults.
std::unique_ptr<UIDATA> Sheet(const DRVDEVMODE* record) {
    std::unique_ptr<UIDATA> ui = PSUI_FillUiData(nullptr, record, record ? sizeof *record : 0);
    if (!ui) return nullptr;
    ui->mode = UI_MODE_DOCUMENT_OUT;
    UI_LoadLists(ui.get());
    return ui;
}

// The list entry whose value the page writes: its index, or -1.
int IndexOf(const ps::ControlState& s, const std::u16string& shown) {
    // Exact match on the shown text; the first match wins.
    for (size_t i = 0; i < s.items.size(); ++i)
        if (s.items[i] == shown) return static_cast<int>(i);
    return -1;
}

// Copies the text, cut to cap - 1 characters and terminated. It always returns false, so callers
// returning int give 0.
bool Fail(char* error, size_t cap, const std::string& text) {
    if (error && cap) {
        std::strncpy(error, text.c_str(), cap - 1);
        error[cap - 1] = '\0';
    }
    return false;
}

// Types value into an edit and leaves it, as a user would.
void Type(ps::Page& page, int id, const std::u16string& value) {
    // Sends Changed and then FocusLost, so a page that checks or clamps an edit when focus leaves
    // it applies that step.
    page.Command(id, ps::ControlEvent::Changed, 0, value);
    page.Command(id, ps::ControlEvent::FocusLost, 0, u"");
}

// Parses after conversion to UTF-16; a value that is not a number gives nullopt.
std::optional<int> Number(const std::string& v) { return ParseU16Number(tq482::platform::Utf8ToUtf16(v)); }

}  // namespace

// Changes one field by driving the page control that owns it, then copies the working record back.
// The record is left untouched on any failure, since the copy happens only at the end. Typed
// fields such as dmCopies and Density are accepted with whatever the page makes of the text.
extern "C" int Tq482_SettingsSet(DRVDEVMODE* record, const char* field, const char* value, char* error,
                                 size_t errorCap) {
    if (!record || !field || !value) return Fail(error, errorCap, "missing argument");
    std::unique_ptr<UIDATA> ui = Sheet(record);
    if (!ui) return Fail(error, errorCap, "the settings record cannot be built");
    Headless services;
    const std::string f = field, v = value;
    const std::u16string v16 = tq482::platform::Utf8ToUtf16(v);
    const std::optional<int> n = Number(v);
    auto bad = [&] { return Fail(error, errorCap, f + "=" + v + " is not a value the pages take"); };
    auto click = [&](ps::Page& page, int id, int on) { page.Command(id, ps::ControlEvent::Clicked, on, u""); };

    BasicPage basic(ui.get());
    PaperPage paper(ui.get());
    LayoutPage layout(ui.get());
    WatermarkPage watermark(ui.get());
    // Every page is initialised before any command, so a command on one page meets pages already
    // set up.
    for (ps::Page* p : std::initializer_list<ps::Page*>{&basic, &paper, &layout, &watermark}) p->Init(&services);

    // Lists by the value they write.
    auto choose = [&](ps::Page& page, int id, const std::vector<int>& values) {
        // Selects by position in values. NUP 4 in {1, 2, 4, 9, 16} selects index 2, and a value
        // not in the list fails.
        if (!n) return false;
        for (size_t i = 0; i < values.size(); ++i)
            if (values[i] == *n) return page.Command(id, ps::ControlEvent::Changed, static_cast<int>(i), u""), true;
        return false;
    };
    auto flag = [&](ps::Page& page, int id) {
        // Values above 1 are refused; 0 clears the check box and 1 sets it.
        if (!n || *n > 1) return false;
        click(page, id, *n);
        return true;
    };
    bool ok = true;
    if (f == "dmOrientation") {
        // 1 clicks Portrait and 2 clicks Landscape; any other value fails.
        ok = n && (*n == 1 || *n == 2);
        if (ok) click(basic, *n == 1 ? IDC_PORTRAIT : IDC_LANDSCAPE, 1);
    } else if (f == "dmCopies") {
        Type(basic, IDC_COPIES, v16);
    } else if (f == "dmCollate") {
        ok = flag(basic, IDC_COLLATE);
    } else if (f == "ReverseOrder") {
        ok = flag(basic, IDC_REVERSE);
    } else if (f == "dmPrintQuality") {
        // 1200 is accepted only when TQ482_MODEL_F is set. The page is told to leave right after
        // the click, whatever the outcome.
        ok = n && (*n == 600 || (*n == 1200 && TQ482_MODEL_F));
        if (ok) click(basic, *n == 600 ? IDC_RES_600 : IDC_RES_1200, 1);
        basic.Notify(ps::Notify::KillActive);
    } else if (f == "Density") {
        Type(basic, IDC_DENSITY, v16);
    } else if (f == "TonerSaving") {
        ok = flag(basic, IDC_TONER_SAVING);
    } else if (f == "Negative") {
        ok = flag(basic, IDC_NEGATIVE);
    } else if (f == "dmPaperSize") {
        std::vector<int> codes;
        // The list index is the position among the working-table rows whose enabled bit 0 is set.
        for (int i = 0; ui->paperTable[i].code != 0; ++i)
            if (ui->paperTable[i].enabled & 1) codes.push_back(ui->paperTable[i].code);
        ok = choose(paper, IDC_PAPER, codes);
    } else if (f == "dmMediaType") {
        std::vector<int> codes;
        for (int i = 0; ui->mediaTable[i].code != 0; ++i)
            if (ui->mediaTable[i].enabled & 1) codes.push_back(ui->mediaTable[i].code);
        ok = choose(paper, IDC_MEDIA, codes);
    } else if (f == "NUP") {
        ok = choose(layout, IDC_NUP, {1, 2, 4, 9, 16});
    } else if (f == "NUPBorder") {
        ok = choose(layout, IDC_BORDER, {0, 1, 2});
    } else if (f == "NUPLayoutStyle") {
        ok = choose(layout, IDC_ORDER, {1, 2, 3, 4});
    } else if (f == "ScaleRatio") {
        // The scale edit is disabled while NUP is not 1, so the field is refused with its own
        // message.
        if (!layout.State(IDC_SCALE).enabled) return Fail(error, errorCap, "ScaleRatio is fixed at 100 while NUP is not 1");
        Type(layout, IDC_SCALE, v16);
    } else if (f == "CenterImage") {
        ok = flag(layout, IDC_CENTER);
    } else if (f == "WMBGApply") {
        ok = n && (*n == 1 || *n == 2);
        // 2 sets the first-page check box and 1 clears it.
        if (ok) click(watermark, IDC_WM_FIRST_PAGE, *n == 2);
    } else if (f == "WMBGEnable") {
        ok = n && *n <= 1;
        // 0 selects the text watermark and 1 the image watermark.
        if (ok) click(watermark, *n == 0 ? IDC_WM_TEXT : IDC_WM_IMAGE, 1);
    } else if (f == "Watermark") {
        // A list entry by name, in the list of the record's kind.
        const int list = ui->working.pdm.WMBGEnable ? IDC_WM_IMAGE_LIST : IDC_WM_TEXT_LIST;
        // An empty value selects slot 0, the no-watermark entry. A name not found in the list
        // gives -1 and fails.
        const int index = v.empty() ? 0 : IndexOf(watermark.State(list), v16);
        ok = index >= 0;
        if (ok) watermark.Command(list, ps::ControlEvent::Changed, index, u"");
    } else {
        return Fail(error, errorCap, "unknown field " + f);
    }
    if (!ok) return bad();
    // Every page gets KillActive, so each writes its controls into the working record before the
    // copy.
    for (ps::Page* p : std::initializer_list<ps::Page*>{&basic, &paper, &layout, &watermark})
        p->Notify(ps::Notify::KillActive);
    *record = ui->working;
    return true;
}

// Returns 0 when the UI data cannot be built or the preview library is missing; otherwise it
// returns the painter's result.
extern "C" int Tq482_SettingsPreview(const DRVDEVMODE* record, const UiPaintTarget* target) {
    std::unique_ptr<UIDATA> ui = Sheet(record);
    UiPaintFn paint = UI_PreviewPainter();
    if (!ui || !paint) return 0;
    return paint(ui.get(), IDC_PREVIEW, target, nullptr);
}

extern "C" int Tq482_SettingsScreenshot(DRVDEVMODE* record, int pageIndex, const char* pngPath) {
    std::unique_ptr<UIDATA> ui = Sheet(record);
    if (!ui) return 0;
    // Index 4 is the device page, which is shown as page 0 of a sheet in device mode.
    if (pageIndex == 4) {  // the device page: a sheet of its own
        ui->mode = UI_MODE_DEVICE;
        pageIndex = 0;
    }
    return UI_SheetScreenshot(ui.get(), pageIndex, pngPath);
}

// The options are split at '\n'. Each line's key is the text before its first '=', and lines with
// no '=' or an empty key are skipped, so "NUP=4\nx\n=1" keeps only NUP. Any '\r' stays in the
// value.
extern "C" int Tq482_SettingsApplyOptions(DRVDEVMODE* record, const char* options, char* error, size_t errorCap) {
    if (!record || !options) return Fail(error, errorCap, "missing argument");
    UiOptions parsed;
    std::string text(options);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        const size_t eq = line.find('=');
        if (eq != std::string::npos && eq > 0) parsed[line.substr(0, eq)] = line.substr(eq + 1);
        start = end + 1;
    }
    std::string why;
    // The reason given by UI_ApplyOptions is copied into the caller's error buffer.
    if (!UI_ApplyOptions(parsed, record, &why)) return Fail(error, errorCap, why);
    return 1;
}
