/*
 * Saves a scan job's pages for one destination and hands the results to the desktop. A job runs
 * BeginJob, SavePage for each page, ClosePdf, then HandOff; HandOffFiles does the same for files
 * that already exist. In between, written_, attach_ and first_ gather paths that steer HandOff.
 * PDF destinations collect all pages in one document, image types write one file per page, and
 * names come from local-time stamps made unique by FreeName. HandOff opens the folder, an e-mail
 * with attachments, a generated HTML office document, or the first file in the destination's
 * program or the desktop's handler.
 */
#include "app/destinations/destination.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <system_error>

#include "app/imaging/image_file.h"
#include "platform/process/process.h"

namespace tq482::app::dest {
namespace {

std::tm LocalNow() {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    return t;
}

bool IsExecutableFile(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

bool Exists(const std::filesystem::path& p) {
    std::error_code ec;
    return !p.empty() && std::filesystem::exists(p, ec);
}

}  // namespace

// Padding differs between the stamps: 9:05:03 prints as 090503 here, 953 in PdfStamp and 90503 in
// OfficeStamp.
std::string FileStamp(const std::tm& t) {
    char s[32];
    std::snprintf(s, sizeof s, "%d%02d%02d-%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                  t.tm_min, t.tm_sec);
    return s;
}

std::string PdfStamp(const std::tm& t) {
    char s[32];
    std::snprintf(s, sizeof s, "%d%d%d-%d%d%d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                  t.tm_sec);
    return s;
}

std::string OfficeStamp(const std::tm& t) {
    char s[32];
    std::snprintf(s, sizeof s, "%d%02d%02d-%d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                  t.tm_min, t.tm_sec);
    return s;
}

// Programs start in a new session. For xdg- helpers the result is their exit code, waited for up
// to 60 s, and a helper still running then counts as success.
bool Launcher::Run(const std::string& program, const std::vector<std::string>& args) {
    platform::Process p;
    platform::ProcessOptions options;
    options.newSession = true;
    if (!p.Start(program, args, options)) return false;
    // The desktop's helpers hand the work to another program and end; wait
    // for them so their failure shows. Other programs are left running.
    if (program.rfind("xdg-", 0) == 0) {
        const platform::ProcessResult r = p.Wait(60000);
        return r.end == platform::ProcessEnd::TimedOut || r.exitCode == 0;
    }
    return true;
}

// Lines end in CRLF and each image gets its own body. For Word the width is fixed at 800 and the
// height keeps the aspect, so 1000 by 1500 pixels gives height 1200 and a zero width gives height
// 0. Other office types use the pixel size.
std::string OfficeDocument(int office, const std::vector<OfficeImage>& images) {
    std::string doc;
    auto line = [&](const std::string& s) { doc += s + "\r\n"; };
    line("<html>");
    line("<head>");
    line("<title>\xB7\x73\xBA\xF4\xAD\xB6" "1</title>");
    line("</head>");
    for (const OfficeImage& img : images) {
        std::string width, height;
        if (office == kWord) {
            const float ratio = img.width ? float(img.height) / float(img.width) : 0.0f;
            char h[40];
            std::snprintf(h, sizeof h, "%.15g", 800.0 * double(ratio));
            width = "800";
            height = h;
        } else {
            width = std::to_string(img.width);
            height = std::to_string(img.height);
        }
        line("<body><p>");
        line("<img border=0 src='" + img.name + "' width=" + width + " height=" + height + "></p>");
        line("</body>");
    }
    line("</html>");
    return doc;
}

DestinationWriter::DestinationWriter(Destination destination, scan::ScanUi& ui, Launcher& launcher)
    : clock(LocalNow), d_(std::move(destination)), ui_(ui), launcher_(launcher) {}

void DestinationWriter::BeginJob() {
    attach_.clear();
    written_.clear();
    first_.clear();
    stamp_.clear();
    error_.clear();
    pdf_.Abandon();
}

// Pages are kept for attaching when they go to e-mail or into an office document.
bool DestinationWriter::AttachesPages() const {
    return d_.index == kEmail || (d_.index >= 3 && d_.office != kNoOffice);
}

// Tries stem.ext, then stem_2.ext, stem_3.ext and so on until a name is unused.
std::filesystem::path DestinationWriter::FreeName(const std::string& stem, const std::string& ext) const {
    std::filesystem::path p = d_.folder / (stem + ext);
    for (int n = 2; Exists(p); ++n) p = d_.folder / (stem + "_" + std::to_string(n) + ext);
    return p;
}

bool DestinationWriter::SavePage(const imaging::Bitmap& page, int pageNumber, bool feeder) {
    error_.clear();
    if (d_.fileType == kPdf) {
        // The PDF is named and started on the first page only; later pages are added to it until
        // ClosePdf.
        if (!pdf_.started()) {
            const std::filesystem::path path = FreeName(PdfStamp(clock()), ".pdf");
            if (!pdf_.Start(path)) {
                error_ = pdf_.error();
                return false;
            }
        }
        if (!pdf_.AddPage(page)) {
            error_ = pdf_.error();
            return false;
        }
        return true;
    }
    // Types outside Bmp..Jpeg count as saved without a file being written.
    if (d_.fileType < kBmp || d_.fileType > kJpeg) return true;  // writes nothing

    std::string name;
    // Feeder pages share the stamp of page 1, giving stamp-1, stamp-2 and so on. A flatbed page
    // gets a fresh stamp, and a second page in the same second gets a _2 suffix from FreeName.
    if (feeder) {
        if (pageNumber == 1 || stamp_.empty()) stamp_ = FileStamp(clock());
        name = stamp_ + "-" + std::to_string(pageNumber);
    } else {
        name = FileStamp(clock());
    }
    // One-bit pages never become JPEG: they are written as TIFF, bilevel when TIFF was chosen.
    const bool lineArt = page.bits() == 1;
    imaging::FileFormat format;
    std::string ext;
    switch (d_.fileType) {
        case kBmp: format = imaging::FileFormat::Bmp, ext = ".bmp"; break;
        case kTiff: format = lineArt ? imaging::FileFormat::BilevelTiff : imaging::FileFormat::Tiff, ext = ".tif"; break;
        default:
            format = lineArt ? imaging::FileFormat::Tiff : imaging::FileFormat::Jpeg;
            ext = lineArt ? ".tif" : ".jpg";
    }
    imaging::SaveOptions options;
    options.quality = 10;
    // Save must not overwrite, so a file created after FreeName chose its name comes back as
    // Exists and the loop takes the next free name, up to 1000 times.
    options.replace = false;
    options.progress = [this](int percent) {
        ui_.SetProgress(percent);
        return true;
    };
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::filesystem::path path = FreeName(name, ext);
        switch (imaging::Save(path, page, format, options, &error_)) {
            case imaging::SaveResult::Ok:
                written_.push_back(path);
                if (AttachesPages()) attach_.push_back(path);
                if (first_.empty()) first_ = path;
                return true;
            case imaging::SaveResult::Exists: continue;  // taken meanwhile: the next name
            default: return false;
        }
    }
    error_ = "no free file name in " + d_.folder.string();
    return false;
}

// A started PDF with no pages is dropped without a file. The path is read before Finish, and the
// PDF is attached only for e-mail because office documents embed image files.
bool DestinationWriter::ClosePdf() {
    if (!pdf_.started()) return true;
    if (pdf_.pages() == 0) {
        pdf_.Abandon();
        return true;
    }
    const std::filesystem::path path = pdf_.path();
    if (!pdf_.Finish()) {
        error_ = pdf_.error();
        return false;
    }
    written_.push_back(path);
    if (first_.empty()) first_ = path;
    if (d_.index == kEmail) attach_.push_back(path);
    return true;
}

void DestinationWriter::OpenWith(const std::string& program, const std::vector<std::string>& args) {
    launcher_.Run(program, args);
}

void DestinationWriter::WriteOfficeDocument() {
    static const char* const kExt[] = {".doc", ".xls", ".ppt"};
    std::vector<OfficeImage> images;
    for (const auto& file : attach_) {
        OfficeImage img;
        img.name = file.filename().string();
        imaging::Bitmap b;
        if (imaging::Load(file, b)) img.width = b.width(), img.height = b.height();
        images.push_back(img);
    }
    attach_.clear();
    const std::string doc = OfficeDocument(d_.office, images);
    const std::filesystem::path target = FreeName(OfficeStamp(clock()), kExt[d_.office]);
    // The document is written under a hidden temporary name and then renamed, so the target name
    // appears only when complete. On a write or rename failure the temporary file is removed and
    // nothing is recorded or opened.
    const std::filesystem::path temp = target.parent_path() / ("." + target.filename().string() + ".tmp");
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << doc;
        if (!out.flush()) {
            std::error_code ec;
            std::filesystem::remove(temp, ec);
            return;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp, target, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
        return;
    }
    written_.push_back(target);
    OpenWith("xdg-open", {target.string()});
}

// Restarts the job's lists and takes only files that exist. A PDF is attached only for e-mail, and
// other files follow AttachesPages.
void DestinationWriter::HandOffFiles(const std::vector<std::filesystem::path>& files) {
    BeginJob();
    for (const auto& f : files) {
        if (!Exists(f)) continue;
        written_.push_back(f);
        if (first_.empty()) first_ = f;
        const bool pdf = f.extension() == ".pdf";
        if (pdf ? d_.index == kEmail : AttachesPages()) attach_.push_back(f);
    }
    HandOff();
}

// With nothing written, nothing is opened.
void DestinationWriter::HandOff() {
    if (written_.empty()) return;
    if (d_.index == kToFile) {
        OpenWith("xdg-open", {d_.folder.string()});
    } else if (d_.index == kEmail) {
        std::vector<std::string> args;
        for (const auto& f : attach_) {
            args.push_back("--attach");
            args.push_back(f.string());
        }
        attach_.clear();
        if (!args.empty()) OpenWith("xdg-email", args);
    } else if (d_.index >= 3 && d_.office >= kWord && d_.office <= kPowerPoint) {
        WriteOfficeDocument();
    } else if (Exists(first_)) {
        // An image program or another application: the program when it is
        // one, else the desktop's choice for the file.
        if (IsExecutableFile(d_.program)) {
            // Destination 3 with find 0 starts its program with no file argument; other programs
            // get the first file written.
            const bool documentApp = d_.index == 3 && d_.find == 0;
            OpenWith(d_.program, documentApp ? std::vector<std::string>{} : std::vector<std::string>{first_.string()});
        } else {
            OpenWith("xdg-open", {first_.string()});
        }
    }
}

}  // namespace tq482::app::dest
