// Sheet geometry and the sheet buffer of the device context.
#include <cstdlib>
#include <cstring>

#include "common/trace/trace.h"
#include "render/device/pdev.h"
#include "render/nup/nup.h"

namespace {

// Largest sheet buffer: far above any paper at 1200 dpi, and within the
// context's 32-bit geometry fields.
constexpr uint64_t kMaxSheetBytes = uint64_t{1} << 30;

}  // namespace

// Only JOB_LANDSCAPE swaps columns and rows (2-up and 6-up); any other orientation value counts as
// portrait.
bool NUP_Grid(uint32_t nup, int orientation, uint32_t* columns, uint32_t* rows) {
    const bool landscape = orientation == JOB_LANDSCAPE;
    switch (nup) {
        case 2: *columns = landscape ? 1 : 2, *rows = landscape ? 2 : 1; return true;
        case 4: *columns = *rows = 2; return true;
        case 6: *columns = landscape ? 2 : 3, *rows = landscape ? 3 : 2; return true;
        case 9: *columns = *rows = 3; return true;
        case 16: *columns = *rows = 4; return true;
        default: return false;
    }
}

// Cells are turned pages: portrait 2-up with W 4800 and H 6600 gives 3300 x 4800, and landscape
// 4/9/16-up swaps W and H before dividing.
bool NUP_CellSize(uint32_t nup, int orientation, uint32_t W, uint32_t H, uint32_t* cellWidth,
                  uint32_t* cellHeight) {
    const bool landscape = orientation == JOB_LANDSCAPE;
    switch (nup) {
        case 2:
            *cellWidth = landscape ? W : H / 2;
            *cellHeight = landscape ? H / 2 : W;
            return true;
        case 4:
        case 9:
        case 16: {
            const uint32_t s = nup == 4 ? 2 : nup == 9 ? 3 : 4;
            *cellWidth = (landscape ? H : W) / s;
            *cellHeight = (landscape ? W : H) / s;
            return true;
        }
        case 6:
            *cellWidth = landscape ? W / 2 : H / 3;
            *cellHeight = landscape ? H / 3 : W / 2;
            return true;
        default:
            return false;
    }
}

bool NUP_Init(PDEV* pdev) {
    DBG_SCOPE(1, "NUP_Init");
    // The check comes first, before any geometry or memory work.
    if (pdev->nupPending) {
        // Wiping it would lose the pages already placed on it.
        Dbg_Msg(4, "sheet still pending, not cleared!");
        return false;
    }
    // Geometry and cell size are set only on the first call of a context; later sheets reuse them
    // until NUP_ResourceFree clears the buffer.
    if (!pdev->nupBuf) {
        uint32_t columns = 0, rows = 0, cw = 0, ch = 0;
        const int orientation = pdev->orientation;
        // A cell size of zero, from a tiny page or an unknown count, fails just like an unknown
        // count.
        if (!NUP_Grid(pdev->NUP, orientation, &columns, &rows) ||
            !NUP_CellSize(pdev->NUP, orientation, pdev->wholePageW, pdev->wholePageH, &cw, &ch) || cw == 0 ||
            ch == 0) {
            Dbg_Msg(4, "no N-up layout for %u pages per sheet!", pdev->NUP);
            return false;
        }
        Dbg_Msg(1, "whole page x = %u", pdev->wholePageW);
        Dbg_Msg(1, "whole page y = %u", pdev->wholePageH);
        Dbg_Msg(1, "adjust to x = %u", cw);
        Dbg_Msg(1, "adjust to y = %u", ch);
        // The grid's width rounded up to 32 pixels, in bytes; lines to 32.
        const uint64_t lineBytes = (uint64_t{columns} * cw + 31) / 8 / 4 * 4;
        // Example: 1 row of 4800 lines stays 4800; 4801 lines would become 4832.
        const uint64_t lines = (uint64_t{rows} * ch + 31) / 32 * 32;
        Dbg_Msg(1, "%uUP width = %llu", pdev->NUP, static_cast<unsigned long long>(lineBytes));
        Dbg_Msg(1, "%uUP h = %llu", pdev->NUP, static_cast<unsigned long long>(lines));
        // Sheets above the cap fail like a failed allocation, and the cap keeps both values within
        // int32_t.
        void* sheet = lineBytes * lines <= kMaxSheetBytes ? std::malloc(lineBytes * lines) : nullptr;
        if (!sheet) {
            Dbg_Msg(4, "allocate n-up page memory fail!");
            return false;
        }
        pdev->nupBuf = static_cast<uint8_t*>(sheet);
        pdev->nupLineBytes = static_cast<int32_t>(lineBytes);
        pdev->nupLines = static_cast<int32_t>(lines);
        pdev->cellWidth = cw;
        pdev->cellHeight = ch;
    }
    // Every sheet starts white, bits set.
    std::memset(pdev->nupBuf, 0xFF, size_t(pdev->nupLineBytes) * size_t(pdev->nupLines));
    return true;
}

// Clearing nupPending as well lets the next NUP_Init build and clear a sheet again.
void NUP_ResourceFree(PDEV* pdev) {
    DBG_SCOPE(1, "NUP_ResourceFree");
    if (pdev->nupBuf) {
        std::free(pdev->nupBuf);
        pdev->nupBuf = nullptr;
        Dbg_Msg(1, "free NUP memory");
    }
    pdev->nupLineBytes = pdev->nupLines = 0;
    // Otherwise NUP_Init would refuse every later sheet.
    pdev->nupPending = 0;
}
