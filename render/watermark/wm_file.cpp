// The document's watermark file: the text request and the status monitor
// run, the image preparation, and loading the finished bitmap.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "common/bitmap/bmp_file.h"
#include "common/devmode/u16.h"
#include "common/misc/misc.h"
#include "common/trace/trace.h"
#include "platform/ini/atomic_file.h"
#include "platform/ini/profile.h"
#include "platform/locations/locations.h"
#include "platform/process/process.h"
#include "platform/text/utf.h"
#include "render/enhance/threshold.h"
#include "render/watermark/watermark.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kSection = "Job Information";
constexpr const char* kProgramName = "tq482asm";

// The error_code overload turns a missing or unreadable path into false instead of an exception;
// only regular-file status is checked.
bool IsProgram(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// Makes a fresh, empty file beside `file` to hold the request.
fs::path RequestFileFor(const fs::path& file) {
    // The request name is the bitmap name plus ".ini", e.g. "wm.bmp" gives "wm.bmp.ini"; any file
    // already there is removed and a failed removal is ignored.
    fs::path name = file;
    name += ".ini";
    std::error_code ec;
    fs::remove(name, ec);
    return name;
}

}  // namespace

fs::path WM_FindStatusMonitor() {
    // A non-empty variable decides alone: if it names no regular file the result is empty and the
    // folders below are not searched.
    if (const char* env = std::getenv("TQ482_STATUSMON"); env && *env) return IsProgram(env) ? fs::path(env) : fs::path();
    // The system folder is tried before the driver folder; the first existing program wins.
    for (auto where : {tq482::platform::Location::SystemDir, tq482::platform::Location::DriverDir}) {
        const fs::path dir = tq482::platform::Locate(where);
        if (!dir.empty() && IsProgram(dir / kProgramName)) return dir / kProgramName;
    }
#ifdef TQ482_INSTALL_BINDIR
    if (const fs::path installed = fs::path(TQ482_INSTALL_BINDIR) / kProgramName; IsProgram(installed)) return installed;
#endif
    return {};
}

std::string WM_BuildTextRequest(const WatermarkJob& job, const std::string& outputPath) {
    using tq482::platform::Utf16ToUtf8;
    const WM_ITEM& wm = job.item;
    const ThresholdMatrix matrix = Band_SelectMatrix(job.dpi, true);
    // imgScale is clamped to 0..1000 thousandths and turned into per cent, e.g. 1250 gives 100 and
    // 875 gives 87.
    const int textScale = static_cast<int>(std::min<int32_t>(std::max<int32_t>(job.imgScale, 0), 1000) / 10);
    // "|" and the sixteen fields separated by "|"; the first field is empty.
    std::string param = "|";
    // Each value is appended as "|value", so with the leading "|" the string starts "||", e.g.
    // wDensity 3 gives "||3".
    auto field = [&param](const std::string& value) { param += "|" + value; };
    field(std::to_string(wm.wDensity));
    field(Utf16ToUtf8(U16View(wm.szFaceName, WM_ITEM_FACE_LEN)));
    field(std::to_string(wm.wFontSize));
    field(std::to_string(wm.wStyle));
    field(std::to_string(wm.wAngleDegree));
    field(std::to_string(job.width));
    field(std::to_string(job.height));
    field("1");
    field(std::to_string(job.density));
    field("7");
    field(std::to_string(matrix.width));
    field(std::to_string(matrix.height));
    field(std::to_string(textScale));
    field(std::to_string(wm.wPlacement));
    // The output path goes last; the status monitor writes the bitmap there.
    field(outputPath);

    tq482::platform::IniEditor ini(tq482::platform::IniEncoding::Utf16Le);
    // Quoted, so blanks at the ends of the text survive the reader's trimming.
    const std::string text = Utf16ToUtf8(U16View(wm.szString, WM_ITEM_STRING_LEN));
    ini.Set(kSection, "Text", "\"" + text + "\"");
    ini.Set(kSection, "Param", param);
    // One key per matrix row, "Table0" up to "Table<height-1>", each holding that row's width
    // values read row-major as "|v0|v1|...".
    for (uint32_t row = 0; row < matrix.height; ++row) {
        std::string values;
        for (uint32_t i = 0; i < matrix.width; ++i) values += "|" + std::to_string(matrix.data[row * matrix.width + i]);
        ini.Set(kSection, "Table" + std::to_string(row), values);
    }
    return ini.Serialize();
}

namespace {

bool CreateTextFile(const fs::path& fileName, const WatermarkJob& job) {
    // An explicit program path in the job takes precedence over the search.
    const fs::path program = job.statusMonitor.empty() ? WM_FindStatusMonitor() : job.statusMonitor;
    Dbg_Msg(1, "SMExePath = %s", program.c_str());
    if (program.empty()) {
        Dbg_Msg(4, "status monitor not found!");
        return false;
    }
    const fs::path request = RequestFileFor(fileName);
    if (!tq482::platform::ReplaceFileContents(request, WM_BuildTextRequest(job, fileName.string()))) {
        Dbg_Msg(4, "write request %s fail!", request.c_str());
        return false;
    }
    // A stale file of that name must not pass for this job's bitmap.
    MISC_Remove(fileName);
    const std::vector<std::string> args = {"CreateTextBMP", request.string()};
    Dbg_Msg(1, "params = CreateTextBMP \"%s\"", request.c_str());
    tq482::platform::Process process;
    tq482::platform::ProcessOptions hidden;
    hidden.nullStdin = true;
    bool ok = false;
    if (!process.Start(program, args, hidden)) {
        Dbg_Msg(4, "ShellExecuteEx error!");
    } else if (process.Wait(job.timeLimitMs).end != tq482::platform::ProcessEnd::Ended) {
        // An overrunning service is ended, and whatever it wrote goes.
        Dbg_Msg(4, "status monitor did not end in %u ms!", job.timeLimitMs);
        process.Kill();
        // Waiting after Kill ensures the process has ended before its output is removed, so it
        // cannot write the file again afterwards.
        process.Wait(tq482::platform::kWaitForever);
        MISC_Remove(fileName);
    } else {
        std::error_code ec;
        // Success is judged only by the file existing; its contents are checked later by
        // WM_LoadWMFile.
        ok = fs::is_regular_file(fileName, ec);
        if (!ok) Dbg_Msg(4, "no bitmap from the status monitor!");
    }
    // The request is removed on every path after it was written unless keepFiles; a failed removal
    // is only logged.
    if (!job.keepFiles && !MISC_Remove(request)) Dbg_Msg(4, "delete BMP create ini file fail!");
    return ok;
}

}  // namespace

