// tq482-watermarks: lists and edits the watermark list the printer driver
// offers ("wm_ml.ini" in the shared documents folder) through the list store,
// with its rules and refusals.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/bitmap/bmp_file.h"
#include "common/devmode/u16.h"
#include "common/wmlist/wmlist.h"
#include "platform/gdi/dc.h"
#include "platform/text/utf.h"

namespace fs = std::filesystem;
using tq482::platform::Utf16ToUtf8;
using tq482::platform::Utf8ToUtf16;

namespace {

// Printed on stdout for -h and --help, and added to the stderr error when no command is given.
constexpr const char* kUsage =
    "Usage: tq482-watermarks COMMAND [ARGS]\n"
    "Lists and edits the watermarks the printer driver offers.\n"
    "\n"
    "Commands:\n"
    "  list                          every text and image watermark\n"
    "  add-text NAME TEXT [options]  a text watermark\n"
    "      --font FACE      font face (default DejaVu Sans; must be installed)\n"
    "      --size PT        size in points, 1..288 (default 72)\n"
    "      --angle DEG      angle counter-clockwise, 0..360 (default 45)\n"
    "      --density N      darkness 20, 40, 60, 80 or 100 (default 60)\n"
    "      --bold, --italic style\n"
    "      --tiled          repeat the text over the page (default: once, centred)\n"
    "  add-image NAME FILE.bmp       an image watermark (the BMP stays where it is)\n"
    "  remove NAME                   removes the watermark of that name\n"
    "\n"
    "At most 19 text and 9 image watermarks; names are unique. Print with\n"
    "tq482-print --watermark NAME. Exit 0 done, 1 refused or failed, 2 bad command line.\n";

// Writes the message after the tool name on stderr and returns code, so callers can write return
// Fail(...); 1 means refused or failed, 2 a bad command line.
int Fail(const std::string& message, int code = 1) {
    std::fprintf(stderr, "tq482-watermarks: %s\n", message.c_str());
    return code;
}

// One kind's list as read from the store: items gets WM_Capacity(kind) slots and WM_ReadWaterMark
// fills them, and the count it reports is dropped. Find and ListAll start at slot 1, so entries
// are looked for only from there.
struct List {
    int kind;
    std::vector<WM_ITEM> items;
    explicit List(int k) : kind(k), items(WM_Capacity(k)) {
        int count = 0;
        WM_ReadWaterMark(kind, items.data(), static_cast<int>(items.size()), &count);
    }
    // Returns the slot of the valid item whose fixed-length UTF-16 name equals name, else -1.
    int Find(std::u16string_view name) const {
        for (size_t i = 1; i < items.size(); ++i)
            if (items[i].wValid && U16View(items[i].szName, WM_ITEM_NAME_LEN) == name) return static_cast<int>(i);
        return -1;
    }
    // Writes the whole slot array back; a return of 0 from WM_SaveWM counts as success.
    bool Save() { return WM_SaveWM(kind, items.data(), static_cast<int>(items.size())) == 0; }
};

// Only digits, at most six, so stoi cannot overflow or throw and signs or spaces are refused
// before the range check. "007" passes as 7, while "-5" fails.
bool Number(const std::string& text, int low, int high, int* out) {
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    *out = std::stoi(text);
    return *out >= low && *out <= high;
}

int ListAll() {
    // Indexed by wStyle & 3, where AddText sets bit value 1 for bold and 2 for italic, so 3 prints
    // "bold italic".
    static const char* kStyles[] = {"regular", "bold", "italic", "bold italic"};
    for (int kind : {WM_KIND_TEXT, WM_KIND_IMAGE}) {
        // Each kind is read fresh from the store. Each valid item prints one tab-separated line:
        // text items give the name, the text and font details, and image items give the name and
        // the stored BMP path.
        const List list(kind);
        for (size_t i = 1; i < list.items.size(); ++i) {
            const WM_ITEM& w = list.items[i];
            if (!w.wValid) continue;
            const std::string name = Utf16ToUtf8(U16View(w.szName, WM_ITEM_NAME_LEN));
            const std::string text = Utf16ToUtf8(U16View(w.szString, WM_ITEM_STRING_LEN));
            if (kind == WM_KIND_TEXT)
                std::printf("text\t%s\t%s\t%s %u pt %s, %u deg, density %u, %s\n", name.c_str(), text.c_str(),
                            Utf16ToUtf8(U16View(w.szFaceName, WM_ITEM_FACE_LEN)).c_str(), w.wFontSize,
                            kStyles[w.wStyle & 3], w.wAngleDegree, w.wDensity, w.wPlacement ? "tiled" : "centred");
            else
                std::printf("image\t%s\t%s\n", name.c_str(), text.c_str());
        }
    }
    return 0;
}

// Both kinds are searched because a name may not repeat across the text and image lists; each List
// here reads the store again.
bool NameTaken(std::u16string_view name) {
    return List(WM_KIND_TEXT).Find(name) >= 0 || List(WM_KIND_IMAGE).Find(name) >= 0;
}

// The shared end of add-text and add-image: the name is checked for duplicates and set, the list
// is read, and the item is checked and put in a free slot. The list is read only after the name
// checks and saved only after WM_AddItem found a slot, so each refusal here returns before
// anything is written.
int Add(int kind, WM_ITEM item, const std::string& name) {
    const std::u16string wide = Utf8ToUtf16(name);
    if (NameTaken(wide)) return Fail("a watermark named '" + name + "' exists already");
    if (!WM_SetItemName(&item, wide)) return Fail("the name '" + name + "' is empty, too long or holds a line break");
    List list(kind);
    if (WM_CheckItem(kind, item) != WM_ITEM_OK) return Fail("the watermark cannot be stored (text with '|' or a line break?)");
    // A negative result means this kind has no free slot.
    if (WM_AddItem(kind, list.items.data(), static_cast<int>(list.items.size()), &item, u"") < 0)
        return Fail(std::string("the ") + (kind == WM_KIND_TEXT ? "text" : "image") + " watermark list is full");
    if (!list.Save()) return Fail("the watermark list could not be written");
    return 0;
}

// args[0] is NAME and args[1] is TEXT, and options start at args[2]. The item starts from the
// kind's defaults with the face "DejaVu Sans", and each option overrides one field; when an option
// repeats, the last one wins.
int AddText(const std::vector<std::string>& args) {
    if (args.size() < 2) return Fail("add-text needs NAME and TEXT", 2);
    WM_ITEM item;
    WM_DefaultItem(WM_KIND_TEXT, &item);
    U16Set(item.szFaceName, WM_ITEM_FACE_LEN, u"DejaVu Sans");
    for (size_t i = 2; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Reads the number after the option and moves i past it only on success; on failure the
        // command ends with status 2.
        auto value = [&](int low, int high, int* out) {
            if (i + 1 >= args.size() || !Number(args[i + 1], low, high, out)) return false;
            ++i;
            return true;
        };
        int v = 0;
        if (a == "--font") {
            if (i + 1 >= args.size()) return Fail("--font needs a face name", 2);
            const std::u16string face = Utf8ToUtf16(args[++i]);
            // The face must fit the fixed face field with room for its terminator. A face that is
            // not installed gets status 1, not 2, because the command line itself is well formed.
            if (face.empty() || face.size() >= WM_ITEM_FACE_LEN) return Fail("--font: the face name must have 1..31 characters", 2);
            if (!tq482::gdi::GetFontFamily(face, nullptr)) return Fail("--font: no font '" + args[i] + "' is installed");
            U16Set(item.szFaceName, WM_ITEM_FACE_LEN, face);
        } else if (a == "--size") {
            if (!value(1, 288, &v)) return Fail("--size must be 1..288", 2);
            item.wFontSize = static_cast<uint16_t>(v);
        } else if (a == "--angle") {
            if (!value(0, 360, &v)) return Fail("--angle must be 0..360", 2);
            item.wAngleDegree = static_cast<uint16_t>(v);
        } else if (a == "--density") {
            // The range check together with the multiple-of-20 check leaves only 20, 40, 60, 80
            // and 100.
            if (!value(20, 100, &v) || v % 20 != 0) return Fail("--density must be 20, 40, 60, 80 or 100", 2);
            item.wDensity = static_cast<uint16_t>(v);
        } else if (a == "--bold") {
            item.wStyle |= 1;
        } else if (a == "--italic") {
            item.wStyle |= 2;
        } else if (a == "--tiled") {
            item.wPlacement = 1;
        } else {
            return Fail("unknown option '" + a + "'", 2);
        }
    }
    // The text is checked after all options, so an option error is reported first.
    const std::u16string text = Utf8ToUtf16(args[1]);
    if (!WM_SetItemString(WM_KIND_TEXT, &item, text))
        return Fail("the text must have 1..259 characters without '|' or line breaks");
    return Add(WM_KIND_TEXT, item, args[0]);
}

int AddImage(const std::vector<std::string>& args) {
    if (args.size() != 2) return Fail("add-image needs NAME and FILE.bmp", 2);
    std::error_code ec;
    // Stored as an absolute path, so the entry does not depend on the folder this tool ran in.
    const fs::path file = fs::absolute(args[1], ec);
    if (ec || !fs::is_regular_file(file, ec)) return Fail("'" + args[1] + "' is not a file");
    tq482::bitmap::BmpSource probe;
    // The file is opened only to check its header before the path is stored; the picture itself is
    // not copied.
    if (probe.Open(file.c_str(), tq482::bitmap::HeaderMessages::Short) != kBmpOk)
        return Fail("'" + args[1] + "' is not a BMP picture the driver can use (uncompressed, bottom-up)");
    WM_ITEM item;
    WM_DefaultItem(WM_KIND_IMAGE, &item);
    if (!WM_SetItemString(WM_KIND_IMAGE, &item, Utf8ToUtf16(file.string())))
        return Fail("the path is longer than 259 characters");
    return Add(WM_KIND_IMAGE, item, args[0]);
}

int Remove(const std::vector<std::string>& args) {
    if (args.size() != 1) return Fail("remove needs NAME", 2);
    // The text list is searched first, then the image list. The first kind that holds the name has
    // that slot freed and saved, and the other kind is not touched.
    const std::u16string name = Utf8ToUtf16(args[0]);
    for (int kind : {WM_KIND_TEXT, WM_KIND_IMAGE}) {
        List list(kind);
        const int slot = list.Find(name);
        if (slot < 0) continue;
        WM_FreeSlot(list.items.data(), slot);
        return list.Save() ? 0 : Fail("the watermark list could not be written");
    }
    return Fail("no watermark is named '" + args[0] + "'");
}

}  // namespace

int main(int argc, char** argv) {
    // A missing command is a command-line error: the usage goes to stderr and the status is 2.
    if (argc < 2) return Fail(std::string("no command\n") + kUsage, 2);
    const std::string command = argv[1];
    // Only the arguments after the command word, so args[0] is the command's first operand.
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "-h" || command == "--help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (command == "list") return args.empty() ? ListAll() : Fail("list takes no arguments", 2);
    if (command == "add-text") return AddText(args);
    if (command == "add-image") return AddImage(args);
    if (command == "remove") return Remove(args);
    return Fail("unknown command '" + command + "'\nTry tq482-watermarks --help.", 2);
}
