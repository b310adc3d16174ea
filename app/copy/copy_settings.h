// What a copy reads from the utility's settings file: the selected copy type
// of each layout ([copy] "1", "2", "4") and the block of each layout and type
// ([copy<layout><type>]), with the values the job derives from them (the
// scan's own ones, dpi and levels, come from app/scan/scan_settings.h).
#pragma once
#include <cstdint>
#include <filesystem>

namespace tq482::copy {

// Pages per sheet (the panel's copy rows).
inline bool IsCopyLayout(int layout) { return layout == 1 || layout == 2 || layout == 4; }

// Tone-curve end points of a copy type (0 text, 1 photo, 2 text and photo;
// anything else has none of its own).
struct ToneEnds {
    uint8_t highlight;
    uint8_t shadow;
};
ToneEnds CopyTypeTone(int copyType);

// One block of copy settings, as stored.
struct CopyBlock {
    int imageType = 1;   // 0 line art, 1 grey, 2 colour
    int scanSize = 0;    // scan size index (0 A4, 1 Letter, 2 B5, 3 A5, 4 business card, ...)
    int resolution = 0;  // 0 150 dpi, 1 300 dpi, 2 600 dpi
    int brightness = 0;  // -10..10
    int contrast = 0;    // -10..10
    int copyPage = 1;    // copies, 1..99
    int scale = 100;     // per cent, 25..400
    bool collate = false;
};

inline constexpr int kMinCopies = 1, kMaxCopies = 99;
inline constexpr int kMinScale = 25, kMaxScale = 400;

// The section of a layout and type: "copy" + layout + type ("copy21").
std::string CopyBlockSection(int layout, int copyType);

// The selected type of a layout ([copy] <layout>, default 0).
int ReadCopyType(const std::filesystem::path& settings, int layout);
// The block of a layout and type; missing keys keep their defaults. Values
// are kept as stored: what the job uses from them goes through the helpers
// below, which bound them.
CopyBlock ReadCopyBlock(const std::filesystem::path& settings, int layout, int copyType);
// What the copy page's OK writes: the type of the layout, then CopyPage,
// Scale and Collate into its block, and [copy] "Printer". False when the
// file cannot be written.
bool WriteCopyPage(const std::filesystem::path& settings, int layout, int copyType, const CopyBlock& block,
                   int printerPosition);

// Copies and scale as the job prints them, held to their ranges.
int CopiesOf(const CopyBlock& block);
int ScaleOf(const CopyBlock& block);
// The paper the sheets are printed on, as the system's paper code:
// 0 A4 (9), 1 Letter (1), 2 B5 (13), 3 A5 (11), anything else A4.
int CopyPaperCode(int scanSize);

}  // namespace tq482::copy
