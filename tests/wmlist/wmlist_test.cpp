// The watermark list: the description format, loading a hand-written list
// file (skipping what is malformed, duplicate, over-long or missing), saving
// in one piece, and refusing entries the format cannot carry.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/devmode/u16.h"
#include "common/misc/misc.h"
#include "common/wmlist/wmlist.h"

namespace fs = std::filesystem;

namespace {

// Asks MISC_GetPathName for the shared watermark list path. A failed lookup is recorded as a test
// failure, but the path is still returned.
fs::path ListPath() {
    fs::path p;
    EXPECT_TRUE(MISC_GetPathName(&p, unsigned{kPathShared} | kPathFileWmList));
    return p;
}

// UTF-16LE with a byte-order mark, encoded here by hand (ASCII and BMP only).
void WriteUtf16File(const fs::path& file, std::u16string_view text) {
    // Writes the byte-order mark, then each code unit low byte first. For example, u'A' (0x41)
    // becomes the bytes 41 00.
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    // The temporary stream is flushed and closed at the end of this statement, before the caller
    // reads the file.
    std::ofstream(file, std::ios::binary) << bytes;
}

// The inverse of WriteUtf16File. It checks the mark, then pairs bytes low-first; the loop bound
// drops an odd trailing byte.
std::u16string ReadUtf16File(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    std::u16string text;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
        text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8);
    return text;
}

// Reads through bounded views, so a field that fills its array without a terminator stops at the
// array length.
std::u16string Name(const WM_ITEM& item) { return std::u16string(U16View(item.szName, WM_ITEM_NAME_LEN)); }
std::u16string Str(const WM_ITEM& item) { return std::u16string(U16View(item.szString, WM_ITEM_STRING_LEN)); }

