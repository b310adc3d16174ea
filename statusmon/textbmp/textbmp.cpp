/*
 * Reads a text-watermark request from an INI file, checks every field and hands the result to the
 * bitmap rasteriser. SM_CreateTextBMPUsingIni loads the file whole. SM_ParseTextBMPRequest then
 * takes "Text", ParseParam reads the 16 Param fields against kNumbers' ranges, and ParseTable
 * reads rows Table0 onward. Any failure returns SM_REQUEST_ERROR through Refuse, with the reason
 * logged, before anything is drawn.
 */
#include "statusmon/textbmp/textbmp.h"

#include <fstream>
#include <iterator>

#include "common/bitmap/ibitmap.h"
#include "common/devmode/u16.h"
#include "common/textwm/textwm.h"
#include "common/trace/trace.h"
#include "platform/ini/profile.h"
#include "platform/text/utf.h"

namespace {

constexpr const char* kSection = "Job Information";
constexpr int kParamFields = 16;
// Larger files are refused whole rather than read in part.
constexpr size_t kMaxRequestBytes = 1 << 20;  // a request is a few kilobytes

int Refuse(const char* message) {
    Dbg_Msg(4, "%s", message);
    return SM_REQUEST_ERROR;
}

// A decimal number of at most nine digits (so it cannot wrap), nothing else.
bool Decimal(std::string_view text, int* value) {
    // Nine digits reach at most 999,999,999, which fits in an int. Signs, blanks and empty text
    // are all refused.
    if (text.empty() || text.size() > 9) return false;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    *value = v;
    return true;
}

// The result always has at least one field. For example, "a||b" gives {"a", "", "b"}, and a
// trailing bar gives an empty last field.
std::vector<std::string_view> SplitFields(std::string_view text) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    for (;;) {
        const size_t bar = text.find('|', start);
        fields.push_back(text.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
        if (bar == std::string_view::npos) return fields;
        start = bar + 1;
    }
}

// The index counts Param's fields after its first bar. The bounds are inclusive, and the message
// is logged on refusal.
struct NumberField {
    int index;
    int low, high;
    const char* message;
};
// Fields 1, 3..12, 14 (2 is the face, 13 the text scale, 15 the output path).
constexpr NumberField kNumbers[] = {
    {1, 20, 100, "wDensity error"},     {3, 1, 288, "wFontSize error"},
    {4, 0, 3, "wStyle error"},          {5, 0, 360, "wAngleDegree error"},
    {6, 1, 19200, "nWidth error"},      {7, 1, 19200, "nHeight error"},
    {8, 1, 2, "nDstScale error"},       {9, 1, 7, "nPageDensity error"},
    {10, 1, 7, "nMaxPageDensity error"}, {11, 16, 32, "nTableW error"},
    {12, 16, 32, "nTableH error"},      {14, 0, 1, "wPlacement error"},
};

int ParseParam(std::string_view param, TextBmpRequest* out) {
    // Everything before the first bar is skipped, and field 0, the text after it, is never
    // checked.
    const size_t first = param.find('|');
    if (first == std::string_view::npos) return Refuse("read wm ini error!");
    std::vector<std::string_view> fields = SplitFields(param.substr(first + 1));
    if (fields.size() < kParamFields) {
        Dbg_Msg(4, "Param has %zu fields, 16 needed!", fields.size());
        return SM_REQUEST_ERROR;
    }
    fields.resize(kParamFields);  // later fields are ignored
    int values[kParamFields] = {};
    for (int i = 0; i < kParamFields; ++i) {
        Dbg_Msg(1, "parseIdx = %d", i);
        Dbg_Msg(1, "pItem = %.*s", static_cast<int>(fields[i].size()), fields[i].data());
        for (const NumberField& f : kNumbers) {
            if (f.index != i) continue;
            // A field with a kNumbers row must be plain decimal inside its bounds. For example,
            // field 3 set to "300" fails against 1..288 and logs "wFontSize error". Fields 0, 2,
            // 13 and 15 have no row and stay 0 in values.
            if (!Decimal(fields[i], &values[i]) || values[i] < f.low || values[i] > f.high) return Refuse(f.message);
        }
    }
    const std::u16string face = tq482::platform::Utf8ToUtf16(fields[2]);
    // The length is counted in UTF-16 units and must stay below WM_ITEM_FACE_LEN.
    if (face.size() >= WM_ITEM_FACE_LEN) return Refuse("font face error");
    int scale = 0;
    // The scale is given in percent, 5..200, so "150" gives a textScale of 1.5. When the field is
    // not a number, scale stays 0 and the log shows 0.
    const bool scaleOk = Decimal(fields[13], &scale) && scale >= 5 && scale <= 200;
    if (!scaleOk) {
        Dbg_Msg(4, "fTextScale = %f", scale / 100.0);
        return SM_REQUEST_ERROR;
    }
    WM_ITEM& item = out->item;
    item.wDensity = static_cast<uint16_t>(values[1]);
    U16Set(item.szFaceName, WM_ITEM_FACE_LEN, face);
    item.wFontSize = static_cast<uint16_t>(values[3]);
    item.wStyle = static_cast<uint16_t>(values[4]);
    item.wAngleDegree = static_cast<uint16_t>(values[5]);
    item.wPlacement = static_cast<uint16_t>(values[14]);
    out->width = values[6];
    out->height = values[7];
    out->dstScale = values[8];
    out->pageDensity = values[9];
    out->maxPageDensity = values[10];
    out->tableWidth = values[11];
    out->tableHeight = values[12];
    out->textScale = static_cast<float>(scale) / 100.0f;
    // The output path is taken as given, with no check.
    out->outputPath = std::string(fields[15]);
    return 1;
}

int ParseTable(const tq482::platform::IniEditor& ini, TextBmpRequest* out) {
    // Only square tables are accepted, for example 16 by 16.
    if (out->tableWidth != out->tableHeight) return Refuse("error nTableW != nTableH");
    // The buffer is zero-filled, then written row by row at row * tableWidth.
    out->table.assign(size_t(out->tableWidth) * out->tableHeight, 0);
    for (int row = 0; row < out->tableHeight; ++row) {
        const std::string key = "Table" + std::to_string(row);
        const std::string* text = ini.Find(kSection, key);
        if (!text || text->empty()) return Refuse("szParam is null");
        // The row's first character is dropped before splitting, so "|1|2" gives {"1", "2"}. Each
        // value must be 0..255.
        const std::vector<std::string_view> values = SplitFields(std::string_view(*text).substr(1));
        if (values.size() > static_cast<size_t>(out->tableWidth)) return Refuse("table row too long");
        for (size_t i = 0; i < values.size(); ++i) {
            int v = 0;
            if (!Decimal(values[i], &v) || v > 255) return Refuse("table value error");
            out->table[size_t(row) * out->tableWidth + i] = static_cast<uint8_t>(v);
        }
        // A short row fails only after its values are stored, but the whole request is still
        // refused. For example, 15 values against a width of 16 is refused.
        if (values.size() < static_cast<size_t>(out->tableWidth)) return Refuse("nTableW size error");
    }
    return 1;
}

}  // namespace

