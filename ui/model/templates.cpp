// The page and dialog templates: control ids, kinds and rectangles in dialog
// units. Captions come from the page code where they depend on the record.
#include <map>

#include "ui/model/pages.h"
#include "ui/model/resources.h"

#ifndef TQ482_MODEL_F
#error "build through tq482_model_library: TQ482_MODEL_F selects the model"
#endif

using ps::ControlKind;
using K = ps::ControlKind;

namespace {

// The Basic page (100), 325 by 235 dialog units; controls with id 0 are labels and group boxes
// that the page code never addresses by id.
ps::PageTemplate Basic() {
    ps::PageTemplate t{100, UI_String(IDS_PAGE_BASIC), 325, 235, {
        {0, K::Group, 6, 6, 210, 40, u"Orientation"},
        {IDC_PORTRAIT, K::Radio, 14, 20, 90, 12, u"Portrait"},
        {IDC_LANDSCAPE, K::Radio, 110, 20, 90, 12, u"Landscape"},
        {0, K::Group, 6, 50, 210, 70, u"Copies"},
        {IDC_COLLATE_PICTURE, K::OwnerDraw, 14, 62, 60, 40, u""},
        {0, K::Label, 84, 64, 40, 10, u"Copies:"},
        {IDC_COPIES, K::Edit, 126, 62, 40, 12, u""},
        {IDC_COPIES_SPIN, K::UpDown, 166, 62, 10, 12, u""},
        {IDC_COLLATE, K::Check, 84, 80, 120, 12, u"Collate"},
        {IDC_REVERSE, K::Check, 84, 96, 120, 12, u"Reverse order"},
        {0, K::Group, 6, 124, 210, 100, u"Quality"},
        {IDC_RES_600, K::Radio, 14, 138, 90, 12, u"600DPI"},
    }};
#if TQ482_MODEL_F
    // Only the model selected by a nonzero TQ482_MODEL_F gets the second resolution radio; pushing
    // it here keeps it directly after IDC_RES_600 in the control list.
    t.controls.push_back({IDC_RES_1200, K::Radio, 110, 138, 90, 12, u"1200 x 600"});
#endif
    const ps::ControlTemplate rest[] = {
        {0, K::Label, 14, 160, 110, 10, u"Density (light 1 - dark 7):"},
        {IDC_DENSITY, K::Edit, 126, 158, 30, 12, u""},
        {IDC_DENSITY_SPIN, K::UpDown, 156, 158, 10, 12, u""},
        {IDC_TONER_SAVING, K::Check, 14, 180, 120, 12, u"Toner saving"},
        {IDC_NEGATIVE, K::Check, 14, 198, 120, 12, u"Invert"},
        {IDC_PREVIEW, K::OwnerDraw, 226, 6, 90, 90, u""},
        {IDC_LOGO, K::OwnerDraw, 231, 180, 100, 55, u""},
    };
    // The rest is appended in order, so both models share the same list apart from that one radio.
    t.controls.insert(t.controls.end(), std::begin(rest), std::end(rest));
    return t;
}

// The Paper page (101); its title is the string two rows past the Basic title's id minus one,
// 2601, and both combo lists start empty.
ps::PageTemplate Paper() {
    return {101, UI_String(IDS_PAGE_BASIC + 1), 325, 235, {
        {0, K::Label, 10, 10, 150, 10, u"Paper size:"},
        {IDC_PAPER, K::ComboList, 10, 22, 200, 120, u""},
        {0, K::Label, 10, 50, 150, 10, u"Media type:"},
        {IDC_MEDIA, K::ComboList, 10, 62, 200, 80, u""},
        {IDC_PREVIEW, K::OwnerDraw, 226, 6, 90, 90, u""},
        {IDC_LOGO, K::OwnerDraw, 231, 180, 100, 55, u""},
    }};
}

// The Layout page (102), titled by string 2602; the scroll bar and the edit beside it both show
// the scale.
ps::PageTemplate Layout() {
    return {102, UI_String(IDS_PAGE_BASIC + 2), 325, 235, {
        {0, K::Label, 10, 10, 150, 10, u"Pages per sheet:"},
        {IDC_NUP, K::ComboList, 10, 22, 150, 80, u""},
        {0, K::Label, 10, 44, 150, 10, u"Border:"},
        {IDC_BORDER, K::ComboList, 10, 56, 150, 60, u""},
        {0, K::Label, 10, 78, 150, 10, u"Page order:"},
        {IDC_ORDER, K::ComboList, 10, 90, 150, 60, u""},
        {0, K::Label, 10, 116, 150, 10, u"Scaling:"},
        {IDC_SCALE_BAR, K::ScrollBar, 10, 130, 120, 12, u""},
        {IDC_SCALE, K::Edit, 136, 130, 30, 12, u""},
        {0, K::Label, 168, 132, 10, 10, u"%"},
        {IDC_CENTER, K::Check, 10, 150, 150, 12, u"Centre on page"},
        {IDC_PREVIEW, K::OwnerDraw, 226, 6, 90, 90, u""},
        {IDC_LOGO, K::OwnerDraw, 231, 180, 100, 55, u""},
    }};
}

// The Watermark page (103), titled by string 2603; one list box and its buttons sit under each of
// the two kind radios.
ps::PageTemplate Watermark() {
    return {103, UI_String(IDS_PAGE_BASIC + 3), 325, 235, {
        {IDC_WM_FIRST_PAGE, K::Check, 10, 8, 200, 12, u"First page only"},
        {IDC_WM_TEXT, K::Radio, 10, 26, 100, 12, u"Text"},
        {IDC_WM_TEXT_LIST, K::ListBox, 20, 40, 130, 70, u""},
        {IDC_WM_NEW, K::Button, 156, 40, 50, 14, u"New..."},
        {IDC_WM_EDIT, K::Button, 156, 58, 50, 14, u"Edit..."},
        {IDC_WM_REMOVE, K::Button, 156, 76, 50, 14, u"Remove"},
        {IDC_WM_IMAGE, K::Radio, 10, 118, 100, 12, u"Image"},
        {IDC_WM_IMAGE_LIST, K::ListBox, 20, 132, 130, 60, u""},
        {IDC_WM_BROWSE, K::Button, 156, 132, 50, 14, u"Browse..."},
        {IDC_WM_DELETE, K::Button, 156, 150, 50, 14, u"Delete"},
        {IDC_PREVIEW, K::OwnerDraw, 226, 6, 90, 90, u""},
        {IDC_LOGO, K::OwnerDraw, 231, 180, 100, 55, u""},
    }};
}

// The text dialog (104) is 260 units tall instead of 235 to fit OK and Cancel, whose ids 1 and 2
// are the usual dialog result ids; its caption is a literal rather than a string id, and it has no
// logo control.
ps::PageTemplate TextDialog() {
    return {104, u"Text watermark", 325, 260, {
        {0, K::Label, 10, 10, 60, 10, u"Name:"},
        {IDC_WMT_NAME, K::Edit, 70, 8, 140, 12, u""},
        {0, K::Label, 10, 28, 60, 10, u"Text:"},
        {IDC_WMT_TEXT, K::Edit, 70, 26, 140, 12, u""},
        {0, K::Label, 10, 46, 60, 10, u"Font:"},
        {IDC_WMT_FONT, K::ComboList, 70, 44, 140, 100, u""},
        {0, K::Label, 10, 64, 60, 10, u"Style:"},
        {IDC_WMT_STYLE, K::ComboList, 70, 62, 140, 60, u""},
        {0, K::Label, 10, 82, 60, 10, u"Shading:"},
        {IDC_WMT_SHADING, K::ComboList, 70, 80, 140, 60, u""},
        {0, K::Label, 10, 100, 60, 10, u"Size:"},
        {IDC_WMT_SIZE, K::Edit, 70, 98, 40, 12, u""},
        {IDC_WMT_SIZE_SPIN, K::UpDown, 110, 98, 10, 12, u""},
        {0, K::Label, 10, 118, 60, 10, u"Angle:"},
        {IDC_WMT_ANGLE, K::Edit, 70, 116, 40, 12, u""},
        {IDC_WMT_ANGLE_SPIN, K::UpDown, 110, 116, 10, 12, u""},
        {IDC_OK, K::Button, 180, 236, 60, 14, u"OK"},
        {IDC_CANCEL, K::Button, 250, 236, 60, 14, u"Cancel"},
        {IDC_PREVIEW, K::OwnerDraw, 226, 6, 90, 90, u""},
    }};
}

// The Device page (105), titled by string 2604; its text controls are empty here, and it has no
// preview control.
ps::PageTemplate Device() {
    return {105, UI_String(IDS_PAGE_BASIC + 4), 325, 235, {
        {IDC_DEV_LOGO, K::OwnerDraw, 10, 10, 120, 130, u""},
        {IDC_DEV_DRIVER, K::Label, 140, 20, 180, 12, u""},
        {IDC_DEV_VERSION, K::Label, 140, 40, 180, 12, u""},
        {IDC_DEV_LEGAL, K::Label, 140, 60, 180, 24, u""},
        {IDC_DEV_WEB, K::Link, 140, 90, 180, 12, u""},
        {IDC_LOGO, K::OwnerDraw, 10, 150, 100, 55, u""},
    }};
}

}  // namespace

// Built once on the first call as a function-local static, so every returned reference stays valid
// for the rest of the run, and UiPage can keep one as tmpl_; titles are read from the string table
// only at that moment.
const ps::PageTemplate& UI_PageTemplate(int templateId) {
    static const std::map<int, ps::PageTemplate> templates = {
        {100, Basic()}, {101, Paper()}, {102, Layout()}, {103, Watermark()}, {104, TextDialog()}, {105, Device()},
    };
    auto it = templates.find(templateId);
    // An unknown id falls back to the Basic template rather than failing, so 106 yields template
    // 100; at(100) cannot throw because that entry is always present.
    return it == templates.end() ? templates.at(100) : it->second;
}