// Each case parses into a fresh default text item. The field order is
// type|text|density|face|size|style|angle|placement.
TEST(WmDescription, ParseTable) {
    struct Case {
        const char* what;
        std::u16string text;
        int result;
        // The numeric fields default to zero, so the error cases need not list them.
        uint16_t density = 0, size = 0, style = 0, angle = 0, placement = 0;
    } cases[] = {
        {"default text item", u"|0|Draft|60|Arial|72|0|45|0", 0, 60, 72, 0, 45, 0},
        {"density 70 rounds down", u"|0|Draft|70|Arial|72|1|90|1", 0, 60, 72, 1, 90, 1},
        {"density 100 and limits", u"|0|Draft|100|Arial|288|3|360|1", 0, 100, 288, 3, 360, 1},
        {"placement missing", u"|0|Draft|40|Arial|12|2|0", 0, 40, 12, 2, 0, 0},
        {"text before the first bar ignored", u"xx|0|Draft|60|Arial|72|0|45|0", 0, 60, 72, 0, 45, 0},
        {"fields after the eighth ignored", u"|0|Draft|60|Arial|72|0|45|1|9|9", 0, 60, 72, 0, 45, 1},
        {"density 110", u"|0|Draft|110|Arial|72|0|45|0", WM_PARSE_ERROR},
        {"density 19", u"|0|Draft|19|Arial|72|0|45|0", WM_PARSE_ERROR},
        {"size 0", u"|0|Draft|60|Arial|0|0|45|0", WM_PARSE_ERROR},
        {"size 289", u"|0|Draft|60|Arial|289|0|45|0", WM_PARSE_ERROR},
        {"style 4", u"|0|Draft|60|Arial|72|4|45|0", WM_PARSE_ERROR},
        {"negative style", u"|0|Draft|60|Arial|72|-1|45|0", WM_PARSE_ERROR},
        {"angle 361", u"|0|Draft|60|Arial|72|0|361|0", WM_PARSE_ERROR},
        {"placement 2", u"|0|Draft|60|Arial|72|0|45|2", WM_PARSE_ERROR},
        {"type 1", u"|1|Draft|60|Arial|72|0|45|0", WM_PARSE_ERROR},
        {"too few fields", u"|0|Draft|60|Arial|72", WM_PARSE_ERROR},
        {"no bar", u"0 Draft 60", WM_PARSE_ERROR},
        {"text of 260 characters", u"|0|" + std::u16string(260, u't') + u"|60|Arial|72|0|45|0", WM_PARSE_ERROR},
        {"text of 259 characters", u"|0|" + std::u16string(259, u't') + u"|60|Arial|72|0|45|0", 0, 60, 72, 0, 45, 0},
        {"face of 32 characters", u"|0|Draft|60|" + std::u16string(32, u'f') + u"|72|0|45|0", WM_PARSE_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WM_ITEM item;
        WM_DefaultItem(WM_KIND_TEXT, &item);
        ASSERT_EQ(MISC_ParseTextWMStr(c.text, &item, 7), c.result);
        // For failing cases only the return value is checked, not what the item holds afterwards.
        if (c.result != 0) continue;
        EXPECT_EQ(item.wValid, 1);
        EXPECT_EQ(item.wDensity, c.density);
        EXPECT_EQ(item.wFontSize, c.size);
        EXPECT_EQ(item.wStyle, c.style);
        EXPECT_EQ(item.wAngleDegree, c.angle);
        EXPECT_EQ(item.wPlacement, c.placement);
    }
}

TEST(WmDescription, BuildWritesTheDefaultsInOrder) {
    WM_ITEM item;
    WM_DefaultItem(WM_KIND_TEXT, &item);
    ASSERT_TRUE(WM_SetItemString(WM_KIND_TEXT, &item, u"Confidential"));
    // The expected string shows the text defaults in field order: density 60, face Arial, size 72,
    // style 0, angle 45, placement 0.
    EXPECT_EQ(WM_BuildTextWMStr(item), u"|0|Confidential|60|Arial|72|0|45|0");
}

class WmListFile : public ::testing::Test {
protected:
    // Each test starts with no list file and a two-byte logo.bmp beside it, so image entries can
    // name a file that exists.
    void SetUp() override {
        fs::remove(ListPath());
        image_ = fs::path(ListPath()).parent_path() / "logo.bmp";
        std::ofstream(image_, std::ios::binary) << "BM";
    }
    fs::path image_;
};

// Item1 is kept, with density 70 read back as 60. Item2 has a bad density; Item3 matches Item1
// apart from letter case; Item4 has no name; Item5's 64-character name is too long. The missing
// Item7 and OverlayItem3, and the overlay whose file is absent, are skipped too.
TEST_F(WmListFile, LoadSkipsBadEntriesAndDuplicates) {
    const std::u16string img(image_.u16string());
    WriteUtf16File(ListPath(),
                   u"[Watermarks]\r\nNumberOfItems=7\r\n"
                   u"[Item1]\r\nName=Draft\r\nWatermark=|0|Draft copy|70|Arial|72|0|45|0\r\n"
                   u"[Item2]\r\nName=Broken\r\nWatermark=|0|x|110|Arial|72|0|45|0\r\n"
                   u"[Item3]\r\nName=DRAFT\r\nWatermark=|0|draft COPY|60|Arial|72|0|45|0\r\n"
                   u"[Item4]\r\nName=\r\nWatermark=|0|Nameless|60|Arial|72|0|45|0\r\n"
                   u"[Item5]\r\nName=" + std::u16string(64, u'n') + u"\r\nWatermark=|0|Long|60|Arial|72|0|45|0\r\n"
                   u"[Item6]\r\nName=Secret\r\nWatermark=|0|Top secret|40|Courier|36|1|0\r\n"
                   u"[OverlayFiles]\r\nNumberOfItems=3\r\n"
                   u"[OverlayItem1]\r\nName=Gone\r\nFullPathName=/nonexistent/old.bmp\r\n"
                   u"[OverlayItem2]\r\nName=Logo\r\nFullPathName=" + img + u"\r\n");

    WM_ITEM text[WM_TEXT_LIST_CAPACITY];
    // Slot 0 gets the "(none)" placeholder and the entries follow from slot 1. The return value is
    // the slot of the requested name and text pair, here 2.
    EXPECT_EQ(WM_ReadWM(u"Secret", u"Top secret", text, WM_KIND_TEXT, u"(none)"), 2);
    EXPECT_EQ(Name(text[0]), u"(none)");
    EXPECT_EQ(Name(text[1]), u"Draft");
    EXPECT_EQ(text[1].wDensity, 60);
    EXPECT_EQ(Name(text[2]), u"Secret");
    EXPECT_EQ(Str(text[2]), u"Top secret");
    EXPECT_EQ(std::u16string(text[2].szFaceName), u"Courier");
    // Item6 omits the placement field, which then reads as 0.
    EXPECT_EQ(text[2].wPlacement, 0);
    // The slot after the last entry is left invalid.
    EXPECT_EQ(text[3].wValid, 0);

    WM_ITEM images[WM_IMAGE_LIST_CAPACITY];
    EXPECT_EQ(WM_ReadWM(u"Logo", img.c_str(), images, WM_KIND_IMAGE, u"(none)"), 1);
    EXPECT_EQ(Name(images[1]), u"Logo");
    // The kept image entry carries density 2 and placement 100.
    EXPECT_EQ(images[1].wDensity, 2);
    EXPECT_EQ(images[1].wPlacement, 100);
    EXPECT_EQ(images[2].wValid, 0);

    // The render module's exact lookup.
    WM_ITEM found;
    EXPECT_TRUE(WM_ReadWMFromName(u"Draft", u"Draft copy", WM_KIND_TEXT, &found));
    EXPECT_EQ(found.wFontSize, 72);
    // The exact lookup is case-sensitive on the name, unlike the duplicate check on load.
    EXPECT_FALSE(WM_ReadWMFromName(u"draft", u"Draft copy", WM_KIND_TEXT, &found));
    EXPECT_FALSE(WM_ReadWMFromName(u"Removed", u"Old", WM_KIND_TEXT, &found));
    // A failed lookup leaves found cleared: the name is empty and wValid is 0.
    EXPECT_EQ(found.szName[0], u'\0');
    EXPECT_EQ(found.wValid, 0);
}

// On load, Item2 ("a") is dropped as a case-insensitive duplicate of "A", so B moves from Item3 up
// to Item2. The save writes every remaining slot, through [Item19], with an empty Name and
// Watermark, and records NumberOfItems=20.
TEST_F(WmListFile, SaveWritesEverySlotAndMovesEntriesUp) {
    WriteUtf16File(ListPath(),
                   u"[Item1]\r\nName=A\r\nWatermark=|0|a|60|Arial|72|0|45|0\r\n"
                   u"[Item2]\r\nName=a\r\nWatermark=|0|A|60|Arial|72|0|45|0\r\n"
                   u"[Item3]\r\nName=B\r\nWatermark=|0|b|80|Arial|20|2|30|1\r\n");
    WM_ITEM list[WM_TEXT_LIST_CAPACITY];
    // With no name and text to select, WM_ReadWM returns 0.
    ASSERT_EQ(WM_ReadWM(nullptr, nullptr, list, WM_KIND_TEXT, u"(none)"), 0);
    ASSERT_EQ(WM_SaveWM(WM_KIND_TEXT, list, WM_TEXT_LIST_CAPACITY), 0);

    const std::u16string saved = ReadUtf16File(ListPath());
    EXPECT_NE(saved.find(u"[Item1]\r\nName=A\r\nWatermark=|0|a|60|Arial|72|0|45|0\r\n"), std::u16string::npos);
    EXPECT_NE(saved.find(u"[Item2]\r\nName=B\r\nWatermark=|0|b|80|Arial|20|2|30|1\r\n"), std::u16string::npos);
    EXPECT_NE(saved.find(u"[Item3]\r\nName=\r\nWatermark=\r\n"), std::u16string::npos);
    EXPECT_NE(saved.find(u"[Item19]\r\nName=\r\nWatermark=\r\n"), std::u16string::npos);
    EXPECT_NE(saved.find(u"NumberOfItems=20"), std::u16string::npos);

    WM_ITEM again[WM_TEXT_LIST_CAPACITY];
    int count = 0;
    for (WM_ITEM& i : again) WM_DefaultItem(WM_KIND_TEXT, &i);
    EXPECT_EQ(WM_ReadWaterMark(WM_KIND_TEXT, again, WM_TEXT_LIST_CAPACITY, &count), 3);
}

TEST_F(WmListFile, EntriesTheFormatCannotCarryAreRefusedNotLost) {
    WM_ITEM list[WM_TEXT_LIST_CAPACITY];
    WM_ReadWM(nullptr, nullptr, list, WM_KIND_TEXT, u"(none)");
    WM_ITEM item;
    WM_DefaultItem(WM_KIND_TEXT, &item);
    ASSERT_TRUE(WM_SetItemName(&item, u"Keep"));
    ASSERT_TRUE(WM_SetItemString(WM_KIND_TEXT, &item, u"kept"));
    // WM_AddItem puts the item into the first free slot and returns its index, here 1 because slot
    // 0 holds the placeholder.
    ASSERT_EQ(WM_AddItem(WM_KIND_TEXT, list, WM_TEXT_LIST_CAPACITY, &item, u""), 1);
    ASSERT_EQ(WM_SaveWM(WM_KIND_TEXT, list, WM_TEXT_LIST_CAPACITY), 0);
    // A snapshot of the saved file, for checking that the refused save later leaves it unchanged.
    const std::u16string before = ReadUtf16File(ListPath());

    // The setters refuse what would not read back.
    struct Case {
        const char* what;
        bool name;
        std::u16string text;
    } refused[] = {
        {"bar in text", false, u"a|b"},
        {"line break in text", false, u"a\nb"},
        {"text of 260", false, std::u16string(260, u't')},
        {"name of 64", true, std::u16string(64, u'n')},
        {"name with a trailing blank", true, u"name "},
        {"line break in name", true, u"a\r\nb"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        // Each case works on a copy, so every refusal is checked against the unchanged name
        // "Keep".
        WM_ITEM copy = item;
        EXPECT_FALSE(c.name ? WM_SetItemName(&copy, c.text) : WM_SetItemString(WM_KIND_TEXT, &copy, c.text));
        EXPECT_EQ(Name(copy), u"Keep");
    }
    // An 63-unit name ending in the first half of a surrogate pair cannot be cut
    // into: it either fits whole or is refused.
    std::u16string pair = std::u16string(62, u'n') + u"\U0001F600";
    // 62 units plus a two-unit pair makes 64, which is over the limit the 64-'n' case shows.
    // Cutting at 63 would leave a lone high surrogate, so the whole name is refused.
    EXPECT_FALSE(WM_SetItemName(&item, pair));

    // A slot holding a bar written around the setters makes the save refuse
    // and leaves the file as it was.
    WM_ITEM bad = item;
    // U16Set writes the field directly and skips the setter's checks.
    U16Set(bad.szString, WM_ITEM_STRING_LEN, u"x|y");
    list[2] = bad;
    list[2].wValid = 1;
    // The save returns -2 for this slot and writes nothing, so the file still equals the snapshot.
    EXPECT_EQ(WM_SaveWM(WM_KIND_TEXT, list, WM_TEXT_LIST_CAPACITY), -2);
    EXPECT_EQ(ReadUtf16File(ListPath()), before);
    EXPECT_EQ(WM_AddItem(WM_KIND_TEXT, list, WM_TEXT_LIST_CAPACITY, &bad, u""), -1);
}

TEST_F(WmListFile, WhatASaveAcceptsReadsBackEqual) {
    // The list file trims space, tab, VT, FF and 0x1A around a value and
    // stores an unpaired surrogate as U+FFFD. Each entry is either refused
    // (by the setter and by the save, which then writes nothing) or read back
    // equal by the render module's exact lookup.
    const std::u16string lone = u"x" + std::u16string(1, char16_t(0xD83D)) + u"y";
    const std::u16string loneLow = std::u16string(1, char16_t(0xDE00)) + u"z";
    struct Case {
        const char* what;
        int kind;
        std::u16string name, text, face;
        // stored is true when the entry should save and read back equal, and false when both the
        // setters and the save must refuse it.
        bool stored;
    } cases[] = {
        {"plain", WM_KIND_TEXT, u"Draft", u"Draft copy", u"Arial", true},
        {"VT before the name", WM_KIND_TEXT, u"\vDraft", u"t", u"Arial", false},
        {"FF after the name", WM_KIND_TEXT, u"Draft\f", u"t", u"Arial", false},
        {"0x1A after the name", WM_KIND_TEXT, u"Draft\x1a", u"t", u"Arial", false},
        {"tab before the name", WM_KIND_TEXT, u"\tDraft", u"t", u"Arial", false},
        {"blanks inside the name", WM_KIND_TEXT, u"A\v\f\x1a B", u"t", u"Arial", true},
        {"blanks around the text", WM_KIND_TEXT, u"Spaced", u"\f \vtext\x1a\t", u"Arial", true},
        {"lone high surrogate in the name", WM_KIND_TEXT, lone, u"t", u"Arial", false},
        {"lone low surrogate in the text", WM_KIND_TEXT, u"Low", loneLow, u"Arial", false},
        {"lone surrogate in the face", WM_KIND_TEXT, u"Face", u"t", lone, false},
        {"surrogate pair", WM_KIND_TEXT, u"Smile \U0001F600", u"\U0001F600", u"Arial", true},
        {"image path ending in VT", WM_KIND_IMAGE, u"Logo", u"/tmp/logo.bmp\v", u"Arial", false},
        {"image name ending in 0x1A", WM_KIND_IMAGE, u"Logo\x1a", u"", u"Arial", false},
        {"image path with a lone surrogate", WM_KIND_IMAGE, u"Logo", u"/tmp/" + lone, u"Arial", false},
        {"image", WM_KIND_IMAGE, u"Logo \U0001F600", u"", u"Arial", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a list file that holds only the byte-order mark.
        WriteUtf16File(ListPath(), u"");
        const int capacity = WM_Capacity(c.kind);
        std::vector<WM_ITEM> list(capacity);
        WM_ReadWM(nullptr, nullptr, list.data(), c.kind, u"(none)");
        WM_ITEM item;
        WM_DefaultItem(c.kind, &item);
        // Image entries name a file that exists, so only the text decides.
        const std::u16string text = c.kind == WM_KIND_IMAGE && c.text.empty() ? image_.u16string() : c.text;
        const bool setters = WM_SetItemName(&item, c.name) && WM_SetItemString(c.kind, &item, text);
        // The setters agree with stored, except where only the face is bad; the setters never see
        // the face, so they succeed there.
        EXPECT_EQ(setters, c.stored || c.face != u"Arial");  // no setter takes the face
        // The same entry put into the slot directly, around the setters.
        U16Set(item.szName, WM_ITEM_NAME_LEN, c.name);
        U16Set(item.szString, WM_ITEM_STRING_LEN, text);
        if (c.kind == WM_KIND_TEXT) U16Set(item.szFaceName, WM_ITEM_FACE_LEN, c.face);
        item.wValid = 1;
        list[1] = item;
        const int saved = WM_SaveWM(c.kind, list.data(), capacity);
        if (!c.stored) {
            // A refused save returns -1 and leaves the file unchanged, still just the mark, which
            // reads back as empty text.
            EXPECT_EQ(saved, -1);
            EXPECT_EQ(ReadUtf16File(ListPath()), u"");
            continue;
        }
        ASSERT_EQ(saved, 0);
        WM_ITEM found;
        // An accepted entry must be found by its exact name and text, and its face must read back
        // unchanged as well.
        ASSERT_TRUE(WM_ReadWMFromName(item.szName, item.szString, c.kind, &found));
        EXPECT_EQ(std::u16string(U16View(found.szFaceName, WM_ITEM_FACE_LEN)),
                  std::u16string(U16View(item.szFaceName, WM_ITEM_FACE_LEN)));
    }
}

TEST_F(WmListFile, SlotOperations) {
    WM_ITEM list[WM_IMAGE_LIST_CAPACITY];
    WM_ReadWM(nullptr, nullptr, list, WM_KIND_IMAGE, u"(none)");
    // Slots 1 to capacity-1 fill in order, each add returning the slot it used; once they are
    // full, an add returns -1.
    for (int i = 1; i < WM_IMAGE_LIST_CAPACITY; ++i)
        ASSERT_EQ(WM_AddItem(WM_KIND_IMAGE, list, WM_IMAGE_LIST_CAPACITY, nullptr, u"New"), i);
    EXPECT_EQ(WM_AddItem(WM_KIND_IMAGE, list, WM_IMAGE_LIST_CAPACITY, nullptr, u"New"), -1);
    WM_FreeSlot(list, 4);
    // A freed slot is reused by the next add and gets fresh defaults: placement 100 and an empty
    // string.
    EXPECT_EQ(WM_AddItem(WM_KIND_IMAGE, list, WM_IMAGE_LIST_CAPACITY, nullptr, u"New"), 4);
    EXPECT_EQ(list[4].wPlacement, 100);
    EXPECT_EQ(Str(list[4]), u"");
}

}  // namespace
