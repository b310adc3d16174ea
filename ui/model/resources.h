// The UI module's string resources: paper, media and tray names, list
// entries of the pages, watermark texts and messages. The render module reads
// the same table through the module's Tq482_LoadStringW export.
#pragma once
#include <cstdint>
#include <string>

// String ids besides the device tables' name ids (2000.., 2100.., 2150..).
enum : uint32_t {
    IDS_WM_DUP_CAPTION = 711,
    IDS_WM_DUP_MESSAGE = 712,
    IDS_WM_ADD_TITLE = 717,
    IDS_STYLE_FIRST = 2160,   // 2160..2163 regular, bold, italic, bold italic
    IDS_NUP_FIRST = 2170,     // 2170..2174 off, 2, 4, 9, 16
    IDS_BORDER_FIRST = 2180,  // 2180..2182 none, line, dashed
    IDS_ORDER_FIRST = 2190,   // 2190..2193
    IDS_SHADING_FIRST = 2200, // 2200..2204
    IDS_VERSION_LABEL = 2502,
    IDS_DRIVER_NAME = 2503,
    IDS_LEGAL_NOTICE = 2504,
    IDS_WEB_ADDRESS = 2505,
    IDS_PAGE_BASIC = 2600,    // 2600..2604 page titles: basic, paper, layout, watermark, device
};

// The string, or an empty one when the id has none.
std::u16string UI_String(uint32_t id);

extern "C" int Tq482_LoadStringW(uint32_t id, char16_t* buffer, int cch);