bool WM_CreateWMFile(const fs::path& fileName, const WatermarkJob& job) {
    DBG_SCOPE(1, "WM_CreateWMFile");
    Dbg_Msg(1, "filename = %s", fileName.c_str());
    Dbg_Msg(1, "image width = %u", job.width);
    Dbg_Msg(1, "image height= %u", job.height);
    Dbg_Msg(1, "lpDevice->WM.szName = %s",
            tq482::platform::Utf16ToUtf8(U16View(job.item.szName, WM_ITEM_NAME_LEN)).c_str());
    Dbg_Msg(1, "lpDevice->WM.szString = %s",
            tq482::platform::Utf16ToUtf8(U16View(job.item.szString, WM_ITEM_STRING_LEN)).c_str());
    Dbg_Msg(1, "lpDevice->density = %u", job.density);
    if (job.width == 0 || job.height == 0 || fileName.empty()) return false;
    if (job.text) return CreateTextFile(fileName, job);

    Dbg_Msg(1, "ISOVERLAY_JOB");
    // The same dpi-selected matrix as the text request supplies the halftone table.
    const ThresholdMatrix matrix = Band_SelectMatrix(job.dpi, true);
    const std::string source = tq482::platform::Utf16ToUtf8(U16View(job.item.szString, WM_ITEM_STRING_LEN));
    // dstScale is 1 at 600 dpi, else 2; ratio 100, density level 1, fit mode 3 and scale method 0,
    // so the picture is fitted, not tiled; flags 10 or 14 both select the density step with its
    // apply bit and halftoning.
    const int rc = MISC_CreateOverlayWM(source.c_str(), fileName.c_str(), static_cast<int>(job.width),
                                        static_cast<int>(job.height), job.dpi == 600 ? 1 : 2, 100, matrix.data,
                                        static_cast<int>(matrix.width), static_cast<int>(matrix.height), 1, 3, 0,
                                        job.tonerSaving ? 14 : 10);
    // Any code of 1 or more counts as a made file; the error codes are negative.
    return rc >= 1;
}

bool WM_LoadWMFile(const fs::path& fileName, std::vector<uint8_t>* image) {
    DBG_SCOPE(1, "WM_LoadWMFile");
    Dbg_Msg(1, "LOAD %s", fileName.c_str());
    std::ifstream in(fileName, std::ios::binary);
    if (!in) {
        Dbg_Msg(4, "%s open fail!", fileName.c_str());
        return false;
    }
    std::vector<uint8_t> file;
    try {
        // The whole file is read into memory; an allocation failure is caught and reported instead
        // of propagating.
        file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::bad_alloc&) {
        Dbg_Msg(4, "alloc WM memory fail!");
        return false;
    }
    // bad() separates a read error from the normal end of file.
    if (in.bad() || file.size() < 2 || file[0] != 'B' || file[1] != 'M') {
        Dbg_Msg(4, "not a BMP file!");
        return false;
    }
    // Little-endian size at bytes 2-5; a file of 2 to 5 bytes gets 0, which never equals its
    // length, so it is rejected.
    const uint32_t sizeField = file.size() >= 6 ? (file[2] | file[3] << 8 | file[4] << 16 | uint32_t(file[5]) << 24) : 0;
    if (sizeField != file.size()) {
        Dbg_Msg(4, "BMP size %u is not the file's length %zu!", sizeField, file.size());
        return false;
    }
    tq482::bitmap::BmpInfo info;
    // Headers are parsed from at most kMaxHeadBytes, with the full length given for the bounds
    // checks on the rows.
    const size_t head = std::min(file.size(), tq482::bitmap::kMaxHeadBytes);
    if (tq482::bitmap::ParseBmpHeaders(file.data(), head, file.size(), tq482::bitmap::HeaderMessages::Short, info) != 1)
        return false;
    if (info.bits != 1) {
        Dbg_Msg(4, "watermark bitmap has %d bits per pixel, not 1!", info.bits);
        return false;
    }
    // Index 0 must be the dark entry: the page is ANDed with the bits.
    const auto luma = [&info](int i) { return info.palette[4 * i] + info.palette[4 * i + 1] + info.palette[4 * i + 2]; };
    if (luma(0) >= luma(1)) {
        Dbg_Msg(4, "watermark bitmap palette is not black, white!");
        return false;
    }
    // Rows top-down ("UP DOWN SWAP"); the parser checked they lie inside the file.
    Dbg_Msg(1, "UP DOWN SWAP");
    uint8_t* rows = file.data() + info.dataOffset;
    // Rows are swapped pairwise from both ends until they meet; with height 5 rows 0/4 and 1/3
    // swap and row 2 stays.
    for (int32_t top = 0, bottom = info.height - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(rows + size_t(top) * info.stride, rows + size_t(top + 1) * info.stride,
                         rows + size_t(bottom) * info.stride);
    *image = std::move(file);
    return true;
}
