// A PDF document of scanned pages, written with libharu: one page per image,
// sized from the image's pixels and resolution; line-art pages embedded as
// CCITT group 4 data, grey and colour pages as JPEG data (embedded as they
// are). The document is written to a temporary file beside the target and
// renamed onto it when it is finished.
#pragma once
#include <filesystem>
#include <memory>
#include <string>

#include "app/imaging/bitmap.h"

namespace tq482::pdf {

class PdfWriter {
public:
    PdfWriter();
    ~PdfWriter();
    PdfWriter(PdfWriter&&) noexcept;
    PdfWriter& operator=(PdfWriter&&) noexcept;

    // Starts a document that Finish writes to `path` (an open document is
    // dropped).
    bool Start(const std::filesystem::path& path);
    bool started() const;
    // Adds a page: 1-bit images as line art, others as JPEG with the given
    // compression factor (imaging::JpegQualityFor). False leaves the
    // document as it was.
    bool AddPage(const imaging::Bitmap& page, int jpegFactor = 10);
    int pages() const { return pages_; }
    // Writes the document with the pages added so far (none: nothing is
    // written and false). The writer is empty afterwards.
    bool Finish();
    // Drops the document without writing it.
    void Abandon();

    const std::filesystem::path& path() const { return path_; }
    const std::string& error() const { return error_; }

private:
    struct Doc;
    std::unique_ptr<Doc> doc_;
    std::filesystem::path path_;
    int pages_ = 0;
    std::string error_;
};

}  // namespace tq482::pdf
