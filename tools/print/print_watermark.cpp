/*
 * Finds a named watermark in the driver's lists and points the render module at a status monitor
 * program. SelectWatermark fills the watermark fields of the options, which BuildPrintSettings
 * later copies into the record.
 */
#include "tools/print/print_watermark.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "common/devmode/u16.h"
#include "common/wmlist/wmlist.h"
#include "platform/process/process.h"
#include "platform/text/utf.h"

bool SelectWatermark(PrintOptions& o, std::string& error) {
    const std::u16string wide = tq482::platform::Utf8ToUtf16(o.watermark);
    for (int kind : {WM_KIND_TEXT, WM_KIND_IMAGE}) {
        std::vector<WM_ITEM> list(WM_Capacity(kind));
        int count = 0;
        WM_ReadWaterMark(kind, list.data(), static_cast<int>(list.size()), &count);
        // Entry 0 is skipped, and only valid entries whose name equals the whole UTF-16 name
        // match. The text list is searched first, so a text watermark wins over an image of the
        // same name.
        for (size_t i = 1; i < list.size(); ++i) {
            const WM_ITEM& item = list[i];
            if (!item.wValid || U16View(item.szName, WM_ITEM_NAME_LEN) != wide) continue;
            o.wmName = U16View(item.szName, WM_ITEM_NAME_LEN);
            o.wmString = U16View(item.szString, WM_ITEM_STRING_LEN);
            o.wmImage = kind == WM_KIND_IMAGE;
            return true;
        }
    }
    error = "--watermark: no watermark is named '" + o.watermark + "' (see tq482-watermarks list)";
    return false;
}

void UseStatusMonitorBesideProgram() {
    const char* set = std::getenv("TQ482_STATUSMON");
    // A non-empty value that is already set is kept.
    if (set && *set) return;
    const std::filesystem::path beside = tq482::platform::CurrentProgramPath().parent_path() / "tq482asm";
    std::error_code ec;
    std::filesystem::path program;
    // The copy beside the program wins over the build-tree path; setenv overwrites, but it is only
    // reached when the variable is unset or empty.
    if (std::filesystem::is_regular_file(beside, ec)) program = beside;
#ifdef TQ482ASM_PATH
    else program = TQ482ASM_PATH;  // the build tree
#endif
    // Without either the render module looks in its usual places.
    if (!program.empty()) setenv("TQ482_STATUSMON", program.c_str(), 1);
}
