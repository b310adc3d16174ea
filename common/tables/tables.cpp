// The device tables and their lookups.
#include "common/tables/tables.h"

#include "common/trace/trace.h"

#ifndef TQ482_MODEL_F
#error "build through tq482_model_library: TQ482_MODEL_F selects the model"
#endif

namespace {

// Both name fields take nameRes. The fields between the name and the size stay 0, and sizes are in
// hundredths of a millimetre.
constexpr PaperFormat Paper(uint16_t code, uint32_t nameRes, uint32_t width, uint32_t length,
                            uint32_t devCode) {
    return PaperFormat{code, nameRes, nameRes, 0, 0, 0, 0, 0, 0, 0, 0, width, length, devCode, 1, 1};
}

}  // namespace

// Letter is row 0. Row 1 (A4) is the fallback in Lib_LocatePaperFormatIdx. The row with code 0
// ends every scan.
const PaperFormat gPaperTable[kPaperRowCount + 1] = {
    Paper(1, 2000, 21590, 27940, 0),   // Letter
    Paper(9, 2001, 21000, 29700, 1),   // A4
    Paper(5, 2002, 21590, 35560, 2),   // Legal
    Paper(11, 2004, 14800, 21000, 6),  // A5
    Paper(13, 2005, 18200, 25700, 3),  // B5
    Paper(7, 2009, 18420, 26670, 10),  // Executive
    Paper(43, 2011, 10000, 14800, 8),  // Japanese postcard
    Paper(37, 2013, 9840, 19050, 11),  // Envelope Monarch
    Paper(27, 2014, 11000, 22000, 14), // Envelope DL
    Paper(28, 2015, 16200, 22900, 15), // Envelope C5
    Paper(20, 2016, 10480, 24130, 16), // Envelope #10
    PaperFormat{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
};

// The row with code 0 ends the table. The last value of the 1200 dpi row follows TQ482_MODEL_F.
// Row 2 (600 dpi) is the fallback in LocateResTblInx.
const ResolutionEntry gResolutionTable[kResolutionRowCount + 1] = {
    {300, 300, 300, 0},
    {360, 360, 360, 0},
    {600, 600, 600, 1},
    {1200, 1200, 1200, TQ482_MODEL_F ? 1 : 0},
    {0, 0, 0, 0},
};

// The code 0 row ends the table; row 0 (plain paper) is the fallback in LocateMediaType.
const MediaEntry gMediaTable[kMediaRowCount + 1] = {
    {1, 2100, 0, 1},    // plain paper
    {257, 2101, 2, 1},  // thick paper
    {258, 2103, 3, 1},  // envelope
    {2, 2102, 1, 1},    // transparency
    {0, 0, 0, 0},
};

// Only the cassette is offered; it is shown under the name of the automatic
// selection.
const TrayEntry gTrayTable[kTrayRowCount + 1] = {
    {7, 2153, 15, 0},   // automatic selection
    {4, 2150, 0, 0},    // manual tray
    {14, 2153, 1, 1},   // cassette
    {257, 2152, 2, 0},  // tray 2
    {258, 2154, 3, 0},  // tray 3
    {0, 0, 0, 0},
};

namespace {

// Index of the first row with that code and the enabled bit set, or -1.
template <typename Row>
int FindEnabled(const Row* table, int code) {
    // The scan stops at the table's code 0 row, so looking up code 0 never matches. Only bit 0 of
    // enabled is tested.
    for (int i = 0; table[i].code != 0; ++i) {
        if (table[i].code == code && (table[i].enabled & 1)) return i;
    }
    return -1;
}

// Turns FindEnabled's -1 into the table's default row.
int OrDefault(int index, int fallback) { return index < 0 ? fallback : index; }

}  // namespace

int Lib_LocatePaperFormatIdx(int paperCode) {
    DBG_SCOPE(1, "Lib_LocatePaperFormatIdx");
    // An unknown or disabled code gives row 1, the A4 row.
    int index = OrDefault(FindEnabled(gPaperTable, paperCode), 1);
    Dbg_Msg(1, "dm paper code = %d, index paper list = %d", paperCode, index);
    return index;
}

int LocatePaperTray(int trayCode) {
    DBG_SCOPE(1, "LocatePaperTray");
    // An unknown or disabled tray code gives row 0.
    int index = OrDefault(FindEnabled(gTrayTable, trayCode), 0);
    Dbg_Msg(1, "ret = %d", index);
    return index;
}

int LocateMediaType(int mediaCode) {
    DBG_SCOPE(1, "LocateMediaType");
    int index = OrDefault(FindEnabled(gMediaTable, mediaCode), 0);
    Dbg_Msg(1, "Media type index = %d", index);
    return index;
}

int LocateResCode(int printQuality) {
    DBG_SCOPE(1, "LocateResCode");
    // Matches the requested quality against xDpi among enabled rows. If nothing matches, it
    // returns 600, the code itself, not an index.
    int code = 600;
    for (int i = 0; gResolutionTable[i].code != 0; ++i) {
        if (gResolutionTable[i].xDpi == printQuality && (gResolutionTable[i].enabled & 1)) {
            code = gResolutionTable[i].code;
            break;
        }
    }
    Dbg_Msg(1, "retCode = %d", code);
    return code;
}

int LocateResTblInx(int resCode) {
    DBG_SCOPE(1, "LocateResTblInx");
    // Falls back to index 2, the 600 dpi row.
    int index = OrDefault(FindEnabled(gResolutionTable, resCode), 2);
    Dbg_Msg(1, "retCode = %d", index);
    return index;
}

void Lib_LocateMaxPaperDim(uint32_t* width, uint32_t* length) {
    DBG_SCOPE(1, "Lib_LocateMaxPaperDim");
    uint32_t w = 0;
    uint32_t h = 0;
    for (int i = 0; gPaperTable[i].code != 0; ++i) {
        // The strict > keeps the earlier row when lengths tie. Width comes from the same row, so
        // the two values describe one paper. Among the rows shown, Legal (35560) is the longest.
        if ((gPaperTable[i].enabled & 1) && gPaperTable[i].length > h) {
            h = gPaperTable[i].length;
            w = gPaperTable[i].width;
        }
    }
    if (width) *width = w;
    if (length) *length = h;
    Dbg_Msg(1, "get w = %d, h = %d", static_cast<int>(w), static_cast<int>(h));
}
