/*
 * Holds the copy page's values for one layout. It reads the chosen type and then that type's
 * block, bounds the boxes when they are left, and writes them back on OK.
 */
#include "app/copy/copy_page_form.h"

#include <algorithm>

namespace tq482::copy {

CopyPageForm::CopyPageForm(std::filesystem::path settings, int layout, std::string printer, int printerPosition)
    : settings_(std::move(settings)),
      layout_(IsCopyLayout(layout) ? layout : 1),
      printer_(std::move(printer)),
      printerPosition_(printerPosition) {
    // The type must be read first, because it picks which block is read.
    copyType_ = ReadCopyType(settings_, layout_);
    const CopyBlock b = ReadCopyBlock(settings_, layout_, copyType_);
    copies_ = b.copyPage;
    scale_ = b.scale;
    collate_ = b.collate;
}

void CopyPageForm::SelectType(int type) { copyType_ = std::clamp(type, 0, 2); }

void CopyPageForm::LeaveCopies() { copies_ = std::clamp(copies_, kMinCopies, kMaxCopies); }

void CopyPageForm::LeaveScale() { scale_ = std::clamp(scale_, kMinScale, kMaxScale); }

// The boxes are bounded here as if they had just been left, so OK never writes an out-of-range
// value.
bool CopyPageForm::Ok() {
    LeaveCopies();
    LeaveScale();
    CopyBlock b;
    b.copyPage = copies_;
    b.scale = scale_;
    b.collate = collate_;
    return WriteCopyPage(settings_, layout_, copyType_, b, printerPosition_);
}

}  // namespace tq482::copy
