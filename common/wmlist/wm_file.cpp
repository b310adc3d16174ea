// Reading and writing the watermark list file.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/devmode/u16.h"
#include "common/misc/misc.h"
#include "common/trace/trace.h"
#include "common/wmlist/wmlist.h"
#include "platform/ini/profile.h"
#include "platform/text/utf.h"

using tq482::platform::IniEditor;
using tq482::platform::Utf16ToUtf8;
using tq482::platform::Utf8ToUtf16;

namespace {

// A text description longer than this many UTF-16 units is skipped before it is parsed.
constexpr size_t kMaxDescriptionUnits = 519;
// How many times WM_SaveWM runs the profile edit before it gives up with -1000.
constexpr int kWriteAttempts = 3;

// The key names that differ between the two lists. Entry n lives in section itemPrefix + n, for
// example "Item3" or "OverlayItem3".
struct ListNames {
    const char* section;  // "Watermarks" / "OverlayFiles"
    const char* itemPrefix;
    const char* valueKey;  // "Watermark" / "FullPathName"
};

// Any kind with bit 0 set gets the text names. Every other kind, 0 included, gets the overlay
// names.
ListNames NamesOf(int kind) {
    return WM_IsTextKind(kind) ? ListNames{"Watermarks", "Item", "Watermark"}
                               : ListNames{"OverlayFiles", "OverlayItem", "FullPathName"};
}

// Asks MISC_GetPathName for the list file in the shared folder. On false, readers fall back to an
// empty list and WM_SaveWM returns -1000.
bool ListFile(std::filesystem::path* file) {
    if (!MISC_GetPathName(file, unsigned{kPathShared} | kPathFileWmList)) return false;
    Dbg_Msg(1, "read from file %s", file->c_str());
    return true;
}

std::string Utf8(std::u16string_view s) { return Utf16ToUtf8(s); }

// A missing key and an empty value both give an empty string, so callers treat them alike.
std::u16string Value(const IniEditor& ini, const std::string& section, const char* key) {
    const std::string* v = ini.Find(section, key);
    return v ? Utf8ToUtf16(*v) : std::u16string();
}

// Only a regular file counts: opening a device or a pipe named in the list
// could block or have effects.
bool Readable(std::u16string_view path) {
    const std::filesystem::path p(Utf8(path));
    std::error_code ec;
    // With an error_code this never throws, and any error counts as not readable. is_regular_file
    // follows a symbolic link, so a link to a regular file passes.
    if (!std::filesystem::is_regular_file(p, ec)) return false;
    std::ifstream f(p, std::ios::binary);
    return f.good();
}

// Reads entry n of the list into *slot; false when the entry is missing,
// over-long, malformed or (image) its file cannot be read.
bool ReadEntry(const IniEditor& ini, int kind, int n, WM_ITEM* slot) {
    const ListNames names = NamesOf(kind);
    const std::string section = names.itemPrefix + std::to_string(n);
    // The slot is reset first because a rejected entry stays in the slot and the next entry is
    // read into the same slot.
    WM_DefaultItem(kind, slot);
    const std::u16string name = Value(ini, section, "Name");
    if (name.empty() || !WM_SetItemName(slot, name)) return false;
    std::u16string value = Value(ini, section, names.valueKey);
    if (WM_IsTextKind(kind)) {
        if (value.size() > kMaxDescriptionUnits) return false;
        Dbg_Msg(1, "check item %s data", Utf8(value).c_str());
        // With minFields 7, at least six fields after the first bar must be present. For example,
        // "|0|Hi|60|Arial|72|0" is accepted, and angle and placement keep their defaults 45 and 0.
        if (MISC_ParseTextWMStr(value, slot, 7) != 0) return false;
        Dbg_Msg(1, "got item string %s", Utf8(U16View(slot->szString, WM_ITEM_STRING_LEN)).c_str());
        return true;
    }
    // The checks short-circuit, so the path is only touched on disk once it is non-empty, fits
    // szString and is storable.
    return !value.empty() && WM_SetItemString(kind, slot, value) && Readable(value);
}

}  // namespace

