// tq482-print: prints documents through the TQ482 render module, playing the
// graphics engine with the engine harness, into a printer data stream file.
//   tq482-print [options] -o OUT INPUT...
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <cerrno>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "common/pnm/row_reader.h"
#include "platform/engine_harness/engine_harness.h"
#include "platform/locations/locations.h"
#include "platform/process/process.h"
#include "platform/spool_sink/spool_sink.h"
#include "platform/spooler/spooler.h"
#include "tools/print/print_options.h"
#include "tools/print/print_watermark.h"
#include "tools/stream/stream_parse.h"

namespace fs = std::filesystem;
using tq482::platform::EngineHarness;

namespace {

constexpr char16_t kPrinterName[] = u"TQ482 print tool";
constexpr uint32_t kGhostscriptTimeoutMs = 10 * 60 * 1000;
// Largest page accepted, in pixels per side (a 1200-dpi page of a metre).
constexpr int kMaxPageSide = 48000;

int Fail(const std::string& message, int code = 1) {
    std::fprintf(stderr, "tq482-print: %s\n", message.c_str());
    return code;
}

// One page to print: an image of a PBM/PGM/PPM file, the user's or one
// Ghostscript wrote. Its rows are read as the bands need them.
struct PageSource {
    std::string name;  // for the progress line
    fs::path file;
    int image = 1;              // which image of the file
    bool fromDocument = false;  // Ghostscript's page of the whole paper: cut to the printable
                                // area, and the file removed once printed
};

// A private scratch folder for Ghostscript's pages, removed at the end.
struct ScratchDir {
    fs::path path;
    ~ScratchDir() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

bool Rasterise(const fs::path& input, uint32_t dpi, ScratchDir& scratch,
               std::vector<PageSource>& pages, std::string& error) {
    if (scratch.path.empty()) {
        const fs::path temp = tq482::platform::Locate(tq482::platform::Location::Temp);
        std::error_code ec;
        for (int i = 0; i < 1000 && scratch.path.empty(); ++i) {
            const fs::path p = temp / ("tq482-print-" + std::to_string(std::rand()));
            if (fs::create_directory(p, ec)) scratch.path = p;
        }
        if (scratch.path.empty()) {
            error = "cannot make a scratch folder under " + temp.string();
            return false;
        }
    }
    const std::string prefix = "doc" + std::to_string(pages.size()) + "-";
    const std::vector<std::string> args = {
        "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pgmraw",
        "-r" + std::to_string(dpi), "-dTextAlphaBits=1", "-dGraphicsAlphaBits=1",
        "-sOutputFile=" + (scratch.path / (prefix + "%05d.pgm")).string(), "--", input.string()};
    tq482::platform::ProcessOptions opts;
    const auto r = tq482::platform::RunProcess("gs", args, kGhostscriptTimeoutMs, opts);
    if (r.end == tq482::platform::ProcessEnd::FailedToStart) {
        error = "Ghostscript (gs) is needed to print " + input.string() +
                "; install the ghostscript package";
        return false;
    }
    if (r.end != tq482::platform::ProcessEnd::Ended || r.exitCode != 0) {
        error = input.string() + ": Ghostscript could not rasterise it (exit " +
                std::to_string(r.exitCode) + ")";
        return false;
    }
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(scratch.path))
        if (e.path().filename().string().rfind(prefix, 0) == 0) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        error = input.string() + ": the document has no pages";
        return false;
    }
    for (size_t i = 0; i < files.size(); ++i)
        pages.push_back({input.filename().string() + " page " + std::to_string(i + 1), files[i], 1, true});
    return true;
}

tq482::pnm::RowReader::Rules PageRules() {
    return {.plainAndWide = true, .severalImages = true, .maxSide = kMaxPageSide};
}

// What kind of input a file is, from its first bytes.
enum class InputKind { Pnm, Document, Other };

