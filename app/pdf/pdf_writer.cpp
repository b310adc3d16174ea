/*
 * PdfWriter keeps one libharu document in memory from Start to Finish. Start creates it with an
 * error handler that stores the last error in the Doc. AddPage encodes each bitmap, 1-bit pages as
 * CCITT group 4 and the rest as JPEG, and draws it on a page sized to the image's physical size.
 * Finish saves to a hidden temporary file beside the target, syncs it and renames it onto the
 * target. Start, Finish and Abandon all drop the document by resetting doc_, so calls must run
 * Start, then AddPage, then Finish.
 */
#include "app/pdf/pdf_writer.h"

#include <fcntl.h>
#include <hpdf.h>
#include <hpdf_objects.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "app/imaging/image_file.h"

namespace tq482::pdf {
namespace {

// The code goes in the upper 16 bits and the low 16 bits of the detail in the lower, so one hex
// number shows both (code 0x1025, detail 3 gives 0x10250003); each error overwrites the previous
// one.
void OnHaruError(HPDF_STATUS code, HPDF_STATUS detail, void* user) {
    auto* last = static_cast<unsigned long*>(user);
    *last = static_cast<unsigned long>(code) << 16 | (detail & 0xFFFF);
}

// An image XObject over CCITT group 4 data as it is (libharu writes the
// filter's name and our parameters; it does not encode the data again).
HPDF_Image LoadG4Image(HPDF_Doc pdf, const std::vector<uint8_t>& g4, int width, int height) {
    // The stream dictionary is built through libharu's memory manager and xref because the G4 data
    // is already encoded and must be written as it is.
    HPDF_Dict image = HPDF_DictStream_New(pdf->mmgr, pdf->xref);
    if (!image) return nullptr;
    image->header.obj_class |= HPDF_OSUBCLASS_XOBJECT;
    image->filter = HPDF_STREAM_FILTER_CCITT_DECODE;
    HPDF_Dict parms = HPDF_Dict_New(pdf->mmgr);
    if (!parms) return nullptr;
    // K -1 selects pure two-dimensional (group 4) coding; with BlackIs1 false the decoder emits
    // black as 0 bits, which 1-bit DeviceGray shows as black.
    HPDF_STATUS s = HPDF_Dict_AddNumber(parms, "K", -1);
    s += HPDF_Dict_AddNumber(parms, "Columns", width);
    s += HPDF_Dict_AddNumber(parms, "Rows", height);
    s += HPDF_Dict_Add(parms, "BlackIs1", HPDF_Boolean_New(pdf->mmgr, HPDF_FALSE));
    image->filterParams = parms;  // written as the filter array's parameters
    s += HPDF_Dict_AddName(image, "Type", "XObject");
    s += HPDF_Dict_AddName(image, "Subtype", "Image");
    s += HPDF_Dict_AddNumber(image, "Width", width);
    s += HPDF_Dict_AddNumber(image, "Height", height);
    s += HPDF_Dict_AddName(image, "ColorSpace", "DeviceGray");
    s += HPDF_Dict_AddNumber(image, "BitsPerComponent", 1);
    s += HPDF_Stream_Write(image->stream, g4.data(), HPDF_UINT(g4.size()));
    // The statuses are summed, so any failing call above makes this return null.
    return s == HPDF_OK ? image : nullptr;
}

}  // namespace

// The error slot lives beside the handle on the heap, so the address given to HPDF_New stays valid
// when a PdfWriter is moved.
struct PdfWriter::Doc {
    unsigned long lastError = 0;
    HPDF_Doc pdf = nullptr;
    ~Doc() {
        if (pdf) HPDF_Free(pdf);
    }
};

PdfWriter::PdfWriter() = default;
PdfWriter::~PdfWriter() = default;
PdfWriter::PdfWriter(PdfWriter&&) noexcept = default;
PdfWriter& PdfWriter::operator=(PdfWriter&&) noexcept = default;

bool PdfWriter::started() const { return doc_ != nullptr; }

bool PdfWriter::Start(const std::filesystem::path& path) {
    Abandon();
    auto doc = std::make_unique<Doc>();
    doc->pdf = HPDF_New(OnHaruError, &doc->lastError);
    if (!doc->pdf) {
        error_ = "cannot start a PDF document";
        return false;
    }
    HPDF_SetCompressionMode(doc->pdf, HPDF_COMP_NONE);  // image data comes compressed
    doc_ = std::move(doc);
    path_ = path;
    pages_ = 0;
    error_.clear();
    return true;
}

bool PdfWriter::AddPage(const imaging::Bitmap& page, int jpegFactor) {
    if (!doc_ || page.empty()) {
        error_ = doc_ ? "empty page" : "no PDF document started";
        return false;
    }
    HPDF_Doc pdf = doc_->pdf;
    // Cleared so the checks below see only errors raised while adding this page.
    doc_->lastError = 0;
    HPDF_Image image = nullptr;
    std::vector<uint8_t> jpeg;
    std::vector<uint8_t> g4;
    if (page.bits() == 1) {
        if (!imaging::EncodeG4(page, g4, &error_)) return false;
        image = LoadG4Image(pdf, g4, page.width(), page.height());
    } else {
        if (!imaging::Encode(page, imaging::FileFormat::Jpeg, jpegFactor, jpeg, &error_)) return false;
        image = HPDF_LoadJpegImageFromMem(pdf, jpeg.data(), HPDF_UINT(jpeg.size()));
    }
    // The reported code is whatever the handler recorded during this page, 0 when libharu reported
    // nothing.
    if (!image) {
        char text[64];
        std::snprintf(text, sizeof text, "the PDF library refused the page image (error 0x%lx)", doc_->lastError);
        error_ = text;
        return false;
    }
    HPDF_Page p = HPDF_AddPage(pdf);
    if (!p) {
        error_ = "cannot add a PDF page";
        return false;
    }
    // Points are 1/72 inch: 2480 pixels at 300 dpi give 2480 × 72 / 300 = 595.2 points.
    const HPDF_REAL w = HPDF_REAL(page.width() * 72.0 / page.xDpi());
    const HPDF_REAL h = HPDF_REAL(page.height() * 72.0 / page.yDpi());
    HPDF_Page_SetWidth(p, w);
    HPDF_Page_SetHeight(p, h);
    HPDF_Page_DrawImage(p, image, 0, 0, w, h);
    // The size and draw calls return nothing checked here; their errors arrive through the
    // handler, so one test covers all three.
    if (doc_->lastError) {
        error_ = "drawing the PDF page failed";
        return false;
    }
    ++pages_;
    return true;
}

bool PdfWriter::Finish() {
    if (!doc_) return false;
    // Abandon leaves error_ alone, so the message is set after it.
    if (pages_ == 0) {
        Abandon();
        error_ = "no pages";
        return false;
    }
    std::random_device rd;
    char suffix[16];
    // The dot hides the file, and the random suffix keeps two writers apart: "scan.pdf" becomes
    // ".scan.pdf.1a2b3c4d.tmp" in the same directory, so the rename stays on one filesystem.
    std::snprintf(suffix, sizeof suffix, ".%08x.tmp", unsigned(rd()));
    const std::filesystem::path temp = path_.parent_path() / ("." + path_.filename().string() + suffix);
    doc_->lastError = 0;
    // Success needs both libharu's return status and no error recorded by the handler.
    bool ok = HPDF_SaveToFile(doc_->pdf, temp.c_str()) == HPDF_OK && !doc_->lastError;
    if (ok) {
        // Flush to the disk before the name appears.
        const int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        // O_NOFOLLOW makes open fail if the temporary name is a symbolic link, and then nothing is
        // renamed.
        ok = fd >= 0 && ::fsync(fd) == 0;
        if (fd >= 0) ::close(fd);
    }
    // POSIX rename replaces an existing target in one step.
    if (ok && std::rename(temp.c_str(), path_.c_str()) != 0) ok = false;
    if (!ok) {
        error_ = "cannot write " + path_.string() + (errno ? std::string(": ") + std::strerror(errno) : "");
        ::unlink(temp.c_str());
    }
    // The document is dropped whether or not it was written; another Start is needed before
    // further pages.
    doc_.reset();
    return ok;
}

// path_ and error_ are kept, so error() still describes the last failure.
void PdfWriter::Abandon() {
    doc_.reset();
    pages_ = 0;
}

}  // namespace tq482::pdf
