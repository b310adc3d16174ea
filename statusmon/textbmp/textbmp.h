// The status monitor's text-watermark bitmap service: the render module
// writes a request file (INI, section "Job Information": "Text", "Param",
// "Table0".."Table<n-1>") and runs the status monitor with "CreateTextBMP"
// and the file's path; the service checks every field, draws and screens the
// text (common/textwm) and writes the BMP file the request names.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/wmlist/wmlist.h"

namespace tq482::platform {
class IniEditor;
}

// The verb on the status monitor's command line.
inline constexpr std::string_view kCreateTextBmpVerb = "CreateTextBMP";

inline constexpr int SM_REQUEST_ERROR = -11;  // malformed request

// A checked request.
struct TextBmpRequest {
    WM_ITEM item{};  // text, density, face, size, style, angle, placement; the rest zero
    int width = 0, height = 0;
    int dstScale = 0;
    int pageDensity = 0, maxPageDensity = 0;
    int tableWidth = 0, tableHeight = 0;
    float textScale = 0;
    std::string outputPath;
    std::vector<uint8_t> table;  // tableHeight rows of tableWidth values
};

// Reads and checks a request from the file's text. 1 when every field holds;
// SM_REQUEST_ERROR (the reason logged at error level) otherwise. Text longer
// than 259 characters, a face name longer than 31, a number outside its
// range (or too long to hold), fewer than 16 Param fields and table rows of
// the wrong length are refused, never cut.
int SM_ParseTextBMPRequest(const tq482::platform::IniEditor& ini, TextBmpRequest* out);

// The service: reads the request file, renders the bitmap. 1 on success,
// SM_REQUEST_ERROR for an unreadable or malformed request (no file is
// written then), or the rasteriser's failure code (128 or more).
int SM_CreateTextBMPUsingIni(const std::filesystem::path& requestFile);

// The status monitor's "CreateTextBMP" verb: args are the words after the
// verb. Nothing is done without a path. The program's exit code is 1 in
// every case.
int SM_RunCreateTextBMP(const std::vector<std::string>& args);