// Entry n is read into list[next], and next only advances when the entry is accepted. Accepted
// entries are therefore packed from slot 1 in file order. For example, with Item1 good, Item2
// malformed and Item3 good, slots 1 and 2 hold Item1 and Item3 and the count is 3. NumberOfItems
// is only logged, never used as the bound.
int WM_ReadWaterMarkFrom(const IniEditor& ini, int kind, WM_ITEM* list, int capacity, int* count) {
    const std::string* number = ini.Find(NamesOf(kind).section, "NumberOfItems");
    Dbg_Msg(1, "NumberOfItems = %s", number ? number->c_str() : "0");
    int next = 1;
    // Entry numbers stop at capacity - 1, so a higher-numbered entry is never read.
    for (int n = 1; n < capacity; ++n) {
        WM_ITEM* slot = &list[next];
        if (!ReadEntry(ini, kind, n, slot)) continue;
        bool duplicate = false;
        // Each entry is compared with every entry accepted so far, ignoring case, so the first
        // occurrence in the file wins.
        for (int j = 1; j < next && !duplicate; ++j) {
            Dbg_Msg(1, "i = %d, j = %d", next, j);
            duplicate = WM_IsTheSameTextWM(list[j], *slot) == 1;
        }
        if (duplicate) {
            Dbg_Msg(1, "ERROR found same WM item!");
            continue;
        }
        slot->wValid = 1;
        ++next;
    }
    // Slots past the entries read (one may hold a skipped entry) are free.
    for (int i = next; i < capacity; ++i) WM_DefaultItem(kind, &list[i]);
    *count = std::min(next, capacity);
    Dbg_Msg(1, "nItemCount = %d", *count);
    return *count;
}

int WM_ReadWaterMark(int kind, WM_ITEM* list, int capacity, int* count) {
    DBG_SCOPE(1, "WM_ReadWaterMark");
    std::filesystem::path file;
    // A capacity below 1 returns 0 without touching the list.
    if (capacity < 1) return *count = 0;
    // When no path can be built, an empty profile is read instead. That clears slots 1.. and gives
    // a count of 1.
    if (!ListFile(&file)) return WM_ReadWaterMarkFrom(IniEditor(tq482::platform::IniEncoding::Utf16Le), kind, list, capacity, count);
    return WM_ReadWaterMarkFrom(tq482::platform::ReadProfile(file), kind, list, capacity, count);
}

int WM_ReadWM(const char16_t* wmName, const char16_t* wmString, WM_ITEM* list, int kind,
              std::u16string_view noneName) {
    DBG_SCOPE(1, "WM_ReadWM");
    const int capacity = WM_Capacity(kind);
    Dbg_Msg(1, "%s", WM_IsTextKind(kind) ? "text item" : "image item");
    for (int i = 0; i < capacity; ++i) WM_DefaultItem(kind, &list[i]);
    // The name is cut to 63 units so that it fits with its terminator. If WM_SetItemName still
    // refuses it (a line break or blanks at an end), slot 0 stays valid but unnamed.
    WM_SetItemName(&list[0], noneName.substr(0, WM_ITEM_NAME_LEN - 1));
    list[0].wValid = 1;
    Dbg_Msg(1, "wmList[0].szName = %s", Utf8(U16View(list[0].szName, WM_ITEM_NAME_LEN)).c_str());
    int count = 0;
    WM_ReadWaterMark(kind, list, capacity, &count);
    int selected = 0;
    // A null pointer gives an empty view, which disables the search and leaves slot 0 selected.
    const std::u16string_view name = wmName ? U16View(wmName, WM_ITEM_NAME_LEN) : std::u16string_view();
    const std::u16string_view text = wmString ? U16View(wmString, WM_ITEM_STRING_LEN) : std::u16string_view();
    if (!name.empty() && !text.empty()) {
        for (int i = 1; i < capacity && selected == 0; ++i) {
            // This match is exact and case-sensitive, unlike the duplicate check while reading,
            // and the first matching slot wins.
            if (list[i].wValid && U16View(list[i].szName, WM_ITEM_NAME_LEN) == name &&
                U16View(list[i].szString, WM_ITEM_STRING_LEN) == text) {
                Dbg_Msg(1, "same with DEVMODE, exit loop");
                selected = i;
            }
        }
    }
    Dbg_Msg(1, "Set default select to item %d", selected);
    return selected;
}

