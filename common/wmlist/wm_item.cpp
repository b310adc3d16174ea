// The watermark item: defaults, the text description format, and the checks
// that keep an item storable in the list file.
#include <algorithm>
#include <cstring>
#include <string>

#include "common/devmode/u16.h"
#include "common/trace/trace.h"
#include "common/wmlist/wmlist.h"
#include "platform/ini/profile.h"
#include "platform/text/utf.h"

namespace {

// At most eight fields after the first bar are read, and anything after the eighth field is
// ignored.
constexpr int kFieldCount = 8;  // type, text, density, face, size, style, angle, placement

// Decimal number as the profile functions read it: optional sign, leading
// digits, junk after them ignored; no digits -> 0. Saturates far outside
// every valid range.
long ParseNumber(std::u16string_view s) {
    // Leading spaces and tabs are skipped, so " 72pt" gives 72 and "x5" gives 0. The 1000000 cap
    // keeps v * 10 from overflowing.
    size_t i = 0;
    while (i < s.size() && (s[i] == u' ' || s[i] == u'\t')) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) negative = s[i++] == u'-';
    long v = 0;
    for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) v = std::min(v * 10 + (s[i] - u'0'), 1000000L);
    return negative ? -v : v;
}

bool HasLineBreak(std::u16string_view s) { return s.find_first_of(u"\r\n") != std::u16string_view::npos; }

// Text the list file gives back as written anywhere in a value: no line
// break or NUL, and no unpaired surrogate (stored as U+FFFD).
bool Representable(std::u16string_view s) {
    return !HasLineBreak(s) && s.find(u'\0') == std::u16string_view::npos &&
           tq482::platform::IsWellFormedUtf16(s);
}

// A whole value besides: the list file trims its blanks at either end.
bool StorableValue(std::u16string_view s) {
    using tq482::platform::IsProfileBlank;
    // An empty value passes here; WM_CheckItem reports emptiness separately as WM_ITEM_EMPTY.
    return Representable(s) && (s.empty() || (!IsProfileBlank(s.front()) && !IsProfileBlank(s.back())));
}

// A text or face name inside the description.
bool StorableField(std::u16string_view s) { return Representable(s) && s.find(u'|') == std::u16string_view::npos; }

// Fits a field of cap units with its terminator.
bool Fits(std::u16string_view s, size_t cap) { return s.size() < cap; }

// Adds 32 to ASCII capitals, to Latin-1 capitals U+00C0..U+00DE except U+00D7, and to Cyrillic
// U+0410..U+042F. Other letters, such as Greek or U+0401, are compared by case as they stand.
char16_t FoldCase(char16_t c) {
    if (c >= u'A' && c <= u'Z') return c + 32;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;  // Latin-1 capitals
    if (c >= 0x410 && c <= 0x42F) return c + 32;             // Cyrillic capitals
    return c;
}

// Views of different lengths are never equal, since folding never changes length.
bool EqualIgnoringCase(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) { return FoldCase(x) == FoldCase(y); });
}

// std::to_string gives ASCII digits, which are widened one by one, so 60 becomes u"60".
std::u16string Decimal(unsigned v) {
    std::u16string s;
    for (char c : std::to_string(v)) s += static_cast<char16_t>(c);
    return s;
}

}  // namespace

void WM_DefaultItem(int kind, WM_ITEM* item) {
    // Zeroing clears every member, wValid, xPlacement and yPlacement included, before the kind's
    // defaults are set. An image item keeps font size 0.
    std::memset(item, 0, sizeof *item);
    U16Set(item->szFaceName, WM_ITEM_FACE_LEN, u"Arial");
    if (WM_IsTextKind(kind)) {
        item->wDensity = 60;
        item->wFontSize = 72;
        item->wAngleDegree = 45;
        item->wPlacement = 0;
    } else {
        item->wDensity = 2;
        item->wPlacement = 100;
    }
}

