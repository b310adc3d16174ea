// The document's watermark: made and loaded once at document start.
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "common/misc/misc.h"
#include "common/trace/trace.h"
#include "render/pipeline/pipeline.h"
#include "render/watermark/watermark.h"

namespace {
constexpr unsigned kNewTempFile = 0x10;  // a new temporary file in the folder
}  // namespace

void Page_CreateWatermark(PDEV* pdev) {
    if (!(pdev->dwFlags & (PDEV_TEXT_WATERMARK | PDEV_IMAGE_WATERMARK))) return;
    DBG_SCOPE(1, "Page_CreateWatermark");
    WatermarkJob job;
    Page_GetPageDimension(pdev, &job.width, &job.height);
    std::filesystem::path file;
    // The path must fit wmFileName with its terminating null, hence >= rather than >; a failed
    // name leaves the document without a watermark.
    if (!MISC_GetPathName(&file, unsigned{kPathShared} | kNewTempFile) ||
        file.native().size() >= sizeof pdev->wmFileName) {
        Dbg_Msg(4, "GetTemp Name for watermark fail");
        return;
    }
    // Copies size() + 1 bytes so the null terminator comes along.
    std::memcpy(pdev->wmFileName, file.c_str(), file.native().size() + 1);
    job.item = pdev->WM;
    job.text = (pdev->dwFlags & PDEV_TEXT_WATERMARK) != 0;
    job.dpi = pdev->resolution;
    job.density = pdev->density;
    job.tonerSaving = pdev->tonerSaving != 0;
    job.imgScale = pdev->imgScale;
    // With module debug on, the temporary file is kept for inspection; otherwise it is removed at
    // the end whether or not making or loading succeeded.
    job.keepFiles = Dbg_IsModuleDebugOn();

    std::vector<uint8_t> image;
    if (WM_CreateWMFile(file, job) && WM_LoadWMFile(file, &image)) {
        // The loaded image is copied into malloc'd memory held by the context; if allocation
        // fails, wmImage is null and wmImageSize is left unchanged.
        pdev->wmImage = static_cast<uint8_t*>(std::malloc(image.size()));
        if (pdev->wmImage) {
            std::memcpy(pdev->wmImage, image.data(), image.size());
            pdev->wmImageSize = image.size();
        } else {
            Dbg_Msg(4, "alloc WM memory fail!");
        }
    } else {
        Dbg_Msg(3, "no watermark for this document");
    }
    if (!job.keepFiles && !MISC_Remove(file)) Dbg_Msg(4, "delete %s fail!", file.c_str());
}
