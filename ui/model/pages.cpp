// The page rules: what each control shows and what each action writes into
// the working record.
#include "ui/model/pages.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "common/devmode/u16.h"
#include "common/trace/trace.h"
#include "platform/gdi/dc.h"
#include "platform/locations/locations.h"
#include "platform/text/utf.h"
#include "ui/model/resources.h"

using ps::ControlEvent;
using ps::ControlState;

namespace {

// Also true for an empty string; DialogOk uses it to refuse a name or text that holds only spaces
// or tabs.
bool IsBlank(const char16_t* s) {
    for (; *s; ++s)
        if (*s != u' ' && *s != u'\t') return false;
    return true;
}

// Used for check boxes and radio buttons, and also for push buttons that only carry the enabled
// flag.
ControlState Check(bool on, bool enabled = true) {
    ControlState s;
    s.value = on ? 1 : 0;
    s.enabled = enabled;
    return s;
}

ControlState Spin(int value, int lo, int hi, bool enabled = true) {
    ControlState s;
    s.value = value;
    s.minimum = lo;
    s.maximum = hi;
    s.enabled = enabled;
    return s;
}

// The text comes from the NumericEdit, not from the record, so what the user is typing or the
// rewrite made on focus loss is shown as it is.
ControlState EditOf(const NumericEdit& e, int maxLength, bool enabled = true) {
    ControlState s;
    s.text = e.Text();
    s.maxLength = maxLength;
    s.enabled = enabled;
    return s;
}

// A list of string resources with the value each writes.
struct ListRow {
    int value;
    uint32_t text;
};
// Each row's value is what the record stores, and the row's position is what the control reports;
// picking the fourth N-up row (index 3) writes 9.
constexpr ListRow kNupRows[] = {{1, 2170}, {2, 2171}, {4, 2172}, {9, 2173}, {16, 2174}};
constexpr ListRow kBorderRows[] = {{0, 2180}, {1, 2181}, {2, 2182}};
constexpr ListRow kOrderRows[] = {{1, 2190}, {2, 2191}, {3, 2192}, {4, 2193}};
constexpr ListRow kStyleRows[] = {{0, 2160}, {1, 2161}, {2, 2162}, {3, 2163}};
constexpr ListRow kShadingRows[] = {{20, 2200}, {40, 2201}, {60, 2202}, {80, 2203}, {100, 2204}};

// Selects the row whose value matches; a value found in no row shows the first row.
template <size_t N>
ControlState ListOf(const ListRow (&rows)[N], int value, bool enabled = true) {
    ControlState s;
    s.enabled = enabled;
    s.value = 0;
    for (size_t i = 0; i < N; ++i) {
        s.items.push_back(UI_String(rows[i].text));
        if (rows[i].value == value) s.value = static_cast<int>(i);
    }
    return s;
}

// Maps a control position back to its row value; an out-of-range position, such as -1, is refused
// so the record stays as it is.
template <size_t N>
bool ValueAt(const ListRow (&rows)[N], int index, int* value) {
    if (index < 0 || index >= static_cast<int>(N)) return false;
    *value = rows[index].value;
    return true;
}

}  // namespace

void UI_ResetTables(UIDATA* ui) {
    // The sizes come from the global tables, so each UIDATA table must be at least as large as its
    // global.
    std::memcpy(ui->paperTable, gPaperTable, sizeof(gPaperTable));
    std::memcpy(ui->mediaTable, gMediaTable, sizeof(gMediaTable));
    std::memcpy(ui->trayTable, gTrayTable, sizeof(gTrayTable));
}

// ---- Base ----

void UiPage::Init(ps::SheetServices* services) {
    // The services are kept even without UI data; OnInit runs only when there is UI data to read.
    services_ = services;
    if (ui_) OnInit();
}

// Without UI data every notification is accepted. Reset, ApplyOk and Apply record the outcome in
// resultFlag, only Apply calls the save hook, and KillActive returns the page's own OnKillActive
// answer.
bool UiPage::Notify(ps::Notify code) {
    if (!ui_) return true;
    switch (code) {
        case ps::Notify::Reset:
            ui_->resultFlag = UI_RESULT_NONE;
            return true;
        case ps::Notify::ApplyOk:
            ui_->resultFlag = UI_RESULT_OK;
            return true;
        case ps::Notify::Apply:
            ui_->resultFlag = UI_RESULT_APPLY;
            if (ui_->save) ui_->save(ui_);
            return true;
        case ps::Notify::KillActive:
            return OnKillActive();
        default:
            return true;
    }
}

// Painting goes to the UI data's paint hook together with the page's PreviewItem; only a hook
// result of 1 counts as painted.
bool UiPage::Paint(int id, const ps::PaintTarget& target) {
    if (!ui_ || !ui_->paint) return false;
    const UiPaintTarget t{target.pixels, target.width, target.height, target.stride};
    return ui_->paint(ui_, id, &t, PreviewItem()) == 1;
}

