// The property pages as toolkit-neutral models: Basic (100), Paper (101),
// Layout (102), Watermark (103), the text watermark dialog (104) and the
// device page (105). Each works directly on the working record of its UI
// data; the host (platform/propsheet) only shows State() and forwards
// commands. Control ids are the templates' ids below.
#pragma once
#include <memory>
#include <vector>

#include "platform/propsheet/propsheet.h"
#include "ui/model/numeric_edit.h"
#include "ui/model/uidata.h"

namespace ps = tq482::propsheet;

// Control ids.
enum : int {
    IDC_PORTRAIT = 500, IDC_LANDSCAPE = 501, IDC_COLLATE_PICTURE = 502, IDC_COPIES = 503, IDC_COPIES_SPIN = 504,
    IDC_COLLATE = 505, IDC_REVERSE = 506, IDC_RES_600 = 509, IDC_RES_1200 = 510, IDC_DENSITY = 511,
    IDC_DENSITY_SPIN = 512, IDC_NEGATIVE = 513, IDC_TONER_SAVING = 514,
    IDC_PAPER = 551, IDC_MEDIA = 552,
    IDC_NUP = 600, IDC_BORDER = 601, IDC_ORDER = 602, IDC_SCALE = 603, IDC_SCALE_BAR = 604, IDC_CENTER = 609,
    IDC_WM_FIRST_PAGE = 650, IDC_WM_TEXT_LIST = 651, IDC_WM_NEW = 652, IDC_WM_REMOVE = 653, IDC_WM_EDIT = 654,
    IDC_WM_TEXT = 655, IDC_WM_IMAGE = 656, IDC_WM_IMAGE_LIST = 657, IDC_WM_BROWSE = 658, IDC_WM_DELETE = 659,
    IDC_WMT_NAME = 700, IDC_WMT_TEXT = 701, IDC_WMT_FONT = 702, IDC_WMT_STYLE = 703, IDC_WMT_SIZE = 704,
    IDC_WMT_SIZE_SPIN = 705, IDC_WMT_ANGLE = 706, IDC_WMT_ANGLE_SPIN = 707, IDC_WMT_SHADING = 708,
    IDC_DEV_LOGO = 750, IDC_DEV_WEB = 751, IDC_DEV_VERSION = 752, IDC_DEV_DRIVER = 753, IDC_DEV_LEGAL = 754,
    IDC_LOGO = 950, IDC_PREVIEW = 951, IDC_OK = 1, IDC_CANCEL = 2,
};

// The template of a page or dialog (100..105).
const ps::PageTemplate& UI_PageTemplate(int templateId);

// Base of the pages: the UI data, the services, painting through the UI
// data's paint routine. A page without valid UI data ignores everything.
class UiPage : public ps::Page {
public:
    UiPage(UIDATA* ui, int templateId) : ui_(UI_ValidUiData(ui) ? ui : nullptr), tmpl_(UI_PageTemplate(templateId)) {}
    const ps::PageTemplate& Template() const override { return tmpl_; }
    void Init(ps::SheetServices* services) override;
    bool Notify(ps::Notify code) override;
    bool Paint(int id, const ps::PaintTarget& target) override;

protected:
    virtual void OnInit() {}
    virtual bool OnKillActive() { return true; }
    virtual const WM_ITEM* PreviewItem() const { return nullptr; }
    DRVDEVMODE& R() { return ui_->working; }
    const DRVDEVMODE& R() const { return ui_->working; }
    UIDATA* ui_;
    ps::SheetServices* services_ = nullptr;
    const ps::PageTemplate& tmpl_;
};

class BasicPage : public UiPage {
public:
    explicit BasicPage(UIDATA* ui) : UiPage(ui, 100) {}
    bool Command(int id, ps::ControlEvent event, int value, const std::u16string& text) override;
    ps::ControlState State(int id) const override;

protected:
    void OnInit() override;
    bool OnKillActive() override;

private:
    NumericEdit copies_{1, 99}, density_{1, 7};
};

class PaperPage : public UiPage {
public:
    explicit PaperPage(UIDATA* ui) : UiPage(ui, 101) {}
    bool Command(int id, ps::ControlEvent event, int value, const std::u16string& text) override;
    ps::ControlState State(int id) const override;

protected:
    void OnInit() override;
    bool Notify(ps::Notify code) override;

private:
    std::vector<uint16_t> papers_, media_;
};

class LayoutPage : public UiPage {
public:
    explicit LayoutPage(UIDATA* ui) : UiPage(ui, 102) {}
    bool Command(int id, ps::ControlEvent event, int value, const std::u16string& text) override;
    ps::ControlState State(int id) const override;

protected:
    void OnInit() override;

private:
    void ApplyRule();
    void SetScale(int value);
    NumericEdit scale_{25, 400};
};

class WatermarkPage : public UiPage {
public:
    explicit WatermarkPage(UIDATA* ui) : UiPage(ui, 103) {}
    bool Command(int id, ps::ControlEvent event, int value, const std::u16string& text) override;
    ps::ControlState State(int id) const override;

protected:
    void OnInit() override;
    bool OnKillActive() override;

private:
    void Fill();
    void ApplyRule();
    bool TextKind() const { return R().pdm.WMBGEnable == 0; }
    WM_ITEM* Selected(bool text);
    bool HasFreeSlot(const WM_ITEM* list, int capacity) const;
    bool New();
    bool Edit();
    bool Remove(bool text);
    bool Browse();
    void SelectSlot(bool text, int slot);
    std::vector<int> textSlots_, imageSlots_;  // list entry -> slot
    int textSel_ = 0, imageSel_ = 0;            // selected entries
};

// The text watermark dialog over the item being edited.
class WMTextDialog : public UiPage {
public:
    WMTextDialog(UIDATA* ui, WM_ITEM* item, bool adding);
    bool Command(int id, ps::ControlEvent event, int value, const std::u16string& text) override;
    ps::ControlState State(int id) const override;
    bool DialogOk() override;
    int FocusControl() const override { return focus_; }

protected:
    void OnInit() override;
    const WM_ITEM* PreviewItem() const override { return item_; }

private:
    WM_ITEM* item_;
    bool adding_;
    int focus_ = IDC_WMT_NAME;
    std::vector<std::u16string> fonts_;
    NumericEdit size_{1, 288}, angle_{0, 360};
};

class DevicePage : public UiPage {
public:
    explicit DevicePage(UIDATA* ui) : UiPage(ui, 105) {}
    bool Command(int id, ps::ControlEvent event, int value, const std::u16string& text) override;
    ps::ControlState State(int id) const override;
};

// The pages of a sheet by its mode: four document pages, or the device page.
std::vector<std::unique_ptr<ps::Page>> UI_MakePages(UIDATA* ui);
// Loads this sheet's watermark lists (slot 0 the no-watermark entry).
void UI_LoadLists(UIDATA* ui);
// The installed font families, sorted (the text dialog's font list).
std::vector<std::u16string> UI_FontFamilies();
// The face of a new text watermark: Arial when it (or a stand-in) is
// installed, else an installed face.
std::u16string UI_DefaultWatermarkFace();
