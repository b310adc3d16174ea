// Font lookup and glyph rendering behind dc.h (internal to the text layer).
#pragma once
#include <vector>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "platform/gdi/dc.h"

namespace tq482::gdi::detail {

// The one FreeType library of the process; faces are created and released
// under its lock (a FreeType library is not thread-safe for that).
FT_Library Library();
std::mutex& LibraryLock();

// fontconfig's answer for a face name and style.
struct ResolvedFace {
    std::string file;
    int index = 0;
    std::u16string family;
    bool installed = false;  // the name itself, or a stand-in fontconfig binds to it
    bool alias = false;      // a stand-in
};
bool ResolveFace(std::u16string_view face, bool bold, bool italic, ResolvedFace* out);

// Family names of the installed scalable fonts (unsorted, may repeat).
std::vector<std::u16string> ScalableFamilies();

}  // namespace tq482::gdi::detail

// A created font: the face at the requested size with its measures in pixels.
struct tq482::gdi::FontObject {
    LOGFONTW request{};
    FT_Face face = nullptr;
    std::u16string family;
    uint8_t charSet = ANSI_CHARSET;
    double ppemX = 0, ppemY = 0;
    int32_t ascent = 0, descent = 0, internalLeading = 0;
    int32_t aveCharWidth = 0, maxCharWidth = 0;
    bool synthBold = false, synthItalic = false;
    FT_Pos boldStrength = 0;  // 26.6 outline growth of a made-up bold
    // Decorations in pixels above the baseline (negative: below) and their thickness.
    double underlinePos = 0, underlineThickness = 1, strikePos = 0, strikeThickness = 1;
    bool stock = false;  // the default font: never deleted
    std::unordered_map<char32_t, int32_t> advances;

    ~FontObject();
    int32_t Advance(char32_t c);
};

namespace tq482::gdi::detail {
// Sizes the font's face for its request and fills its measures; false when
// the request cannot be met (size out of range, unusable face).
bool SizeFont(FontObject& font);
// Family names of the installed scalable fonts (unsorted, may repeat).
std::vector<std::u16string> ScalableFamilies();

}  // namespace tq482::gdi::detail
