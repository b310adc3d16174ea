// Faces by name through fontconfig, sized with FreeType the way the platform
// sizes its fonts (cell height from the face's Windows ascent and descent).
#include "platform/gdi/dc_fonts.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <fontconfig/fontconfig.h>
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include "platform/text/utf.h"

namespace tq482::gdi::detail {

namespace {

// The lock serialises the fontconfig calls made here and the creation and release of FreeType
// faces. A null library or config means its initialisation failed.
struct Globals {
    std::mutex lock;
    FT_Library library = nullptr;
    FcConfig* config = nullptr;
};

Globals& G() {
    // Runs once, on the first call. ResolveFace and ScalableFamilies check config before any use.
    static Globals* g = [] {
        auto* globals = new Globals;  // never destroyed: fonts may outlive static destruction
        if (FT_Init_FreeType(&globals->library) != 0) globals->library = nullptr;
        if (FcInit()) globals->config = FcConfigGetCurrent();
        return globals;
    }();
    return *g;
}

// Only ASCII capitals are folded, by adding 32, so "Sans" and "SANS" are equal while other letters
// must match exactly. Different lengths fail at once.
bool SameName(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'A' && x <= u'Z') x = char16_t(x + 32);
        if (y >= u'A' && y <= u'Z') y = char16_t(y + 32);
        if (x != y) return false;
    }
    return true;
}

struct PatternDeleter {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;

// Returns the i-th family value, or empty when there is none or it is not a string; the loops
// below stop there. binding is written only on success.
std::u16string FamilyAt(FcPattern* p, int i, FcValueBinding* binding) {
    FcValue v;
    FcValueBinding b = FcValueBindingWeak;
    if (FcPatternGetWithBinding(p, FC_FAMILY, i, &v, &b) != FcResultMatch || v.type != FcTypeString)
        return {};
    if (binding) *binding = b;
    return platform::Utf8ToUtf16(reinterpret_cast<const char*>(v.u.s));
}

}  // namespace

FT_Library Library() { return G().library; }
std::mutex& LibraryLock() { return G().lock; }

bool ResolveFace(std::u16string_view face, bool bold, bool italic, ResolvedFace* out) {
    Globals& g = G();
    std::lock_guard guard(g.lock);
    if (!g.config) return false;
    // An empty name asks for the generic family "sans-serif".
    const std::u16string wanted = face.empty() ? u"sans-serif" : std::u16string(face);
    Pattern pattern(FcPatternCreate());
    if (!pattern) return false;
    const std::string name = platform::Utf16ToUtf8(wanted);
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcPatternAddInteger(pattern.get(), FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern.get(), FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
    // Configuration rules first, then the defaults. This adds the configured alternatives, with
    // their bindings, after the requested name, which the loop below reads.
    FcConfigSubstitute(g.config, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());

    FcResult result = FcResultNoMatch;
    Pattern match(FcFontMatch(g.config, pattern.get(), &result));
    if (!match) return false;
    FcChar8* file = nullptr;
    if (FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch) return false;
    out->file = reinterpret_cast<const char*>(file);
    out->index = 0;
    // Stays 0 when the match has no FC_INDEX.
    FcPatternGetInteger(match.get(), FC_INDEX, 0, &out->index);
    // The match's first family, kept unless the loop below finds a better name.
    out->family = FamilyAt(match.get(), 0, nullptr);

    // The names the match may stand for: the requested one and the names
    // the configuration binds to it strongly (metric-compatible stand-ins);
    // weakly bound defaults are an unrelated fallback.
    out->installed = out->alias = false;
    std::vector<std::u16string> matchNames;
    for (int i = 0;; ++i) {
        std::u16string n = FamilyAt(match.get(), i, nullptr);
        if (n.empty()) break;
        matchNames.push_back(std::move(n));
    }
    // Index 0 is the requested name itself. Later entries count only when bound strongly. A
    // request for A that the configuration strongly binds to B, matched by a file whose family is
    // B, gives installed and alias true and family B.
    for (int i = 0;; ++i) {
        FcValueBinding binding = FcValueBindingWeak;
        const std::u16string candidate = FamilyAt(pattern.get(), i, &binding);
        if (candidate.empty()) break;
        const bool requested = i == 0;
        if (!requested && binding != FcValueBindingStrong) continue;
        for (const auto& n : matchNames) {
            if (!SameName(n, candidate)) continue;
            out->installed = true;
            out->alias = !requested;
            out->family = n;
            return true;
        }
    }
    // No name tied to the request was found: the file is still used, with installed false.
    return true;
}

// Takes the first family of each scalable font listed, and destroys the set afterwards.
std::vector<std::u16string> ScalableFamilies() {
    Globals& g = G();
    std::lock_guard lock(g.lock);
    std::vector<std::u16string> out;
    if (!g.config) return out;
    Pattern pattern(FcPatternCreate());
    FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* set = FcFontList(g.config, pattern.get(), objects);
    FcObjectSetDestroy(objects);
    if (!set) return out;
    for (int i = 0; i < set->nfont; ++i) {
        FcValueBinding binding;
        std::u16string name = FamilyAt(set->fonts[i], 0, &binding);
        if (!name.empty()) out.push_back(std::move(name));
    }
    FcFontSetDestroy(set);
    return out;
}

}  // namespace tq482::gdi::detail

