// Any bytes as the watermark list file (decoded as the profile layer decodes
// it) and as a text watermark description: loading never overruns an item
// and every entry it accepts is one the list can store again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/wmlist/wmlist.h"
#include "platform/ini/profile.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

void LoadList(const tq482::platform::IniEditor& ini, int kind) {
    WM_ITEM list[WM_TEXT_LIST_CAPACITY];
    const int capacity = WM_Capacity(kind);
    for (int i = 0; i < capacity; ++i) WM_DefaultItem(kind, &list[i]);
    int count = 0;
    WM_ReadWaterMarkFrom(ini, kind, list, capacity, &count);
    Check(count >= 1 && count <= capacity);
    for (int i = 1; i < count; ++i) Check(list[i].wValid == 1 && WM_CheckItem(kind, list[i]) >= 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const tq482::platform::IniEditor ini(bytes);
    LoadList(ini, WM_KIND_TEXT);
    LoadList(ini, WM_KIND_IMAGE);

    std::u16string description;
    for (size_t i = 0; i + 1 < size; i += 2) description += static_cast<char16_t>(data[i] | data[i + 1] << 8);
    WM_ITEM item;
    WM_DefaultItem(WM_KIND_TEXT, &item);
    if (MISC_ParseTextWMStr(description, &item, 7) == 0) {
        Check(item.wDensity % 20 == 0 && item.wDensity >= 20 && item.wDensity <= 100);
        WM_ITEM again;
        WM_DefaultItem(WM_KIND_TEXT, &again);
        // What was parsed builds a description that parses to the same item,
        // unless the text itself is one the list refuses to store.
        if (WM_CheckItem(WM_KIND_TEXT, item) >= 0) {
            Check(MISC_ParseTextWMStr(WM_BuildTextWMStr(item), &again, 9) == 0);
            Check(WM_BuildTextWMStr(again) == WM_BuildTextWMStr(item));
        }
    }
    return 0;
}