int SM_ParseTextBMPRequest(const tq482::platform::IniEditor& ini, TextBmpRequest* out) {
    *out = TextBmpRequest{};
    const std::string* text = ini.Find(kSection, "Text");
    const std::string* param = ini.Find(kSection, "Param");
    if (!text || text->empty() || !param || param->empty()) return Refuse("read wm ini error!");
    // The classic reader drops a matching pair of quotes around a value: the
    // render module quotes the text so blanks at its ends survive.
    std::string_view t = *text;
    // For example, the value "'  x  '" becomes "  x  ". A lone quote, or mismatched quotes, are
    // kept as they are.
    if (t.size() >= 2 && (t.front() == '"' || t.front() == '\'') && t.back() == t.front())
        t = t.substr(1, t.size() - 2);
    const std::u16string wide = tq482::platform::Utf8ToUtf16(t);
    // For example, a Text of "" becomes empty after the quotes are dropped, and is refused.
    if (wide.empty()) return Refuse("read wm ini error!");
    // The limit counts UTF-16 units, not bytes.
    if (wide.size() >= WM_ITEM_STRING_LEN) return Refuse("Text too long");
    U16Set(out->item.szString, WM_ITEM_STRING_LEN, wide);
    if (ParseParam(*param, out) != 1) return SM_REQUEST_ERROR;
    return ParseTable(ini, out);
}

int SM_CreateTextBMPUsingIni(const std::filesystem::path& requestFile) {
    DBG_SCOPE(1, "SM_CreateTextBMPUsingIni");
    std::ifstream in(requestFile, std::ios::binary);
    std::string bytes;
    if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // A read error other than end of file discards the bytes, so it is reported by the check
    // below.
    if (!in.good() && !in.eof()) bytes.clear();
    if (bytes.empty() || bytes.size() > kMaxRequestBytes) {
        Dbg_Msg(4, "read wm ini error!");
        return SM_REQUEST_ERROR;
    }
    const tq482::platform::IniEditor ini(bytes);
    TextBmpRequest request;
    int rc = SM_ParseTextBMPRequest(ini, &request);
    if (rc == 1) {
        iBitmap bitmap;
        rc = iBitmap_BMPCreateTextWM(&bitmap, request.outputPath.c_str(), request.item, request.width,
                                     request.height, request.dstScale, request.pageDensity, request.maxPageDensity,
                                     request.textScale, request.table.data(), request.tableWidth,
                                     request.tableHeight);
        iBitmap_ScaleProcess(&bitmap, nullptr, 0, 0, 0, nullptr, 0, 0, 0, 0);
    }
    Dbg_Msg(1, "rc = %d", rc);
    return rc;
}

int SM_RunCreateTextBMP(const std::vector<std::string>& args) {
    // Only the first argument is used and its result is discarded.
    if (!args.empty() && !args[0].empty()) SM_CreateTextBMPUsingIni(args[0]);
    return 1;
}