// ---- Basic ----

void BasicPage::OnInit() {
    // Brings the record into the ranges the controls allow before they show it: copies to 1..99
    // and density to 1..7, and the public collate flag follows the private one.
    DEVMODEW& dm = R().dm;
    PRIVDEVMODE& p = R().pdm;
    dm.dmCopies = static_cast<int16_t>(std::clamp<int>(dm.dmCopies, 1, 99));
    copies_.Show(dm.dmCopies);
    if (dm.dmCollate != p.Collate) dm.dmCollate = p.Collate;
    p.Density = std::clamp<uint32_t>(p.Density, 1, 7);
    density_.Show(static_cast<int>(p.Density));
#if !TQ482_MODEL_F
    // Without TQ482_MODEL_F the 1200 button is hidden and refused, so quality is set to 600.
    dm.dmPrintQuality = 600;
#endif
}

ControlState BasicPage::State(int id) const {
    if (!ui_) return {};
    const DEVMODEW& dm = R().dm;
    const PRIVDEVMODE& p = R().pdm;
    switch (id) {
        // Any orientation other than landscape shows as portrait.
        case IDC_PORTRAIT: return Check(dm.dmOrientation != DMORIENT_LANDSCAPE);
        case IDC_LANDSCAPE: return Check(dm.dmOrientation == DMORIENT_LANDSCAPE);
        case IDC_COPIES: return EditOf(copies_, 2);
        case IDC_COPIES_SPIN: return Spin(dm.dmCopies, 1, 99);
        case IDC_COLLATE: return Check(dm.dmCollate == 1);
        case IDC_REVERSE: return Check(p.ReverseOrder == 1);
        // The 600 button is checked for any quality other than 1200, so exactly one of the two
        // buttons shows as checked.
        case IDC_RES_600: return Check(dm.dmPrintQuality != 1200);
        case IDC_RES_1200: {
            ControlState s = Check(dm.dmPrintQuality == 1200);
            // The 1200 state is built on every model but made visible only where the macro is set.
            s.visible = TQ482_MODEL_F != 0;
            return s;
        }
        case IDC_DENSITY: return EditOf(density_, 1);
        case IDC_DENSITY_SPIN: return Spin(static_cast<int>(p.Density), 1, 7);
        case IDC_TONER_SAVING: return Check(p.TonerSaving == 1);
        case IDC_NEGATIVE: return Check(p.Negative == 1);
        default: return {};
    }
}

bool BasicPage::Command(int id, ControlEvent event, int value, const std::u16string& text) {
    if (!ui_) return false;
    DEVMODEW& dm = R().dm;
    PRIVDEVMODE& p = R().pdm;
    const bool click = event == ControlEvent::Clicked;
    switch (id) {
        case IDC_PORTRAIT:
        case IDC_LANDSCAPE: {
            // The orientation is written to both the public and the private record so that they
            // agree.
            if (!click) return false;
            const int16_t o = id == IDC_PORTRAIT ? DMORIENT_PORTRAIT : DMORIENT_LANDSCAPE;
            Dbg_Msg(1, o == DMORIENT_PORTRAIT ? "Orientation change to portrait" : "Orientation change to landscape");
            dm.dmOrientation = p.Orientation = o;
            return true;
        }
        case IDC_COPIES:
        case IDC_COPIES_SPIN:
        case IDC_DENSITY:
        case IDC_DENSITY_SPIN: {
            const bool copies = id == IDC_COPIES || id == IDC_COPIES_SPIN;
            NumericEdit& edit = copies ? copies_ : density_;
            std::optional<int> v;
            // The spin position is clamped and then fed through Typed like a keystroke, so the
            // edit's text and last value follow the spin; a spin value of 120 for copies becomes
            // "99".
            if (id == IDC_COPIES_SPIN || id == IDC_DENSITY_SPIN)
                v = edit.Typed(U16Number(std::clamp(value, edit.Minimum(), edit.Maximum())));
            else if (event == ControlEvent::Changed)
                v = edit.Typed(text);
            else if (event == ControlEvent::FocusLost)
                v = edit.FocusLost();
            // When there is no value to take (text still below the minimum, not a number,
            // unchanged on focus loss, or another event), the record is left untouched.
            if (!v) return false;
            if (copies)
                dm.dmCopies = p.Copies = static_cast<int16_t>(*v);
            else
                p.Density = static_cast<uint32_t>(*v);
            return true;
        }
        case IDC_COLLATE:
            if (!click) return false;
            // A nonzero value means checked; the flag is written to both records.
            dm.dmCollate = p.Collate = value ? 1 : 0;
            Dbg_Msg(1, "dmCollate %d", dm.dmCollate);
            return true;
        case IDC_REVERSE:
            if (!click) return false;
            p.ReverseOrder = value ? 1 : 0;
            return true;
        case IDC_RES_600:
            if (!click) return false;
            dm.dmPrintQuality = 600;
            return true;
        case IDC_RES_1200:
            if (!click || !TQ482_MODEL_F) return false;
            dm.dmPrintQuality = 1200;
            return true;
        case IDC_NEGATIVE:
            if (!click) return false;
            p.Negative = value ? 1 : 0;
            return true;
        case IDC_TONER_SAVING:
            if (!click) return false;
            p.TonerSaving = value ? 1 : 0;
            return true;
        default:
            return false;
    }
}

