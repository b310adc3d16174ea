// Scan destinations: each page of a scan job written to a file in the
// destination's folder, and the saved pages handed on after the job (file
// manager, mail, an image program, another program, or an HTML document the
// office programs open).
#pragma once
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/imaging/bitmap.h"
#include "app/pdf/pdf_writer.h"
#include "app/scan/scan_ui.h"

namespace tq482::app::dest {

// `File` of a destination: what its pages are written as.
enum FileType : int { kPdf = 0, kBmp = 1, kTiff = 2, kJpeg = 3 };
// Index of the destination in the application list.
enum DestinationIndex : int { kToFile = 0, kEmail = 1, kPaint = 2 };
// `Office` of an application: the document kind, or none.
enum OfficeKind : int { kNoOffice = -1, kWord = 0, kExcel = 1, kPowerPoint = 2 };

constexpr int kTextScanFailed = 61037;

// One destination's settings as the scan job uses them.
struct Destination {
    int index = kToFile;
    int fileType = kPdf;
    int imageType = 1;                // 0 line art, 1 grey, 2 colour
    std::filesystem::path folder;     // FilePath
    std::string program;              // Path (Paint and applications)
    int office = kNoOffice;           // Office
    int find = 1;                     // [Docu] Find: 0 = destination 3 is the document application
};

// Time stamps of file names from the local time: "20240305-090704",
// the PDF's "202435-974" and the office document's "20240305-90704".
std::string FileStamp(const std::tm& t);
std::string PdfStamp(const std::tm& t);
std::string OfficeStamp(const std::tm& t);

// The hand-off's only way to start programs: a program by path or name with
// its arguments (no shell). The default runs them with platform/process and
// waits (up to a minute) only for the desktop helpers (xdg-open, xdg-email).
class Launcher {
public:
    virtual ~Launcher() = default;
    virtual bool Run(const std::string& program, const std::vector<std::string>& args);
};

// The HTML document of an office destination: one image line per file.
// Sizes: the image's own pixels, or for Word 800 wide and the height by the
// image's ratio as a 32-bit float.
struct OfficeImage {
    std::string name;  // file name without folder
    int width = 0, height = 0;
};
std::string OfficeDocument(int office, const std::vector<OfficeImage>& images);

class DestinationWriter {
public:
    DestinationWriter(Destination destination, scan::ScanUi& ui, Launcher& launcher);

    // The local time the names are made of (tests fix it).
    std::function<std::tm()> clock;

    // Starts a job: the attach list and the saved files are emptied.
    void BeginJob();
    // Writes one page as the destination's file type. False when the file
    // could not be written (the caller reports text 61037); a file type
    // outside 0..3 writes nothing and is not a failure.
    bool SavePage(const imaging::Bitmap& page, int pageNumber, bool feeder);
    // Finishes the PDF with the pages it has (a PDF job only).
    bool ClosePdf();
    // Hands the files written on (nothing when none was written).
    void HandOff();
    // Hands files an earlier job wrote on to this destination, as if this
    // job had written them (files that are gone are left out).
    void HandOffFiles(const std::vector<std::filesystem::path>& files);

    const std::vector<std::filesystem::path>& written() const { return written_; }
    const std::vector<std::filesystem::path>& attachList() const { return attach_; }
    const std::filesystem::path& firstFile() const { return first_; }
    const std::string& error() const { return error_; }

private:
    bool AttachesPages() const;
    // A free name in the folder: `stem` + extension, else stem_2, stem_3...
    std::filesystem::path FreeName(const std::string& stem, const std::string& ext) const;
    void OpenWith(const std::string& program, const std::vector<std::string>& args);
    void WriteOfficeDocument();

    Destination d_;
    scan::ScanUi& ui_;
    Launcher& launcher_;
    std::string stamp_;
    std::vector<std::filesystem::path> attach_, written_;
    std::filesystem::path first_;
    pdf::PdfWriter pdf_;
    std::string error_;
};

}  // namespace tq482::app::dest