namespace tq482::gdi {

// Released under the library lock, as the faces are created under it.
FontObject::~FontObject() {
    if (!face) return;
    std::lock_guard guard(detail::LibraryLock());
    FT_Done_Face(face);
}

// Cached per character. Unhinted advances come in 26.6 units and are rounded to pixels: 600 gives
// (600 + 32) >> 6 = 9. A character that fails to load caches 0.
int32_t FontObject::Advance(char32_t c) {
    if (auto it = advances.find(c); it != advances.end()) return it->second;
    int32_t advance = 0;
    if (FT_Load_Char(face, c, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0) {
        FT_Pos a = face->glyph->advance.x;
        if (synthBold) a += boldStrength;
        advance = static_cast<int32_t>((a + 32) >> 6);
    }
    advances.emplace(c, advance);
    return advance;
}

namespace detail {

// Sizes the face for the request and fills the measures; false when the
// request cannot be met.
bool SizeFont(FontObject& font) {
    FT_Face face = font.face;
    const LOGFONTW& lf = font.request;
    // A zero units-per-em falls back to 2048.
    const double upem = face->units_per_EM ? face->units_per_EM : 2048;
    double winAscent = face->ascender, winDescent = -face->descender;
    double avgUnits = 0;
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    // FreeType sets version 0xFFFF when the font has no OS/2 table.
    if (os2 && os2->version != 0xFFFF) {
        if (os2->usWinAscent + os2->usWinDescent > 0) {
            winAscent = os2->usWinAscent;
            winDescent = os2->usWinDescent;
        }
        avgUnits = os2->xAvgCharWidth;
        if (os2->yStrikeoutSize > 0) {
            font.strikePos = os2->yStrikeoutPosition;
            font.strikeThickness = os2->yStrikeoutSize;
        }
    }
    // No vertical extent at all: the request cannot be met.
    if (winAscent + winDescent <= 0) return false;
    // Without an OS/2 average width, the unscaled advance of 'x' is used, then half an em.
    if (avgUnits <= 0 && FT_Load_Char(face, 'x', FT_LOAD_NO_SCALE) == 0) avgUnits = face->glyph->advance.x;
    if (avgUnits <= 0) avgUnits = upem / 2;

    // A height of 0 means 16.
    int64_t height = lf.lfHeight == 0 ? 16 : lf.lfHeight;
    if (height > 65535 || height < -65535 || lf.lfWidth > 65535 || lf.lfWidth < -65535) return false;
    // Positive heights are the cell height. With 1854 / 434 and an em of 2048, height 20 gives
    // ppemY 17.9, ascent lround(16.2) = 16, descent 4 and internal leading 20 - 18 = 2.
    if (height > 0) {
        font.ppemY = height * upem / (winAscent + winDescent);
        font.ascent = static_cast<int32_t>(std::lround(winAscent * height / (winAscent + winDescent)));
        font.descent = static_cast<int32_t>(height) - font.ascent;
    } else {
        font.ppemY = static_cast<double>(-height);
        font.ascent = static_cast<int32_t>(std::lround(winAscent * font.ppemY / upem));
        font.descent = static_cast<int32_t>(std::lround(winDescent * font.ppemY / upem));
    }
    font.internalLeading = font.ascent + font.descent - static_cast<int32_t>(std::lround(font.ppemY));
    // The width asks for the average character width: 8 pixels with an average of 1000 units on a
    // 2048 em gives ppemX 16.4.
    font.ppemX = lf.lfWidth == 0 ? font.ppemY : std::abs(lf.lfWidth) * upem / avgUnits;
    // Below 1/64 the size would round to 0 in 26.6.
    if (font.ppemY < 1.0 / 64 || font.ppemX < 1.0 / 64) return false;
    // At 72 dpi the char size in points equals pixels.
    if (FT_Set_Char_Size(face, std::lround(font.ppemX * 64), std::lround(font.ppemY * 64), 72, 72) != 0)
        return false;

    // Synthetic bold grows outlines by ppemY / 24 pixels, in 26.6, with at least one pixel.
    font.boldStrength = font.synthBold ? std::max<FT_Pos>(64, std::lround(font.ppemY * 64 / 24)) : 0;
    font.aveCharWidth = static_cast<int32_t>(std::lround(avgUnits * font.ppemX / upem));
    font.maxCharWidth = static_cast<int32_t>(std::lround(face->max_advance_width * font.ppemX / upem));
    if (font.synthBold) {
        font.aveCharWidth += static_cast<int32_t>((font.boldStrength + 32) >> 6);
        font.maxCharWidth += static_cast<int32_t>((font.boldStrength + 32) >> 6);
    }
    const double toPixels = font.ppemY / upem;
    // FreeType's underline position is negative below the baseline, matching the sign the header
    // describes.
    font.underlinePos = face->underline_position * toPixels;
    font.underlineThickness = std::max(1.0, face->underline_thickness * toPixels);
    // strikePos is still 0 only when the OS/2 table gave no strike-out figures.
    if (font.strikePos == 0) {
        font.strikePos = winAscent * 0.3;  // no OS/2 figures: about the middle of lower-case letters
        font.strikeThickness = face->underline_thickness;
    }
    // Both paths leave the strike-out figures in font units up to here, and they are turned into
    // pixels together.
    font.strikePos *= toPixels;
    font.strikeThickness = std::max(1.0, font.strikeThickness * toPixels);
    return true;
}

}  // namespace detail

}  // namespace tq482::gdi

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// fontconfig 2.14 loses a few hundred bytes while it parses its configuration
// files: a leak inside the library, reported in every sanitizer run that
// draws text. Programs that link the text layer tell the leak checker.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif
#endif