bool BasicPage::OnKillActive() {
    // When the page is left, the vertical resolution is copied from the print quality, so both
    // carry the chosen dpi.
    R().dm.dmYResolution = R().dm.dmPrintQuality;
    return true;
}

// ---- Paper ----

void PaperPage::OnInit() {
    // Rebuilt on each activation; only codes whose enabled bit 0 is set are kept, and each table
    // ends at code 0. The vectors map a list position to a paper or media code.
    papers_.clear();
    media_.clear();
    for (int i = 0; ui_->paperTable[i].code != 0; ++i)
        if (ui_->paperTable[i].enabled & 1) papers_.push_back(ui_->paperTable[i].code);
    for (int i = 0; ui_->mediaTable[i].code != 0; ++i)
        if (ui_->mediaTable[i].enabled & 1) media_.push_back(ui_->mediaTable[i].code);
    Dbg_Msg(1, "lpDM->dm.dmPaperSize = %d", R().dm.dmPaperSize);
}

bool PaperPage::Notify(ps::Notify code) {
    // Rebuilding on SetActive makes the lists match the tables at the moment the page is shown.
    if (ui_ && code == ps::Notify::SetActive) OnInit();
    return UiPage::Notify(code);
}

ControlState PaperPage::State(int id) const {
    if (!ui_) return {};
    ControlState s;
    if (id == IDC_PAPER) {
        for (size_t i = 0; i < papers_.size(); ++i) {
            // The name resource is found through the code's row in paperTable; when the record's
            // paper is not in the list, value keeps its default.
            const int row = Lib_LocatePaperFormatIdx(papers_[i]);
            s.items.push_back(UI_String(ui_->paperTable[row].nameRes));
            if (papers_[i] == R().dm.dmPaperSize) s.value = static_cast<int>(i);
        }
    } else if (id == IDC_MEDIA) {
        for (size_t i = 0; i < media_.size(); ++i) {
            s.items.push_back(UI_String(ui_->mediaTable[LocateMediaType(media_[i])].nameRes));
            if (media_[i] == R().dm.dmMediaType) s.value = static_cast<int>(i);
        }
    }
    return s;
}

bool PaperPage::Command(int id, ControlEvent event, int value, const std::u16string&) {
    // Only selection changes with a position inside the list are taken.
    if (!ui_ || event != ControlEvent::Changed || value < 0) return false;
    if (id == IDC_PAPER && value < static_cast<int>(papers_.size())) {
        R().dm.dmPaperSize = static_cast<int16_t>(papers_[value]);
        // A custom width and length are kept only for DMPAPER_USER; any standard size sets them to
        // 0.
        if (R().dm.dmPaperSize != DMPAPER_USER) R().dm.dmPaperWidth = R().dm.dmPaperLength = 0;
        return true;
    }
    if (id == IDC_MEDIA && value < static_cast<int>(media_.size())) {
        R().dm.dmMediaType = media_[value];
        return true;
    }
    return false;
}

// ---- Layout ----

void LayoutPage::OnInit() {
    PRIVDEVMODE& p = R().pdm;
    // A stored scale outside 25..400 is reset to 100, not clamped.
    if (p.ScaleRatio < 25 || p.ScaleRatio > 400) p.ScaleRatio = 100;
    scale_.Show(p.ScaleRatio);
    ApplyRule();
}

void LayoutPage::SetScale(int value) {
    // Every scale write clamps to 25..400 and then shows the stored value, so the edit text and
    // the record always agree.
    R().pdm.ScaleRatio = static_cast<int16_t>(std::clamp(value, 25, 400));
    scale_.Show(R().pdm.ScaleRatio);
}

void LayoutPage::ApplyRule() {
    // Scaling applies only at one page per sheet; any other N-up value forces 100%.
    if (R().pdm.NUP != 1) SetScale(100);
}

