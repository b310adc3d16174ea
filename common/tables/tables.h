// Device tables: papers, resolutions, media types, trays and the N-up page
// orders, with their lookups and the pixel geometry of a page.
//
// The tables are constant data compiled into each module. The two printer
// models differ only in the 1200-dpi resolution row, enabled when the library
// is built with TQ482_MODEL_F=1 (tq482_tables_f) and disabled otherwise
// (tq482_tables_a, which therefore prints at 600 dpi only). A disabled row
// stays in its table (codes and names are still known) but no lookup that
// tests the enabled word finds it. Every table ends with a row of code 0.
//
// Units: paper widths and lengths in the table are hundredths of a
// millimetre; the settings record's user-defined sizes are tenths; pixel
// values are at the resolution's dpi. Every lookup logs its result through
// the trace log at level 1 under its own name.
#pragma once
#include <cstdint>

// One row of the paper table. The pixel fields are 0 in the table and are
// filled in a per-job copy by Lres_CalPaperFormat.
struct PaperFormat {
    uint16_t code;             // dmPaperSize value (256 user-defined, 270 and up custom forms)
    uint32_t nameRes;          // string resource of the long name
    uint32_t nameRes2;         // second string resource (same as nameRes in every row)
    uint32_t XPhys;            // printable width, pixels
    uint32_t YPhys;            // printable height, pixels
    uint32_t outXPhys;         // scaled printable width
    uint32_t outYPhys;         // scaled printable height
    uint32_t XPrintingOffset;  // horizontal offset of the scaled image
    uint32_t YPrintingOffset;  // vertical offset of the scaled image
    uint32_t XPaperSize;       // paper width, pixels
    uint32_t YPaperSize;       // paper height, pixels
    uint32_t width;            // hundredths of a millimetre
    uint32_t length;           // hundredths of a millimetre
    uint32_t devCode;          // paper code sent to the printer (255 = user-defined size)
    uint16_t enabled;          // bit 0: the row is offered
    uint16_t paperFeed;        // feed direction, 1 in every row
};

struct ResolutionEntry {
    uint16_t code;  // resolution code (equals the dpi)
    uint16_t xDpi;
    uint16_t yDpi;
    uint16_t enabled;
};

// Media and tray rows share one layout.
struct MediaEntry {
    uint16_t code;     // dmMediaType value
    uint32_t nameRes;  // string resource of the name
    uint16_t devCode;  // media code sent to the printer
    uint16_t enabled;
};
struct TrayEntry {
    uint16_t code;     // dmDefaultSource value
    uint32_t nameRes;  // string resource of the name
    uint16_t devCode;  // tray code sent to the printer
    uint16_t enabled;
};

inline constexpr int kPaperRowCount = 11;
inline constexpr int kResolutionRowCount = 4;
inline constexpr int kMediaRowCount = 4;
inline constexpr int kTrayRowCount = 5;

// The tables, each followed by its end row (code 0).
extern const PaperFormat gPaperTable[kPaperRowCount + 1];
extern const ResolutionEntry gResolutionTable[kResolutionRowCount + 1];
extern const MediaEntry gMediaTable[kMediaRowCount + 1];
extern const TrayEntry gTrayTable[kTrayRowCount + 1];

inline constexpr uint16_t kPaperLetter = 1;
inline constexpr uint16_t kPaperA4 = 9;
inline constexpr uint16_t kPaperLegal = 5;
inline constexpr uint16_t kPaperUser = 256;        // user-defined size
inline constexpr uint16_t kPaperCustomFirst = 270;  // first custom form code
inline constexpr uint32_t kDevPaperUser = 255;      // printer paper code of a user-defined size

// Index of the first paper row with that code whose enabled word has bit 0
// set; not found -> 1 (the A4 row).
int Lib_LocatePaperFormatIdx(int paperCode);
// Index of the enabled tray row with that code; not found -> 0.
int LocatePaperTray(int trayCode);
// Index of the enabled media row with that code; not found -> 0.
int LocateMediaType(int mediaCode);
// Resolution code of the enabled row whose x dpi equals the settings record's
// dmPrintQuality; not found -> 600.
int LocateResCode(int printQuality);
// Index of the enabled resolution row with that code; not found -> 2 (600 dpi).
int LocateResTblInx(int resCode);

// One side's page margin in pixels at the resolution.
int Lres_GetPageMargin(int resCode);
// Full paper size of a row in pixels at the resolution (truncated).
void Lres_CalPaperPixels(int resCode, const PaperFormat* paper, uint32_t* x, uint32_t* y);
// Fills *out with a copy of the paper row (or a user-defined row for code 0,
// 256 and custom forms, sized width x length tenths of a millimetre) and its
// pixel geometry at the resolution. scale is per mille (0 or less: 1000);
// pagesPerSheet is accepted for the callers' sake and not used.
void Lres_CalPaperFormat(int paperCode, int width, int length, int resCode, int scale,
                         int pagesPerSheet, PaperFormat* out);
// The scaled printable size (outXPhys, outYPhys) of Lres_CalPaperFormat.
void Lres_CalPaperSize(int paperCode, int width, int length, int resCode, int scale,
                       int16_t* outWidth, int16_t* outHeight);

// Per-mille scale that fits one logical page of the source paper into one
// cell of an N-up sheet of the target paper. userWidth and userLength (tenths
// of a millimetre) are used when the source is the user-defined size.
int16_t Lib_CalculatePaperResizeScale(int pagesPerSheet, int srcPaperCode, int dstPaperCode,
                                      int userWidth, int userLength);

// Page order of an N-up sheet: for each cell, row by row from the top left,
// the logical page (0-based within the sheet) drawn there. The row has
// pagesPerSheet entries. orientation 1 (portrait document) selects the
// portrait rows for 2 and 6 pages; style is NUPLayoutStyle 1..4. Page counts
// other than 2, 4, 6, 9, 16 (and styles outside 1..4) yield nullptr.
const uint8_t* Lib_GetNUPLayout(int orientation, int pagesPerSheet, int style);

// The greatest length among enabled paper rows and that row's width
// (hundredths of a millimetre): the preview's reference size.
void Lib_LocateMaxPaperDim(uint32_t* width, uint32_t* length);

// Page margin per side in tenths of a millimetre: 55, or the "PageMargin"
// debug setting when the module's debug switch is on. A setting that would
// leave no printable area is clamped to 0..kMaxPageMargin.
inline constexpr int kDefaultPageMargin = 55;
inline constexpr int kMaxPageMargin = 300;
int Lib_PageMargin();

// True when the user's country uses metric paper (A4), false for Letter
// countries: telephone country codes 1, 2, 50-59 and 500-599. The country is
// the territory of the user's paper locale (LC_ALL, else LC_PAPER, else
// LANG), mapped to its international dialling code; no territory -> false.
bool IsMetricCountry();
// The answer kept for the process: asked once on first use (thread-safe).
bool Lib_IsMetricCountryCached();
// Test seam: replaces the locale's country code text (nullptr goes back to
// the locale). Also clears the process-wide cache.
void Lib_SetCountryCodeOverride(const char* countryCodeText);
