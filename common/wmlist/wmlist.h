// The watermark list file "wm_ml.ini" in the all-users documents folder: text
// watermarks ("Watermarks", Item1..Item19) and image watermarks
// ("OverlayFiles", OverlayItem1..OverlayItem9). The UI module edits the lists
// in memory and saves them; the render module looks the job's watermark up
// by name and content when a job starts.
//
// Text watermark description: "|type|text|density|face|size|style|angle|placement".
#pragma once
#include <cstdint>
#include <string_view>

inline constexpr size_t WM_ITEM_NAME_LEN = 64;    // szName, UTF-16 units
inline constexpr size_t WM_ITEM_STRING_LEN = 260; // szString
inline constexpr size_t WM_ITEM_FACE_LEN = 32;    // szFaceName

// One list entry in memory (also the render module's record of the job's
// watermark).
struct WM_ITEM {
    uint16_t wValid;                        // 1 when the slot holds an entry
    char16_t szName[WM_ITEM_NAME_LEN];      // display name
    char16_t szString[WM_ITEM_STRING_LEN];  // text, or the bitmap path of an image watermark
    uint16_t wType;                         // 0
    uint16_t wDensity;                      // text: 20..100 in steps of 20; image: 2
    char16_t szFaceName[WM_ITEM_FACE_LEN];
    uint16_t wFontSize;                     // points, 1..288 (image: 0)
    uint16_t wStyle;                        // 0 normal, 1 bold, 2 italic, 3 bold italic
    uint16_t wAngleDegree;                  // 0..360
    uint16_t wPlacement;                    // text: 0 centred, 1 tiled; image: 100
    int16_t xPlacement;                     // in memory only, -50..50
    int16_t yPlacement;
};

// List kinds: bit 0 set = text list.
enum : int { WM_KIND_TEXT = 1, WM_KIND_IMAGE = 2 };
inline bool WM_IsTextKind(int kind) { return (kind & 1) != 0; }

inline constexpr int WM_TEXT_LIST_CAPACITY = 20;   // slot 0 + 19 entries
inline constexpr int WM_IMAGE_LIST_CAPACITY = 10;  // slot 0 + 9 entries
inline int WM_Capacity(int kind) { return WM_IsTextKind(kind) ? WM_TEXT_LIST_CAPACITY : WM_IMAGE_LIST_CAPACITY; }

// String resources of the UI module used for slot names.
inline constexpr uint32_t IDS_WM_NONE = 2500;  // the no-watermark entry
inline constexpr uint32_t IDS_WM_NEW = 2501;   // a newly added entry

inline constexpr int WM_PARSE_ERROR = -11;

// An empty item of the kind with its default members (not valid).
void WM_DefaultItem(int kind, WM_ITEM* item);

// Parses a text watermark description into item. Returns 0 (item filled and
// marked valid) when at least minFields - 1 fields were read and every field
// read is valid; else WM_PARSE_ERROR. A text longer than 259 or a face name
// longer than 31 characters is refused, not cut.
int MISC_ParseTextWMStr(std::u16string_view description, WM_ITEM* item, int minFields);

// The description written to the file for a text item.
std::u16string WM_BuildTextWMStr(const WM_ITEM& item);

// Why an item cannot be stored in the list file.
enum WmItemCheck : int {
    WM_ITEM_OK = 0,
    WM_ITEM_EMPTY = 1,      // no name or no string: stored as a cleared slot
    WM_ITEM_BAD_CHAR = -1,  // a line break, NUL or unpaired surrogate anywhere, a blank
                            // around a name or path, or "|" in a text or face name
    WM_ITEM_TOO_LONG = -2,  // a field without its terminator
    WM_ITEM_BAD_VALUE = -3, // a text member outside its valid values
};
WmItemCheck WM_CheckItem(int kind, const WM_ITEM& item);

// Sets the name / string of an item; false (item unchanged) when the text
// does not fit its field with the terminator or would break the file format.
bool WM_SetItemName(WM_ITEM* item, std::u16string_view name);
bool WM_SetItemString(int kind, WM_ITEM* item, std::u16string_view text);

// Reads one list from the file into slots 1.. of list (capacity slots);
// *count = entries read + 1, at most capacity. Malformed, over-long,
// duplicate and (image) unreadable entries are skipped. Returns *count.
int WM_ReadWaterMark(int kind, WM_ITEM* list, int capacity, int* count);

namespace tq482::platform {
class IniEditor;
}
// The same, from list file text already read.
int WM_ReadWaterMarkFrom(const tq482::platform::IniEditor& ini, int kind, WM_ITEM* list, int capacity,
                         int* count);

// UI: fills slot 0 as the no-watermark entry named noneName, reads the list
// (capacity WM_Capacity(kind)), and returns the slot whose name and string
// equal wmName and wmString exactly, 0 when none does.
int WM_ReadWM(const char16_t* wmName, const char16_t* wmString, WM_ITEM* list, int kind,
              std::u16string_view noneName);

// Writes slots 1..capacity-1 of the list to the file in one atomic, locked
// update. Slots that are not valid or lack a name or string are written as
// cleared slots. Returns 0 on success; when a valid slot cannot be stored
// (WM_CheckItem < 0) nothing is written and the slot's index is returned
// negated; -1000 when the file cannot be written after three attempts.
int WM_SaveWM(int kind, const WM_ITEM* list, int capacity);

// Render module: looks up the job's watermark (kind WM_KIND_IMAGE when
// WMBGEnable is set, else WM_KIND_TEXT). *out is the kind's default item when
// nothing matches.
bool WM_ReadWMFromName(const char16_t* wmName, const char16_t* wmString, int kind, WM_ITEM* out);

// 1 when names and strings are equal ignoring case, else 0.
int WM_IsTheSameTextWM(const WM_ITEM& a, const WM_ITEM& b);

// Slot operations of the watermark page. WM_AddItem copies item (or, when
// null, a default item named newName) into the first free slot 1..capacity-1
// and returns its index, -1 when the list is full or the item cannot be
// stored. WM_FreeSlot marks a slot free.
int WM_AddItem(int kind, WM_ITEM* list, int capacity, const WM_ITEM* item, std::u16string_view newName);
void WM_FreeSlot(WM_ITEM* list, int index);