ControlState LayoutPage::State(int id) const {
    if (!ui_) return {};
    const PRIVDEVMODE& p = R().pdm;
    // The border and order lists are enabled only above one page per sheet, while scale and
    // centring are enabled only at exactly one.
    const bool nup = p.NUP > 1;
    switch (id) {
        case IDC_NUP: return ListOf(kNupRows, static_cast<int>(p.NUP));
        case IDC_BORDER: return ListOf(kBorderRows, static_cast<int>(p.NUPBorder), nup);
        case IDC_ORDER: return ListOf(kOrderRows, static_cast<int>(p.NUPLayoutStyle), nup);
        case IDC_SCALE: return EditOf(scale_, 3, p.NUP == 1);
        case IDC_SCALE_BAR: return Spin(p.ScaleRatio, 25, 400, p.NUP == 1);
        case IDC_CENTER: return Check(p.CenterImage == 1, p.NUP == 1);
        default: return {};
    }
}

bool LayoutPage::Command(int id, ControlEvent event, int value, const std::u16string& text) {
    if (!ui_) return false;
    PRIVDEVMODE& p = R().pdm;
    int v = 0;
    switch (id) {
        case IDC_NUP:
            if (event != ControlEvent::Changed || !ValueAt(kNupRows, value, &v)) return false;
            p.NUP = static_cast<uint32_t>(v);
            // The public N-up field mirrors the private one before ApplyRule resets the scale.
            R().dm.dmNup = p.NUP;
            ApplyRule();
            return true;
        case IDC_BORDER:
            if (event != ControlEvent::Changed || !ValueAt(kBorderRows, value, &v)) return false;
            p.NUPBorder = static_cast<uint32_t>(v);
            return true;
        case IDC_ORDER:
            if (event != ControlEvent::Changed || !ValueAt(kOrderRows, value, &v)) return false;
            p.NUPLayoutStyle = static_cast<uint32_t>(v);
            ApplyRule();
            return true;
        case IDC_SCALE: {
            // Typed scale is ignored while N-up is not 1, matching the disabled edit.
            if (p.NUP != 1) return false;
            // Typing "2" takes nothing because it is below 25; it is taken once it reaches "25",
            // or on focus loss, which clamps it to 25.
            std::optional<int> taken = event == ControlEvent::Changed     ? scale_.Typed(text)
                                       : event == ControlEvent::FocusLost ? scale_.FocusLost()
                                                                          : std::nullopt;
            if (!taken) return false;
            p.ScaleRatio = static_cast<int16_t>(*taken);
            return true;
        }
        case IDC_SCALE_BAR: {
            if (p.NUP != 1 || event != ControlEvent::Scroll) return false;
            // Scroll codes move from the stored ratio: a line moves 1, a page moves 10, the ends
            // go to 25 or 400, and the thumb parses text, keeping pos when the text is not a
            // number. SetScale clamps, so 395 plus a page right gives 400.
            int pos = p.ScaleRatio;
            switch (value) {
                case ps::kLineLeft: pos -= 1; break;
                case ps::kLineRight: pos += 1; break;
                case ps::kPageLeft: pos -= 10; break;
                case ps::kPageRight: pos += 10; break;
                case ps::kThumbTrack: pos = ParseU16Number(text).value_or(pos); break;
                case ps::kLeft: pos = 25; break;
                case ps::kRight: pos = 400; break;
                default: return false;
            }
            SetScale(pos);
            return true;
        }
        case IDC_CENTER:
            // Centring can be changed only at one page per sheet.
            if (event != ControlEvent::Clicked || p.NUP != 1) return false;
            p.CenterImage = value ? 1 : 0;
            return true;
        default:
            return false;
    }
}

// ---- Watermark ----

void UI_LoadLists(UIDATA* ui) {
    // Fills both kinds of list in the UI data from the store, given the record's current watermark
    // name and string and the localized "none" text.
    const std::u16string none = UI_String(IDS_WM_NONE);
    const PRIVDEVMODE& p = ui->working.pdm;
    WM_ReadWM(p.wmName, p.wmString, ui->textList, WM_KIND_TEXT, none);
    WM_ReadWM(p.wmName, p.wmString, ui->imageList, WM_KIND_IMAGE, none);
}

// Maps list position to slot: slot 0 is always first, followed by each valid slot in order.
// textSel_ and imageSel_ are positions in these vectors, not slot numbers.
void WatermarkPage::Fill() {
    textSlots_.clear();
    imageSlots_.clear();
    for (int i = 0; i < WM_TEXT_LIST_CAPACITY; ++i)
        if (i == 0 || ui_->textList[i].wValid) textSlots_.push_back(i);
    for (int i = 0; i < WM_IMAGE_LIST_CAPACITY; ++i)
        if (i == 0 || ui_->imageList[i].wValid) imageSlots_.push_back(i);
}

// A slot that is not in the map selects position 0.
void WatermarkPage::SelectSlot(bool text, int slot) {
    const std::vector<int>& slots = text ? textSlots_ : imageSlots_;
    auto it = std::find(slots.begin(), slots.end(), slot);
    (text ? textSel_ : imageSel_) = it == slots.end() ? 0 : static_cast<int>(it - slots.begin());
}