// Text before the first bar is ignored. Each numeric field passes through ParseNumber, so "60abc"
// is read as 60. On WM_PARSE_ERROR, members already parsed remain written into item, but wValid is
// not set.
int MISC_ParseTextWMStr(std::u16string_view s, WM_ITEM* item, int minFields) {
    DBG_SCOPE(1, "MISC_ParseTextWMStr");
    const size_t bar = s.find(u'|');
    if (bar == std::u16string_view::npos) {
        Dbg_Msg(4, "read wm ini error!");
        return WM_PARSE_ERROR;
    }
    std::u16string_view rest = s.substr(bar + 1);
    int fields = 0;
    for (; fields < kFieldCount; ++fields) {
        const size_t end = rest.find(u'|');
        const std::u16string_view field = rest.substr(0, end);
        // The number is computed for every field but is unused for the text and face fields.
        const long n = ParseNumber(field);
        switch (fields) {
            case 0:
                if (n != 0) return WM_PARSE_ERROR;
                item->wType = 0;
                break;
            case 1:
                if (!Fits(field, WM_ITEM_STRING_LEN)) return WM_PARSE_ERROR;
                U16Set(item->szString, WM_ITEM_STRING_LEN, field);
                break;
            case 2:
                // The raw value must lie in 20..100; it is kept in steps of 20.
                if (n < 20 || n > 100) return WM_PARSE_ERROR;
                // For example, 75 is stored as 60 and 100 stays 100.
                item->wDensity = static_cast<uint16_t>(n / 20 * 20);
                break;
            case 3:
                if (!Fits(field, WM_ITEM_FACE_LEN)) return WM_PARSE_ERROR;
                U16Set(item->szFaceName, WM_ITEM_FACE_LEN, field);
                break;
            case 4:
                if (n < 1 || n > 288) return WM_PARSE_ERROR;
                item->wFontSize = static_cast<uint16_t>(n);
                break;
            case 5:
                if (n < 0 || n > 3) return WM_PARSE_ERROR;
                item->wStyle = static_cast<uint16_t>(n);
                break;
            case 6:
                if (n < 0 || n > 360) return WM_PARSE_ERROR;
                item->wAngleDegree = static_cast<uint16_t>(n);
                break;
            case 7:
                if (n < 0 || n > 1) return WM_PARSE_ERROR;
                item->wPlacement = static_cast<uint16_t>(n);
                break;
        }
        // The last field is counted before leaving the loop. A trailing bar still yields one more
        // empty field: "|0|" reads an empty text as field 1.
        if (end == std::u16string_view::npos) {
            ++fields;
            break;
        }
        rest.remove_prefix(end + 1);
    }
    // For example, six fields read with minFields 7 give 6 + 1 = 7, which is accepted.
    if (fields + 1 < minFields) return WM_PARSE_ERROR;
    item->wValid = 1;
    return 0;
}

// Writes all eight fields after a leading bar. A default item with text "Draft" gives
// "|0|Draft|60|Arial|72|0|45|0".
std::u16string WM_BuildTextWMStr(const WM_ITEM& item) {
    std::u16string s = u"|" + Decimal(item.wType) + u"|";
    s += U16View(item.szString, WM_ITEM_STRING_LEN);
    s += u"|" + Decimal(item.wDensity) + u"|";
    s += U16View(item.szFaceName, WM_ITEM_FACE_LEN);
    for (unsigned v : {item.wFontSize, item.wStyle, item.wAngleDegree, item.wPlacement}) s += u"|" + Decimal(v);
    return s;
}

