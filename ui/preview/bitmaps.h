// The module's pictures (numbers 1000..1117): the logo, the device-page logo
// and its mask, the collate illustrations and their masks, and the preview's
// sheet pictures. They are the project's own drawings, made from the tables
// below when first asked for and kept for the life of the process (a cache
// of one slot per number, guarded for concurrent callers).
#pragma once
#include <QImage>

inline constexpr int kFirstBitmap = 1000;
inline constexpr int kLastBitmap = 1117;

// The picture, or null for a number outside 1000..1117 or one that has none.
const QImage* Util_GetBitmap(int number);

// Sheet size of the sheet pictures 1004..1013 (true: 102 x 72 landscape).
bool Util_SheetIsLandscape(int number);
// The sheet picture for pages per sheet and orientation; 0 when there is none.
int Util_SheetBitmap(int pagesPerSheet, int orientation);

// The preview's cell table row (sheet pixels at scale 100).
struct PreviewCells {
    int columns, rows;
    int left, top;
    int width, height;
    int columnGap, rowGap;
};
// False for a page count without a row.
bool Util_PreviewCells(int pagesPerSheet, bool landscape, PreviewCells* out);
