// Any bytes as a text-watermark request (decoded as the profile layer decodes
// it): the checks never overrun, and a request they accept is within the
// ranges the rasteriser is given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/ini/profile.h"
#include "statusmon/textbmp/textbmp.h"

namespace {
void Check(bool ok) {
    if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const tq482::platform::IniEditor ini(std::string_view(reinterpret_cast<const char*>(data), size));
    TextBmpRequest r;
    if (SM_ParseTextBMPRequest(ini, &r) != 1) return 0;
    Check(r.width >= 1 && r.width <= 19200 && r.height >= 1 && r.height <= 19200);
    Check(r.tableWidth == r.tableHeight && r.tableWidth >= 16 && r.tableWidth <= 32);
    Check(r.table.size() == size_t(r.tableWidth) * r.tableHeight);
    Check(r.item.wFontSize >= 1 && r.item.wFontSize <= 288 && r.item.wStyle <= 3 && r.item.wAngleDegree <= 360);
    Check(r.textScale >= 0.05f && r.textScale <= 2.0f);
    Check(r.item.szString[0] != 0 && r.item.szString[WM_ITEM_STRING_LEN - 1] == 0);
    Check(r.item.szFaceName[WM_ITEM_FACE_LEN - 1] == 0);
    return 0;
}