bool Sniff(const std::string& input, InputKind& kind, std::string& error) {
    std::FILE* f = std::fopen(input.c_str(), "rb");
    if (!f) {
        error = input + ": " + std::strerror(errno);
        return false;
    }
    uint8_t head[4] = {};
    const size_t n = std::fread(head, 1, sizeof head, f);
    const bool bad = std::ferror(f);
    std::fclose(f);
    if (bad) {
        error = input + ": read error";
        return false;
    }
    if (n >= 2 && head[0] == 'P' && head[1] >= '1' && head[1] <= '6')
        kind = InputKind::Pnm;
    else if ((n >= 4 && std::memcmp(head, "%PDF", 4) == 0) || (n >= 2 && std::memcmp(head, "%!", 2) == 0))
        kind = InputKind::Document;
    else
        kind = InputKind::Other;
    return true;
}

// Every page of the inputs. PBM/PGM/PPM files are read through once here, so
// a fault anywhere in them stops the job before anything is printed; their
// rows are read again when printed.
bool CollectPages(const PrintOptions& o, ScratchDir& scratch, std::vector<PageSource>& pages,
                  std::string& error) {
    for (const std::string& input : o.inputs) {
        InputKind kind = InputKind::Other;
        if (!Sniff(input, kind, error)) return false;
        if (kind == InputKind::Pnm) {
            tq482::pnm::RowReader reader;
            reader.SetRules(PageRules());
            if (!reader.OpenFile(input, error)) {
                error = input + ": " + error;
                return false;
            }
            tq482::pnm::ImageInfo info;
            std::vector<PageSource> found;
            while (reader.NextImage(info, error))
                found.push_back({fs::path(input).filename().string(), input, reader.Images(), false});
            if (!error.empty()) {
                error = input + ": " + error;
                return false;
            }
            for (PageSource& p : found) {
                if (found.size() > 1) p.name += " image " + std::to_string(p.image);
                pages.push_back(std::move(p));
            }
        } else if (kind == InputKind::Document) {
            if (!Rasterise(input, o.resolution, scratch, pages, error)) return false;
        } else {
            error = input + ": not a PBM, PGM, PPM, PDF or PostScript file";
            return false;
        }
    }
    return true;
}

// One image of a PNM file as the harness draws it, cut by (skipX, skipY)
// pixels at the top-left (the paper's unprintable margin for documents
// rendered whole). Rows are read from the file as the bands ask for them.
class PnmPageRows : public tq482::platform::PageRows {
public:
    PnmPageRows(tq482::pnm::RowReader& reader, const tq482::pnm::ImageInfo& info, uint32_t skipX,
                uint32_t skipY)
        : reader_(reader), info_(info) {
        skipX_ = std::min(skipX, static_cast<uint32_t>(info.width) - 1);
        skipY_ = std::min(skipY, static_cast<uint32_t>(info.height) - 1);
        if (info.format == tq482::pnm::Format::Bitmap && skipX_ % 8 != 0) shifted_.resize(info.RowBytes());
    }
    tq482::platform::RowFormat Format() const override {
        using tq482::platform::RowFormat;
        switch (info_.format) {
            case tq482::pnm::Format::Bitmap: return RowFormat::Bitmap;
            case tq482::pnm::Format::Grey: return RowFormat::Gray8;
            case tq482::pnm::Format::Colour: return RowFormat::Rgb24;
        }
        return RowFormat::Gray8;
    }
    uint32_t Width() const override { return static_cast<uint32_t>(info_.width) - skipX_; }
    uint32_t Height() const override { return static_cast<uint32_t>(info_.height) - skipY_; }
    const uint8_t* Row(uint32_t y) override {
        const uint8_t* row = nullptr;
        // Rows above the one asked for (the cut margin, rows passed over) are read and dropped.
        while (read_ <= y + skipY_) {
            row = reader_.ReadRow(error_);
            if (!row) return nullptr;
            ++read_;
        }
        if (info_.format != tq482::pnm::Format::Bitmap) return row + size_t{skipX_} * (Format() == tq482::platform::RowFormat::Rgb24 ? 3 : 1);
        if (shifted_.empty()) return row + skipX_ / 8;
        const unsigned s = skipX_ % 8;
        const size_t bytes = info_.RowBytes();
        for (size_t i = 0, j = skipX_ / 8; j < bytes; ++i, ++j)
            shifted_[i] = static_cast<uint8_t>(row[j] << s | (j + 1 < bytes ? row[j + 1] >> (8 - s) : 0));
        return shifted_.data();
    }
    std::string Error() const override { return error_; }

private:
    tq482::pnm::RowReader& reader_;
    tq482::pnm::ImageInfo info_;
    uint32_t skipX_ = 0, skipY_ = 0;
    uint32_t read_ = 0;  // rows of the image read so far
    std::vector<uint8_t> shifted_;
    std::string error_;
};

