// Page order of N-up sheets.
#include "common/tables/tables.h"
#include "common/trace/trace.h"

namespace {

// [style - 1][cell] = logical page drawn in the cell (cells row by row).
// Style 1 rightwards then down, 2 down then rightwards, 3 leftwards then
// down, 4 down then leftwards.
constexpr uint8_t kNup2Portrait[4][2] = {{0, 1}, {0, 1}, {1, 0}, {1, 0}};  // NUP2Layout_1
// For two pages on a landscape sheet, every style puts page 0 in cell 0 and page 1 in cell 1.
constexpr uint8_t kNup2Landscape[4][2] = {{0, 1}, {0, 1}, {0, 1}, {0, 1}};  // NUP2Layout_2
// Style 4 fills the right column downwards first. So the top-left cell shows page 2 and the
// top-right cell shows page 0.
constexpr uint8_t kNup4[4][4] = {{0, 1, 2, 3}, {0, 2, 1, 3}, {1, 0, 3, 2}, {2, 0, 3, 1}};
// Portrait document: 3 columns, 2 rows.
constexpr uint8_t kNup6Portrait[4][6] = {
    {0, 1, 2, 3, 4, 5}, {0, 2, 4, 1, 3, 5}, {2, 1, 0, 5, 4, 3}, {4, 2, 0, 5, 3, 1}};
// Landscape document: 2 columns, 3 rows.
constexpr uint8_t kNup6Landscape[4][6] = {
    {0, 1, 2, 3, 4, 5}, {0, 3, 1, 4, 2, 5}, {1, 0, 3, 2, 5, 4}, {3, 0, 4, 1, 5, 2}};
// Three by three. In style 2, cell 1 (top middle) holds page 3, because pages 0, 1 and 2 fill the
// first column.
constexpr uint8_t kNup9[4][9] = {{0, 1, 2, 3, 4, 5, 6, 7, 8},
                                 {0, 3, 6, 1, 4, 7, 2, 5, 8},
                                 {2, 1, 0, 5, 4, 3, 8, 7, 6},
                                 {6, 3, 0, 7, 4, 1, 8, 5, 2}};
// Four by four. In style 3, each row runs right to left, so cell 0 shows page 3.
constexpr uint8_t kNup16[4][16] = {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
                                   {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15},
                                   {3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12},
                                   {12, 8, 4, 0, 13, 9, 5, 1, 14, 10, 6, 2, 15, 11, 7, 3}};

}  // namespace

// Returns a row of a static table with pagesPerSheet entries, or null for a style outside 1..4 or
// a page count other than 2, 4, 6, 9 or 16. Only orientation 1 counts as portrait. Any other value
// picks the landscape tables for 2-up and 6-up; 4, 9 and 16 ignore orientation.
const uint8_t* Lib_GetNUPLayout(int orientation, int pagesPerSheet, int style) {
    DBG_SCOPE(1, "Lib_GetNUPLayout");
    if (style < 1 || style > 4) {
        Dbg_Msg(4, "Invalid layout style %d", style);
        return nullptr;
    }
    const int inx = style - 1;
    Dbg_Msg(1, "using inx = %d", inx);
    const bool portrait = orientation == 1;
    switch (pagesPerSheet) {
        case 2:
            if (portrait) {
                Dbg_Msg(1, "using NUP2Layout_1");
                return kNup2Portrait[inx];
            }
            Dbg_Msg(1, "using NUP2Layout_2");
            return kNup2Landscape[inx];
        case 4:
            return kNup4[inx];
        case 6:
            return portrait ? kNup6Portrait[inx] : kNup6Landscape[inx];
        case 9:
            return kNup9[inx];
        case 16:
            return kNup16[inx];
        default:
            Dbg_Msg(1, "Invalid NUP value");
            return nullptr;
    }
}