void WatermarkPage::OnInit() {
    const PRIVDEVMODE& p = R().pdm;
    // The current entry: the one whose name and string the record holds.
    auto find = [&](const WM_ITEM* list, int capacity) {
        // Slot 0 is never matched; 0 is returned when the record's watermark is not in the list.
        for (int i = 1; i < capacity; ++i)
            if (list[i].wValid && std::u16string_view(list[i].szName) == p.wmName &&
                std::u16string_view(list[i].szString) == p.wmString)
                return i;
        return 0;
    };
    Fill();
    // Only the active kind's selection is restored; the other kind starts at position 0.
    textSel_ = imageSel_ = 0;
    if (TextKind())
        SelectSlot(true, find(ui_->textList, WM_TEXT_LIST_CAPACITY));
    else
        SelectSlot(false, find(ui_->imageList, WM_IMAGE_LIST_CAPACITY));
    // Writes the selection back to the record, so a watermark the record named that is no longer
    // listed is cleared.
    ApplyRule();
}

WM_ITEM* WatermarkPage::Selected(bool text) {
    // at() throws when the selection is past the map, so Fill must run again and the selection be
    // corrected whenever slots change.
    if (text) return &ui_->textList[textSlots_.at(textSel_)];
    return &ui_->imageList[imageSlots_.at(imageSel_)];
}

bool WatermarkPage::HasFreeSlot(const WM_ITEM* list, int capacity) const {
    for (int i = 1; i < capacity; ++i)
        if (!list[i].wValid) return true;
    return false;
}

void WatermarkPage::ApplyRule() {
    PRIVDEVMODE& p = R().pdm;
    // Position 0 is the "none" entry and empties the record's name and string; any other position
    // copies them from the selected item.
    const bool first = TextKind() ? textSel_ == 0 : imageSel_ == 0;
    const WM_ITEM* item = Selected(TextKind());
    U16Set(p.wmName, WM_NAME_LEN, first ? u"" : std::u16string_view(item->szName));
    U16Set(p.wmString, WM_STRING_LEN, first ? u"" : std::u16string_view(item->szString));
}

ControlState WatermarkPage::State(int id) const {
    if (!ui_) return {};
    const bool text = TextKind();
    // List editing needs a place to save the lists: without an output record
    // it is disabled, so nothing the user builds is silently dropped.
    const bool editable = UI_CanSaveLists(ui_);
    ControlState s;
    switch (id) {
        // Checked when WMBGApply is 2; Command writes 2 for checked and 1 for unchecked.
        case IDC_WM_FIRST_PAGE: return Check(R().pdm.WMBGApply == 2);
        case IDC_WM_TEXT: return Check(text);
        case IDC_WM_IMAGE: return Check(!text);
        case IDC_WM_TEXT_LIST:
        case IDC_WM_IMAGE_LIST: {
            const bool isText = id == IDC_WM_TEXT_LIST;
            // Each row shows its slot's name; the list of the inactive kind is still filled but
            // disabled.
            for (int slot : isText ? textSlots_ : imageSlots_)
                s.items.push_back(isText ? ui_->textList[slot].szName : ui_->imageList[slot].szName);
            s.value = isText ? textSel_ : imageSel_;
            s.enabled = isText == text;
            return s;
        }
        // New and Browse need the matching kind, savable lists and a free slot other than 0; Edit,
        // Remove and Delete need a selection other than position 0.
        case IDC_WM_NEW: return Check(false, text && editable && HasFreeSlot(ui_->textList, WM_TEXT_LIST_CAPACITY));
        case IDC_WM_EDIT: return Check(false, text && editable && textSel_ != 0);
        case IDC_WM_REMOVE: return Check(false, text && editable && textSel_ != 0);
        case IDC_WM_BROWSE:
            return Check(false, !text && editable && HasFreeSlot(ui_->imageList, WM_IMAGE_LIST_CAPACITY));
        case IDC_WM_DELETE: return Check(false, !text && editable && imageSel_ != 0);
        default: return {};
    }
}

bool WatermarkPage::New() {
    WM_ITEM item;
    // Starts from the defaults, the localized new name, empty text, an installed face, density 60,
    // size 72, regular style and 45 degrees; the dialog then edits it.
    WM_DefaultItem(WM_KIND_TEXT, &item);
    WM_SetItemName(&item, UI_String(IDS_WM_NEW));
    WM_SetItemString(WM_KIND_TEXT, &item, u"");
    U16Set(item.szFaceName, WM_ITEM_FACE_LEN, UI_DefaultWatermarkFace());
    item.wDensity = 60;
    item.wFontSize = 72;
    item.wStyle = 0;
    item.wAngleDegree = 45;
    WMTextDialog dialog(ui_, &item, true);
    // A cancelled dialog, or missing services, leaves the list untouched.
    if (!services_ || !services_->RunDialog(dialog)) return false;
    item.wValid = 1;
    // A negative slot means nothing was added; otherwise the new slot is selected and written to
    // the record.
    const int slot = WM_AddItem(WM_KIND_TEXT, ui_->textList, WM_TEXT_LIST_CAPACITY, &item, UI_String(IDS_WM_NEW));
    if (slot < 0) return false;
    Fill();
    SelectSlot(true, slot);
    ApplyRule();
    return true;
}

