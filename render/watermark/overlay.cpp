// The image watermark's preparation on the bitmap toolkit's file steps.
#include <filesystem>
#include <system_error>

#include "common/bitmap/ibitmap.h"
#include "common/misc/misc.h"
#include "common/trace/trace.h"
#include "render/watermark/watermark.h"

namespace fs = std::filesystem;

namespace {

constexpr unsigned kNewTempFile = 0x10;  // low byte of a path kind: a new temporary file

// The chain's two files: the working picture and the next step's output.
struct WorkFiles {
    // The destructor runs on every return path, so both temporaries are removed whether the chain
    // succeeds or fails; after a successful final rename `work` no longer names a file.
    fs::path work, next;
    ~WorkFiles() {
        if (!work.empty()) MISC_Remove(work);
        if (!next.empty()) MISC_Remove(next);
    }
};

}  // namespace

// rc starts at 1 and every guard below only replaces it with an error code; each step does nothing
// once rc is not 1, so the steps can be called unconditionally and all of them after the first
// failure are skipped.
int MISC_CreateOverlayWM(const char* source, const char* target, int width, int height, int dstScale, int ratio,
                         const uint8_t* table, int tableWidth, int tableHeight, int densityLevel, int fitMode,
                         int scaleMethod, unsigned stepFlags) {
    DBG_SCOPE(1, "MISC_CreateOverlayWM");
    iBitmap bitmap;
    int rc = 1;
    WorkFiles files;
    const bool keepSteps = Dbg_IsModuleDebugOn();
    // Runs one step from the working file into a fresh file that then
    // replaces it; with debugging on a copy is kept under `debugName`.
    auto step = [&](const char* debugName, auto&& operation) {
        if (rc != 1) return;
        // Each operation reads `work` and writes `next`; its return value becomes rc, so a toolkit
        // error code passes out unchanged.
        rc = operation(files.work.c_str(), files.next.c_str());
        if (rc != 1) return;
        // Renaming `next` onto `work` makes `work` the newest picture and frees the `next` name
        // for the following step.
        if (!MISC_Rename(files.next, files.work)) {
            Dbg_Msg(4, "MISC_Rename fail!");
            rc = kOverlayMoveFailed;
            return;
        }
        if (keepSteps) {
            std::error_code ec;
            // Copy errors are swallowed through `ec`; a debug copy never fails the chain, and the
            // next run overwrites it.
            fs::copy_file(files.work, files.work.parent_path() / debugName, fs::copy_options::overwrite_existing, ec);
        }
    };

    if (!source || !*source || !target || !*target) {
        Dbg_Msg(4, "file name error!");
        rc = kOverlayBadArgument;
    } else if (width < 1 || height < 1) {
        Dbg_Msg(4, "nWidth = %d, nHeight = %d error!", width, height);
        rc = kOverlayBadArgument;
    } else if (scaleMethod < 0 || scaleMethod > 1) {
        Dbg_Msg(4, "ScaleMethod = %d error!", scaleMethod);
        rc = kOverlayBadArgument;
    } else if (std::error_code ec; !fs::is_regular_file(source, ec)) {
        Dbg_Msg(4, "file not exist!");
        rc = kOverlayNoSource;
    } else if (!MISC_GetPathName(&files.work, kPathWinTemp | kNewTempFile) ||
               !MISC_GetPathName(&files.next, kPathWinTemp | kNewTempFile)) {
        Dbg_Msg(4, "create temp file name fail!");
        rc = kOverlayNoTempName;
    } else if (MISC_CopyFile(source, files.work) != kCopyOk) {
        Dbg_Msg(4, "copy %s fail!", source);
        rc = kOverlayNoSource;
    }

    step("1gray.bmp", [&](const char* in, const char* out) { return iBitmap_ConvertToGray(&bitmap, in, out); });
    // Any of the three low bits turns the density step on; only bit 1 (kOverlayDensityApply)
    // reaches the toolkit, as its 0/1 switch.
    if (stepFlags & kOverlayDensityBits)
        step("2density.bmp", [&](const char* in, const char* out) {
            return iBitmap_BMPApplyDensity(&bitmap, in, out, densityLevel, (stepFlags & kOverlayDensityApply) ? 1 : 0);
        });
    // Scaling is skipped only when tiling at exactly 100 %; ratio 100 with scale method 0 still
    // fits the picture to the width x height box.
    if (!(scaleMethod == 1 && ratio == 100))
        step("3scale.bmp", [&](const char* in, const char* out) {
            return iBitmap_BMPFitRatioScale(&bitmap, in, out, width, height, ratio / 100.0f, dstScale, fitMode);
        });
    if (scaleMethod == 1)
        step("4FillUp.bmp", [&](const char* in, const char* out) {
            // Any tiling result other than 1 is reported as kOverlayNoMemory, not as the toolkit's
            // own code.
            const int tiled = iBitmap_BMPTiledImage(&bitmap, in, out, width, height);
            if (tiled != 1) Dbg_Msg(4, "create tiled image fail!");
            return tiled == 1 ? 1 : kOverlayNoMemory;
        });
    // When both bits are set the halftone step wins and the lineart step does not run.
    if (stepFlags & kOverlayHalftone)
        step("5halftone.bmp", [&](const char* in, const char* out) {
            return iBitmap_BMPGrayToHalftone(&bitmap, in, out, table, tableWidth, tableHeight);
        });
    else if (stepFlags & kOverlayLineart)
        step("6bw.bmp", [&](const char* in, const char* out) { return iBitmap_BMPGrayToLineart(&bitmap, in, out); });

    // The finished picture is moved to the target only when every step succeeded, so a failure
    // leaves nothing there.
    if (rc == 1 && !MISC_Rename(files.work, target)) {
        Dbg_Msg(4, "MISC_Rename fail!");
        rc = kOverlayMoveFailed;
    }
    // Called on every path, whatever rc holds.
    iBitmap_ScaleProcess(&bitmap, nullptr, 0, 0, 0, nullptr, 0, 0, 0, 0);
    Dbg_Msg(1, "rc = %d", rc);
    return rc;
}