// Every valid slot is checked before anything is written. For example, a valid slot 4 whose name
// holds a line break makes the function return -4 with the file untouched.
int WM_SaveWM(int kind, const WM_ITEM* list, int capacity) {
    DBG_SCOPE(1, "WM_SaveWM");
    const ListNames names = NamesOf(kind);
    const int slots = WM_Capacity(kind);
    for (int n = 1; n < slots && n < capacity; ++n) {
        if (list[n].wValid && WM_CheckItem(kind, list[n]) < 0) {
            Dbg_Msg(4, "item %d cannot be stored", n);
            return -n;
        }
    }
    std::filesystem::path file;
    if (!ListFile(&file)) return -1000;
    auto edit = [&](IniEditor& ini) {
        // Every slot of the kind is written, up to WM_Capacity(kind), even when the caller's
        // capacity is smaller. Slots from capacity on are written as cleared.
        for (int n = 1; n < slots; ++n) {
            // Only WM_ITEM_OK items keep their content. WM_ITEM_EMPTY items and slots that are not
            // valid get an empty Name and value.
            const bool keep = n < capacity && list[n].wValid && WM_CheckItem(kind, list[n]) == WM_ITEM_OK;
            const std::string section = names.itemPrefix + std::to_string(n);
            std::string name, value;
            if (keep) {
                name = Utf8(U16View(list[n].szName, WM_ITEM_NAME_LEN));
                value = WM_IsTextKind(kind) ? Utf8(WM_BuildTextWMStr(list[n]))
                                            : Utf8(U16View(list[n].szString, WM_ITEM_STRING_LEN));
                Dbg_Msg(1, "save item name %s", name.c_str());
            }
            if (!ini.Set(section, "Name", name) || !ini.Set(section, names.valueKey, value) ||
                !ini.Set(names.section, "NumberOfItems", std::to_string(n + 1)))
                return false;
        }
        return true;
    };
    for (int attempt = 0; attempt < kWriteAttempts; ++attempt)
        if (tq482::platform::EditProfile(file, edit)) return 0;
    Dbg_Msg(4, "save watermark list fail");
    return -1000;
}

bool WM_ReadWMFromName(const char16_t* wmName, const char16_t* wmString, int kind, WM_ITEM* out) {
    DBG_SCOPE(1, "WM_ReadWMFromName");
    const std::u16string_view name = wmName ? U16View(wmName, WM_ITEM_NAME_LEN) : std::u16string_view();
    const std::u16string_view text = wmString ? U16View(wmString, WM_ITEM_STRING_LEN) : std::u16string_view();
    Dbg_Msg(1, "Name = %s", Utf8(name).c_str());
    Dbg_Msg(1, "Str = %s", Utf8(text).c_str());
    // *out is reset first so that a miss leaves the kind's default item.
    WM_DefaultItem(kind, out);
    std::vector<WM_ITEM> list(WM_Capacity(kind));
    for (WM_ITEM& item : list) WM_DefaultItem(kind, &item);
    int count = 0;
    WM_ReadWaterMark(kind, list.data(), static_cast<int>(list.size()), &count);
    bool found = false;
    // Only the packed entries below count are searched. An empty name never matches, because every
    // accepted entry has a non-empty name.
    for (int i = 1; i < count && !found; ++i) {
        Dbg_Msg(1, "wm[%d].szName = %s", i, Utf8(U16View(list[i].szName, WM_ITEM_NAME_LEN)).c_str());
        Dbg_Msg(1, "wm[%d].szString = %s", i, Utf8(U16View(list[i].szString, WM_ITEM_STRING_LEN)).c_str());
        if (U16View(list[i].szName, WM_ITEM_NAME_LEN) == name && U16View(list[i].szString, WM_ITEM_STRING_LEN) == text) {
            *out = list[i];
            found = true;
        }
    }
    Dbg_Msg(1, "ret = %d", found ? 1 : 0);
    return found;
}