bool WatermarkPage::Edit() {
    // The dialog edits a copy, so a cancel leaves the slot as it was; the copy replaces the slot
    // only when the dialog succeeds.
    WM_ITEM copy = *Selected(true);
    WMTextDialog dialog(ui_, &copy, false);
    if (!services_ || !services_->RunDialog(dialog)) return false;
    *Selected(true) = copy;
    ApplyRule();
    return true;
}

bool WatermarkPage::Remove(bool text) {
    const int slot = text ? textSlots_.at(textSel_) : imageSlots_.at(imageSel_);
    // Position 0, the "none" entry, cannot be removed.
    if (slot == 0) return false;
    WM_FreeSlot(text ? ui_->textList : ui_->imageList, slot);
    Dbg_Msg(1, "DelWaterMark succ");
    Fill();
    int& sel = text ? textSel_ : imageSel_;
    // After the map shrinks, the selection keeps its position or moves to the new last one: with
    // slots 0, 2, 5 and position 2 selected, removing slot 5 leaves 0, 2 and position 1.
    sel = std::min<int>(sel, static_cast<int>((text ? textSlots_ : imageSlots_).size()) - 1);
    Dbg_Msg(1, "gWMTextCurSel = %d", sel);
    ApplyRule();
    return true;
}

bool WatermarkPage::Browse() {
    if (!services_) return false;
    const std::string start = tq482::platform::Locate(tq482::platform::Location::SystemDir).string();
    const std::string chosen = services_->ChooseFile(u"BMP(*.bmp)", start);
    if (chosen.empty()) return false;
    const std::filesystem::path path(chosen);
    const std::u16string full = tq482::platform::Utf8ToUtf16(path.string());
    // The full path must fit the item's string field with its terminator, or it is refused below;
    // only the file name, cut to 32 characters, becomes the entry's name.
    std::u16string title = tq482::platform::Utf8ToUtf16(path.filename().string());
    // A path the item cannot hold is refused with a message, never cut.
    if (full.size() >= WM_ITEM_STRING_LEN) {
        services_->ShowMessage(u"The path of this file is too long for a watermark.", UI_String(IDS_WM_DUP_CAPTION));
        return false;
    }
    if (title.size() > 32) title.resize(32);
    WM_ITEM item;
    WM_DefaultItem(WM_KIND_IMAGE, &item);
    if (!WM_SetItemName(&item, title) || !WM_SetItemString(WM_KIND_IMAGE, &item, full)) {
        services_->ShowMessage(u"This file cannot be used as a watermark.", UI_String(IDS_WM_DUP_CAPTION));
        return false;
    }
    item.wValid = 1;
    const int slot = WM_AddItem(WM_KIND_IMAGE, ui_->imageList, WM_IMAGE_LIST_CAPACITY, &item, u"");
    if (slot < 0) return false;
    Fill();
    SelectSlot(false, slot);
    ApplyRule();
    return true;
}

bool WatermarkPage::Command(int id, ControlEvent event, int value, const std::u16string&) {
    if (!ui_) return false;
    PRIVDEVMODE& p = R().pdm;
    const bool editable = UI_CanSaveLists(ui_);
    switch (id) {
        case IDC_WM_FIRST_PAGE:
            if (event != ControlEvent::Clicked) return false;
            // Checked writes 2 and unchecked writes 1.
            p.WMBGApply = value ? 2 : 1;
            return true;
        case IDC_WM_TEXT:
        case IDC_WM_IMAGE:
            if (event != ControlEvent::Clicked) return false;
            // WMBGEnable is 0 for text and 1 for image; ApplyRule then writes the newly active
            // kind's selection into the record.
            p.WMBGEnable = id == IDC_WM_TEXT ? 0 : 1;
            ApplyRule();
            return true;
        case IDC_WM_TEXT_LIST:
        case IDC_WM_IMAGE_LIST: {
            const bool isText = id == IDC_WM_TEXT_LIST;
            // Only the active kind's list takes selection changes, and only for positions inside
            // its map.
            if (event != ControlEvent::Changed || isText != TextKind()) return false;
            if (value < 0 || value >= static_cast<int>((isText ? textSlots_ : imageSlots_).size())) return false;
            (isText ? textSel_ : imageSel_) = value;
            ApplyRule();
            return true;
        }
        // State is checked again, so a click on a button that is disabled at that moment does
        // nothing.
        case IDC_WM_NEW: return event == ControlEvent::Clicked && State(id).enabled && editable && New();
        case IDC_WM_EDIT: return event == ControlEvent::Clicked && State(id).enabled && Edit();
        case IDC_WM_REMOVE: return event == ControlEvent::Clicked && State(id).enabled && Remove(true);
        case IDC_WM_BROWSE: return event == ControlEvent::Clicked && State(id).enabled && Browse();
        case IDC_WM_DELETE: return event == ControlEvent::Clicked && State(id).enabled && Remove(false);
        default: return false;
    }
}

