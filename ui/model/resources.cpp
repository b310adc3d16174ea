/*
 * Keeps the UI module's strings in one fixed table of id and text rows and serves it two ways.
 * UI_String returns the text for an id, and the exported Tq482_LoadStringW copies that same text
 * into a caller's UTF-16 buffer, truncating to fit. An id with no row gives an empty string on
 * both paths. The build must define TQ482_MODEL_F, which picks the driver-name row; without it,
 * compilation stops at the check below.
 */
#include "ui/model/resources.h"

#include <algorithm>

#include "common/wmlist/wmlist.h"

#ifndef TQ482_MODEL_F
#error "build through tq482_model_library: TQ482_MODEL_F selects the model"
#endif

namespace {

// One table row; text points at a string literal with static storage, so the table can be
// constexpr and rows never own or free their text.
struct StringRow {
    uint32_t id;
    const char16_t* text;
};

// Paper names are the spooler's form names, so a record's form name and the
// form database meet.
constexpr StringRow kStrings[] = {
    {IDS_WM_DUP_CAPTION, u"Watermark"},
    {IDS_WM_DUP_MESSAGE, u"A watermark with this name and text already exists."},
    {IDS_WM_ADD_TITLE, u"New text watermark"},
    {2000, u"Letter"},
    {2001, u"A4"},
    {2002, u"Legal"},
    {2004, u"A5"},
    {2005, u"B5 (JIS)"},
    {2009, u"Executive"},
    {2011, u"Japanese Postcard"},
    {2013, u"Envelope Monarch"},
    {2014, u"Envelope DL"},
    {2015, u"Envelope C5"},
    {2016, u"Envelope #10"},
    {2100, u"Plain paper"},
    {2101, u"Thick paper"},
    {2102, u"Transparency"},
    {2103, u"Envelope"},
    {2150, u"Manual feed"},
    {2152, u"Tray 2"},
    {2153, u"Automatically select"},
    {2154, u"Tray 3"},
    {2160, u"Regular"},
    {2161, u"Bold"},
    {2162, u"Italic"},
    {2163, u"Bold italic"},
    {2170, u"Off"},
    {2171, u"2 pages"},
    {2172, u"4 pages"},
    {2173, u"9 pages"},
    {2174, u"16 pages"},
    {2180, u"None"},
    {2181, u"Line"},
    {2182, u"Dashed"},
    {2190, u"Right, then down"},
    {2191, u"Down, then right"},
    {2192, u"Left, then down"},
    {2193, u"Down, then left"},
    {2200, u"Extra light"},
    {2201, u"Light"},
    {2202, u"Medium"},
    {2203, u"Dark"},
    {2204, u"Extra dark"},
    {IDS_WM_NONE, u"(none)"},
    {IDS_WM_NEW, u"New watermark"},
    {IDS_VERSION_LABEL, u"Version "},
#if TQ482_MODEL_F
    {IDS_DRIVER_NAME, u"TQ482F Printer Driver"},
#else
    {IDS_DRIVER_NAME, u"TQ482A Printer Driver"},
#endif
    {IDS_LEGAL_NOTICE, u"Free software for the TQ482 device."},
    {IDS_WEB_ADDRESS, u"https://tq482.example/"},
    {2600, u"Basic"},
    {2601, u"Paper"},
    {2602, u"Layout"},
    {2603, u"Watermark"},
    {2604, u"Device"},
};

}  // namespace

// Linear scan in table order, so the first row with a matching id wins and a repeated id would
// hide later rows; for example 2171 gives "2 pages" and an unlisted id falls through to an empty
// string.
std::u16string UI_String(uint32_t id) {
    for (const StringRow& row : kStrings)
        if (row.id == id) return row.text;
    return {};
}

// C-linkage export with default visibility, so the render module can find it by name; it returns
// the number of characters written, not counting the terminator.
extern "C" __attribute__((visibility("default"))) int Tq482_LoadStringW(uint32_t id, char16_t* buffer, int cch) {
    // A null buffer or a capacity of zero or less leaves room for nothing, not even the
    // terminator, so nothing is written.
    if (!buffer || cch <= 0) return 0;
    const std::u16string s = UI_String(id);
    // One slot is kept for the terminator: "Watermark" (9 characters) with cch 5 gives n = min(9,
    // 4) = 4, copies "Wate" and returns 4; cch 1 gives an empty string.
    const int n = std::min<int>(static_cast<int>(s.size()), cch - 1);
    std::copy_n(s.begin(), n, buffer);
    // Because n is at most cch - 1, the terminator always lands inside the buffer, even when the
    // text is cut.
    buffer[n] = u'\0';
    return n;
}