WmItemCheck WM_CheckItem(int kind, const WM_ITEM& item) {
    const size_t nameLen = U16Len(item.szName, WM_ITEM_NAME_LEN);
    const size_t stringLen = U16Len(item.szString, WM_ITEM_STRING_LEN);
    const size_t faceLen = U16Len(item.szFaceName, WM_ITEM_FACE_LEN);
    // A length equal to the field's capacity means no terminator was found within it.
    if (nameLen == WM_ITEM_NAME_LEN || stringLen == WM_ITEM_STRING_LEN || faceLen == WM_ITEM_FACE_LEN)
        return WM_ITEM_TOO_LONG;
    const std::u16string_view name(item.szName, nameLen), text(item.szString, stringLen),
        face(item.szFaceName, faceLen);
    // The checks run in a fixed order: length, name, fields, values, then emptiness. So an item
    // with an empty name but a bad value reports WM_ITEM_BAD_VALUE, not WM_ITEM_EMPTY.
    if (!StorableValue(name)) return WM_ITEM_BAD_CHAR;
    if (WM_IsTextKind(kind)) {
        // The description ends with numbers, so the text itself may carry blanks.
        if (!StorableField(text) || !StorableField(face)) return WM_ITEM_BAD_CHAR;
        // These are the ranges the parser accepts, so a saved description is not refused when it
        // is read back. Density is not required to be a multiple of 20 here.
        if (item.wType != 0 || item.wDensity < 20 || item.wDensity > 100 || item.wFontSize < 1 ||
            item.wFontSize > 288 || item.wStyle > 3 || item.wAngleDegree > 360 || item.wPlacement > 1)
            return WM_ITEM_BAD_VALUE;
    } else if (!StorableValue(text)) {
        return WM_ITEM_BAD_CHAR;
    }
    // WM_ITEM_EMPTY is positive, so callers that test < 0 accept it.
    return nameLen == 0 || stringLen == 0 ? WM_ITEM_EMPTY : WM_ITEM_OK;
}

bool WM_SetItemName(WM_ITEM* item, std::u16string_view name) {
    // A refused name leaves item unchanged, and at most 63 units fit.
    if (!Fits(name, WM_ITEM_NAME_LEN) || !StorableValue(name)) return false;
    U16Set(item->szName, WM_ITEM_NAME_LEN, name);
    return true;
}

bool WM_SetItemString(int kind, WM_ITEM* item, std::u16string_view text) {
    const bool storable = WM_IsTextKind(kind) ? StorableField(text) : StorableValue(text);
    if (!Fits(text, WM_ITEM_STRING_LEN) || !storable) return false;
    U16Set(item->szString, WM_ITEM_STRING_LEN, text);
    return true;
}

int WM_IsTheSameTextWM(const WM_ITEM& a, const WM_ITEM& b) {
    const bool same = EqualIgnoringCase(U16View(a.szName, WM_ITEM_NAME_LEN), U16View(b.szName, WM_ITEM_NAME_LEN)) &&
                      EqualIgnoringCase(U16View(a.szString, WM_ITEM_STRING_LEN),
                                        U16View(b.szString, WM_ITEM_STRING_LEN));
    // Only a mismatch is logged.
    if (!same) {
        using tq482::platform::Utf16ToUtf8;
        Dbg_Msg(1, "diff %s, %s", Utf16ToUtf8(U16View(a.szName, WM_ITEM_NAME_LEN)).c_str(),
                Utf16ToUtf8(U16View(b.szName, WM_ITEM_NAME_LEN)).c_str());
    }
    return same ? 1 : 0;
}

// A given item is checked as it is and then marked valid whatever its wValid was. A new default
// item has an empty string, so the check gives WM_ITEM_EMPTY, which is accepted. Slot 0 is never
// filled.
int WM_AddItem(int kind, WM_ITEM* list, int capacity, const WM_ITEM* item, std::u16string_view newName) {
    WM_ITEM entry;
    if (item) {
        entry = *item;
    } else {
        WM_DefaultItem(kind, &entry);
        if (!WM_SetItemName(&entry, newName)) return -1;
    }
    if (WM_CheckItem(kind, entry) < 0) return -1;
    for (int i = 1; i < capacity; ++i) {
        if (list[i].wValid) continue;
        list[i] = entry;
        list[i].wValid = 1;
        return i;
    }
    return -1;
}

// Only wValid is cleared. The other members stay until WM_AddItem overwrites the slot, and
// WM_SaveWM writes the slot as cleared.
void WM_FreeSlot(WM_ITEM* list, int index) { list[index].wValid = 0; }