bool WatermarkPage::OnKillActive() {
    // Leaving the page writes the current selection into the record once more.
    ApplyRule();
    Dbg_Msg(1, "wmName = %s", tq482::platform::Utf16ToUtf8(R().pdm.wmName).c_str());
    Dbg_Msg(1, "wmString = %s", tq482::platform::Utf16ToUtf8(R().pdm.wmString).c_str());
    return true;
}

// ---- Text watermark dialog ----

std::vector<std::u16string> UI_FontFamilies() { return tq482::gdi::EnumFontFamilies(); }

std::u16string UI_DefaultWatermarkFace() {
    // Arial, or the face the system draws it with; where neither is
    // installed, a face that is (a missing face would draw nothing).
    if (tq482::gdi::GetFontFamily(u"Arial", nullptr)) return u"Arial";
    if (tq482::gdi::GetFontFamily(u"DejaVu Sans", nullptr)) return u"DejaVu Sans";
    const std::vector<std::u16string> all = UI_FontFamilies();
    // Skips families whose names would not fit the face field with its terminator.
    for (const std::u16string& f : all)
        if (f.size() < WM_ITEM_FACE_LEN) return f;
    return u"Arial";
}

WMTextDialog::WMTextDialog(UIDATA* ui, WM_ITEM* item, bool adding) : UiPage(ui, 104), item_(item), adding_(adding) {}

void WMTextDialog::OnInit() {
    fonts_ = UI_FontFamilies();
    // A stored face that is not installed is added and the list sorted, so the current value still
    // has a row; an empty face is not added.
    if (std::find(fonts_.begin(), fonts_.end(), item_->szFaceName) == fonts_.end() && item_->szFaceName[0]) {
        fonts_.push_back(item_->szFaceName);
        std::sort(fonts_.begin(), fonts_.end());
    }
    // A size of 0 is shown as 1, the minimum.
    size_.Show(item_->wFontSize == 0 ? 1 : item_->wFontSize);
    angle_.Show(item_->wAngleDegree);
    focus_ = IDC_WMT_NAME;
}

ControlState WMTextDialog::State(int id) const {
    ControlState s;
    if (!ui_) return s;
    switch (id) {
        case IDC_WMT_NAME:
            // The name can be edited only while adding.
            s.text = item_->szName;
            s.maxLength = 63;
            s.enabled = adding_;
            return s;
        case IDC_WMT_TEXT:
            s.text = item_->szString;
            s.maxLength = 64;
            return s;
        case IDC_WMT_FONT:
            s.items = fonts_;
            // When the face has no row, value equals fonts_.size(), one past the last row.
            s.value = static_cast<int>(std::find(fonts_.begin(), fonts_.end(), item_->szFaceName) - fonts_.begin());
            return s;
        case IDC_WMT_STYLE: return ListOf(kStyleRows, item_->wStyle);
        case IDC_WMT_SHADING: return ListOf(kShadingRows, item_->wDensity);
        case IDC_WMT_SIZE: return EditOf(size_, 3);
        case IDC_WMT_SIZE_SPIN: return Spin(item_->wFontSize, 1, 288);
        case IDC_WMT_ANGLE: return EditOf(angle_, 3);
        case IDC_WMT_ANGLE_SPIN: return Spin(item_->wAngleDegree, 0, 360);
        // Id 0 is the dialog title: the add title while adding, else the name being edited.
        case 0: s.text = adding_ ? UI_String(IDS_WM_ADD_TITLE) : std::u16string(item_->szName); return s;
        default: return s;
    }
}