fs::path DriverPath(char model) {
    const std::string name = model == 'f' ? "libtq482fdr.so" : "libtq482adr.so";
    if (const char* dir = std::getenv("TQ482_RENDER_DIR")) return fs::path(dir) / name;
    const fs::path beside = tq482::platform::CurrentProgramPath().parent_path() / name;
    if (fs::exists(beside)) return beside;
    return model == 'f' ? TQ482FDR_PATH : TQ482ADR_PATH;
}

}  // namespace

int main(int argc, char** argv) {
    PrintOptions o;
    std::string error;
    if (!ParsePrintOptions(argc, argv, o, error)) return Fail(error + "\n" + "Try tq482-print --help.", 2);
    if (o.help) {
        std::fputs(PrintUsage().c_str(), stdout);
        return 0;
    }
    if (!o.watermark.empty() && !SelectWatermark(o, error)) return Fail(error, 2);
    if (!o.watermark.empty()) UseStatusMonitorBesideProgram();

    // A reader that went away is reported like any other write failure.
    std::signal(SIGPIPE, SIG_IGN);

    ScratchDir scratch;
    std::vector<PageSource> pages;
    if (!CollectPages(o, scratch, pages, error)) return Fail(error);

    // A file is written through a temporary that replaces it only when the
    // job is complete: a failed job leaves no partial file.
    const bool toStdout = o.output == "-";
    const std::string where = toStdout ? "standard output" : o.output;
    std::unique_ptr<tq482::platform::FileSink> file;
    std::unique_ptr<tq482::platform::SpoolSink> out;
    if (toStdout) {
        out = tq482::platform::DescriptorSink(1);
    } else if (!(file = tq482::platform::OpenFileSink(o.output, &error))) {
        return Fail("cannot write " + o.output + ": " + error);
    }
    tq482::platform::SpoolSink* sink = file ? file.get() : out.get();
    size_t written = 0;
    bool sinkFailed = false;
    std::string sinkError;
    // Counts the sheets as they go out (pages held for a sheet or the page
    // spool write nothing when they are drawn).
    tq482::stream::Parser sheets;
    SpoolAddPrinter({kPrinterName,
                     [&](const uint8_t* data, size_t size) {
                         sheets.Feed(data, size);
                         while (size > 0) {
                             uint32_t took = 0;
                             const uint32_t chunk = static_cast<uint32_t>(std::min<size_t>(size, 1u << 30));
                             if (!sink->Write(data, chunk, &took) || took == 0) {
                                 sinkError = sink->FailureReason();
                                 return !(sinkFailed = true);
                             }
                             data += took, size -= took, written += took;
                         }
                         return true;
                     },
                     nullptr});
    // Names the output and the system's reason, not the driver call that met it.
    auto writeFailed = [&] {
        return Fail("cannot write " + where + ": " + (sinkError.empty() ? "the write failed" : sinkError));
    };

    DRVDEVMODE settings;
    BuildPrintSettings(o, settings);
    EngineHarness h;
    const fs::path driver = DriverPath(o.model);
    if (!h.Load(driver)) return Fail("cannot load the render module " + driver.string() + ": " + h.LastError());
    if (!h.OpenPrinter(kPrinterName) || !h.EnableContext(&settings, sizeof settings))
        return Fail("the render module refused the settings: " + h.LastError());
    const POINTL offset = h.Caps().ptlPhysOffset;
    if (!h.StartDoc(fs::path(o.inputs.front()).filename().u16string()))
        return Fail("cannot start the document: " + h.LastError());

    // Pages held back: on an N-up sheet until its last page, or all of them
    // in the page spool for reverse order and collated copies.
    const bool spooled = o.reverse || (o.collate && o.copies > 1);
    int dropped = 0;
    // The file being read; the pages of one file follow one another.
    std::unique_ptr<tq482::pnm::RowReader> reader;
    fs::path readerFile;
    for (size_t i = 0; i < pages.size(); ++i) {
        PageSource& p = pages[i];
        if (!reader || readerFile != p.file || reader->Images() >= p.image) {
            reader = std::make_unique<tq482::pnm::RowReader>();
            reader->SetRules(PageRules());
            readerFile = p.file;
            if (!reader->OpenFile(p.file, error)) return Fail(p.name + ": " + error);
        }
        tq482::pnm::ImageInfo info;
        while (reader->Images() < p.image)
            if (!reader->NextImage(info, error))
                return Fail(p.name + ": " + (error.empty() ? "the image is gone" : error));
        const uint32_t skipX = p.fromDocument ? static_cast<uint32_t>(std::max<LONG>(offset.x, 0)) : 0;
        const uint32_t skipY = p.fromDocument ? static_cast<uint32_t>(std::max<LONG>(offset.y, 0)) : 0;
        const uint32_t sheetsBefore = sheets.Sheets();
        PnmPageRows rows(*reader, info, skipX, skipY);
        const bool ok = h.PrintPage(rows);
        if (p.fromDocument) {
            reader.reset();
            std::error_code ec;
            fs::remove(p.file, ec);
        }
        if (sinkFailed) return writeFailed();
        if (!ok) return Fail(p.name + ": " + h.LastError());
        // A page that completes a sheet sends it; the others wait for it.
        const bool sent = sheets.Sheets() > sheetsBefore;
        const bool held = spooled || (i + 1) % o.nup != 0;
        const char* what = sent      ? "sent"
                           : spooled ? "held in the page spool"
                           : held    ? "placed on the sheet"
                                     : "NOT printed (dropped by the driver)";
        if (!sent && !held) ++dropped;
        std::fprintf(stderr, "tq482-print: page %zu of %zu (%s): %s\n", i + 1, pages.size(), p.name.c_str(), what);
    }
    const bool ended = h.EndDoc();
    h.DisableContext();
    h.Unload();
    SpoolRemovePrinter(kPrinterName);
    if (sinkFailed) return writeFailed();
    if (!ended) return Fail("the document could not be finished: " + h.LastError());
    if (file && !file->Commit(&error)) return Fail("cannot write " + o.output + ": " + error);
    // Every sheet must have gone out: one per group of --nup pages, the whole
    // set once per collated copy.
    const size_t expected = (pages.size() + o.nup - 1) / o.nup * (spooled && o.collate ? o.copies : 1);
    if (!sheets.Finish()) return Fail("the printer data written is malformed: " + sheets.Error());
    std::fprintf(stderr, "tq482-print: %zu page(s) on %u sheet(s), %zu bytes written to %s\n",
                 pages.size() - dropped, sheets.Sheets(), written, where.c_str());
    if (sheets.Sheets() < expected)
        return Fail(std::to_string(expected - sheets.Sheets()) + " of " + std::to_string(expected) +
                    " sheet(s) were not printed (dropped by the driver)");
    return dropped ? 1 : 0;
}