bool WMTextDialog::Command(int id, ControlEvent event, int value, const std::u16string& text) {
    if (!ui_) return false;
    int v = 0;
    switch (id) {
        case IDC_WMT_NAME:
            // Names are taken only while adding; whether the name is accepted is up to
            // WM_SetItemName.
            if (!adding_ || event != ControlEvent::Changed || text.size() > 63) return false;
            return WM_SetItemName(item_, text);
        case IDC_WMT_TEXT:
            if (event != ControlEvent::Changed || text.size() > 64) return false;
            return WM_SetItemString(WM_KIND_TEXT, item_, text);
        case IDC_WMT_FONT:
            if (event != ControlEvent::Changed || value < 0 || value >= static_cast<int>(fonts_.size())) return false;
            // A face that does not fit the field with its terminator is refused.
            if (fonts_[value].size() >= WM_ITEM_FACE_LEN) return false;
            U16Set(item_->szFaceName, WM_ITEM_FACE_LEN, fonts_[value]);
            return true;
        case IDC_WMT_STYLE:
            if (event != ControlEvent::Changed || !ValueAt(kStyleRows, value, &v)) return false;
            item_->wStyle = static_cast<uint16_t>(v);
            return true;
        case IDC_WMT_SHADING:
            if (event != ControlEvent::Changed || !ValueAt(kShadingRows, value, &v)) return false;
            item_->wDensity = static_cast<uint16_t>(v);
            return true;
        case IDC_WMT_SIZE:
        case IDC_WMT_SIZE_SPIN:
        case IDC_WMT_ANGLE:
        case IDC_WMT_ANGLE_SPIN: {
            const bool size = id == IDC_WMT_SIZE || id == IDC_WMT_SIZE_SPIN;
            NumericEdit& edit = size ? size_ : angle_;
            std::optional<int> taken;
            if (id == IDC_WMT_SIZE_SPIN || id == IDC_WMT_ANGLE_SPIN)
                taken = edit.Typed(U16Number(std::clamp(value, edit.Minimum(), edit.Maximum())));
            else if (event == ControlEvent::Changed)
                taken = edit.Typed(text);
            else if (event == ControlEvent::FocusLost)
                taken = edit.FocusLost();
            if (!taken) return false;
            (size ? item_->wFontSize : item_->wAngleDegree) = static_cast<uint16_t>(*taken);
            return true;
        }
        default:
            return false;
    }
}

// Checks run in order: a blank name moves the focus to the name, a duplicate of another valid text
// watermark shows a message, and blank text moves the focus to the text. Any of them makes the
// result false.
bool WMTextDialog::DialogOk() {
    if (!ui_) return false;
    if (IsBlank(item_->szName)) {
        focus_ = IDC_WMT_NAME;
        return false;
    }
    for (int i = 1; i < WM_TEXT_LIST_CAPACITY; ++i) {
        const WM_ITEM& other = ui_->textList[i];
        // Skips the slot when the dialog edits it in place; when editing a copy, the name test
        // below skips the original slot instead.
        if (!other.wValid || &other == item_) continue;
        // The item being edited is a copy of its slot: that slot is not a duplicate.
        if (!adding_ && std::u16string_view(other.szName) == item_->szName) continue;
        if (WM_IsTheSameTextWM(other, *item_)) {
            if (services_) services_->ShowMessage(UI_String(IDS_WM_DUP_MESSAGE), UI_String(IDS_WM_DUP_CAPTION));
            return false;
        }
    }
    if (IsBlank(item_->szString)) {
        focus_ = IDC_WMT_TEXT;
        return false;
    }
    return true;
}

// ---- Device page ----

ControlState DevicePage::State(int id) const {
    ControlState s;
    if (!ui_) return s;
    switch (id) {
        case IDC_DEV_DRIVER: s.text = UI_String(IDS_DRIVER_NAME); break;
        case IDC_DEV_VERSION: s.text = UI_String(IDS_VERSION_LABEL) + u"1, 3, 9"; break;
        case IDC_DEV_LEGAL: s.text = UI_String(IDS_LEGAL_NOTICE); break;
        case IDC_DEV_WEB: s.text = UI_String(IDS_WEB_ADDRESS); break;
        default: break;
    }
    return s;
}

bool DevicePage::Command(int id, ControlEvent event, int, const std::u16string&) {
    // A click on the address opens it; false is returned either way and nothing in the record
    // changes.
    if (ui_ && id == IDC_DEV_WEB && event == ControlEvent::Clicked && services_)
        services_->OpenAddress(UI_String(IDS_WEB_ADDRESS));
    return false;
}

std::vector<std::unique_ptr<ps::Page>> UI_MakePages(UIDATA* ui) {
    std::vector<std::unique_ptr<ps::Page>> pages;
    if (!UI_ValidUiData(ui)) return pages;
    // Device modes get only the device page, and the watermark lists are not loaded.
    if (ui->mode == UI_MODE_DEVICE || ui->mode == UI_MODE_DEVICE_SAVE) {
        pages.push_back(std::make_unique<DevicePage>(ui));
        return pages;
    }
    // The lists are loaded before the pages are built, so WatermarkPage finds them filled when it
    // initializes.
    UI_LoadLists(ui);
    pages.push_back(std::make_unique<BasicPage>(ui));
    pages.push_back(std::make_unique<PaperPage>(ui));
    pages.push_back(std::make_unique<LayoutPage>(ui));
    pages.push_back(std::make_unique<WatermarkPage>(ui));
    return pages;
}
