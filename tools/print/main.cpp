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
#include "tools/print/document_pages.h"
#include "tools/print/print_options.h"
#include "tools/print/print_settings_file.h"
#include "tools/print/print_watermark.h"
#include "tools/stream/stream_parse.h"

namespace fs = std::filesystem;
using tq482::platform::EngineHarness;

namespace {

constexpr char16_t kPrinterName[] = u"TQ482 print tool";
// Largest page accepted, in pixels per side (a 1200-dpi page of a metre).
constexpr int kMaxPageSide = 48000;

constexpr ULONG kEscapeSetCopyCount = 17;
constexpr ULONG kEscapePassthrough = 19;
constexpr size_t kPassthroughPiece = 65535;  // the escape's count field is 16 bits

int Fail(const std::string& message, int code = 1) {
    std::fprintf(stderr, "tq482-print: %s\n", message.c_str());
    return code;
}

// What to print: an image of a PBM/PGM/PPM file, or a whole PDF/PostScript
// document whose pages Ghostscript renders while they print. Rows are read
// as the bands need them.
struct PageSource {
    std::string name;  // for the progress line
    fs::path file;
    int image = 1;          // which image of the file
    bool document = false;  // every page Ghostscript makes of the file
};

// A private scratch folder for Ghostscript's temporary files, removed at the end.
struct ScratchDir {
    fs::path path;
    ~ScratchDir() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
    bool Make(std::string& error) {
        if (!path.empty()) return true;
        const fs::path temp = tq482::platform::Locate(tq482::platform::Location::Temp);
        std::error_code ec;
        for (int i = 0; i < 1000 && path.empty(); ++i) {
            const fs::path p = temp / ("tq482-print-" + std::to_string(std::rand()));
            if (fs::create_directory(p, ec)) path = p;
        }
        if (path.empty()) error = "cannot make a scratch folder under " + temp.string();
        return !path.empty();
    }
};

// The bytes of a --passthrough file.
bool ReadPassthrough(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = "--passthrough " + path + ": " + std::strerror(errno);
        return false;
    }
    uint8_t buffer[65536];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    const bool bad = std::ferror(f);
    std::fclose(f);
    if (bad) error = "--passthrough " + path + ": read error";
    else if (bytes.empty()) error = "--passthrough " + path + ": the file is empty";
    return error.empty();
}

// Hands the bytes to the driver's pass-through escape in pieces, each a
// 16-bit little-endian count and that many bytes.
bool SendPassthrough(EngineHarness& h, const std::vector<uint8_t>& bytes, std::string& error) {
    std::vector<uint8_t> piece;
    for (size_t at = 0; at < bytes.size(); at += kPassthroughPiece) {
        const size_t n = std::min(kPassthroughPiece, bytes.size() - at);
        piece.assign({static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)});
        piece.insert(piece.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                     bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
        if (h.Escape(kEscapePassthrough, static_cast<ULONG>(piece.size()), piece.data(), 0, nullptr) != n) {
            error = "the render module did not pass the bytes through (at byte " + std::to_string(at) + ")";
            return false;
        }
    }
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
bool CollectPages(const PrintOptions& o, std::vector<PageSource>& pages, std::string& error) {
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
            pages.push_back({fs::path(input).filename().string(), input, 0, true});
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
    const fs::path here = tq482::platform::CurrentProgramPath().parent_path();
    const fs::path beside = here / name;
    if (fs::exists(beside)) return beside;
#ifdef TQ482_INSTALLED_RENDER_DIR
    const fs::path installed = here / TQ482_INSTALLED_RENDER_DIR / name;  // relative to the program
    if (fs::exists(installed)) return installed;
#endif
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
    if (!o.settingsFile.empty() && !ApplySettingsFile(o.settingsFile, o, error)) return Fail(error, 2);
    if (!o.watermark.empty() && !SelectWatermark(o, error)) return Fail(error, 2);
    if (!o.watermark.empty() || !o.wmName.empty()) UseStatusMonitorBesideProgram();

    // A reader that went away is reported like any other write failure.
    std::signal(SIGPIPE, SIG_IGN);

    std::vector<PageSource> pages;
    if (!CollectPages(o, pages, error)) return Fail(error);
    std::vector<uint8_t> passthrough;
    if (!o.passthrough.empty() && !ReadPassthrough(o.passthrough, passthrough, error)) return Fail(error);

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
    // Pass-through bytes are the caller's own: they go out but are not the
    // driver's records.
    bool passing = false;
    SpoolAddPrinter({kPrinterName,
                     [&](const uint8_t* data, size_t size) {
                         if (!passing) sheets.Feed(data, size);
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
    // The copies the driver makes, when set by escape, count from the
    // document's start.
    uint32_t escapedCopies = 0;
    if (o.escapeCopies) {
        const uint32_t asked = o.escapeCopies;
        if (h.Escape(kEscapeSetCopyCount, sizeof asked, &asked, sizeof escapedCopies, &escapedCopies) != 1)
            return Fail("the render module refused the copy count " + std::to_string(asked));
        if (escapedCopies != asked)
            std::fprintf(stderr, "tq482-print: the render module makes %u copies\n", escapedCopies);
    }
    // The pass-through bytes go out once the first page has started.
    if (!passthrough.empty())
        h.OnPageStart([&](int page) {
            if (page != 1) return true;
            passing = true;
            const bool sent = SendPassthrough(h, passthrough, error);
            passing = false;
            if (sent) return true;
            std::fprintf(stderr, "tq482-print: %s\n", error.c_str());
            return false;
        });
    // Documents are rendered on the whole paper: the unprintable margin is cut.
    const GDIINFO& caps = h.Caps();
    const uint32_t marginX = static_cast<uint32_t>(std::max<LONG>(caps.ptlPhysOffset.x, 0));
    const uint32_t marginY = static_cast<uint32_t>(std::max<LONG>(caps.ptlPhysOffset.y, 0));
    if (!h.StartDoc(fs::path(o.inputs.front()).filename().u16string()))
        return Fail("cannot start the document: " + h.LastError());

    // Pages held back: on an N-up sheet until its last page, or all of them
    // in the page spool for reverse order and collated copies.
    const bool spooled = o.reverse || (o.collate && o.copies > 1) || escapedCopies > 1;
    // Copies of the whole set the driver sends from its page spool.
    const size_t hostCopies = escapedCopies ? escapedCopies : o.collate ? o.copies : 1;
    size_t count = 0, dropped = 0;
    // Prints one page; false (with the message given in *failure) when the
    // job cannot go on. A document's page count is known only at its end, so
    // pages are numbered as they come.
    auto printPage = [&](tq482::platform::PageRows& rows, const std::string& name, int* failure) {
        const uint32_t sheetsBefore = sheets.Sheets();
        const bool ok = h.PrintPage(rows);
        if (sinkFailed) return (*failure = writeFailed()), false;
        if (!ok) return (*failure = Fail(name + ": " + h.LastError())), false;
        ++count;
        // A page that completes a sheet sends it; the others wait for it.
        const bool sent = sheets.Sheets() > sheetsBefore;
        const bool held = spooled || count % o.nup != 0;
        const char* what = sent      ? "sent"
                           : spooled ? "held in the page spool"
                           : held    ? "placed on the sheet"
                                     : "NOT printed (dropped by the driver)";
        if (!sent && !held) ++dropped;
        std::fprintf(stderr, "tq482-print: page %zu (%s): %s\n", count, name.c_str(), what);
        return true;
    };

    ScratchDir scratch;
    // The file being read; the pages of one file follow one another.
    std::unique_ptr<tq482::pnm::RowReader> reader;
    fs::path readerFile;
    for (PageSource& p : pages) {
        int failure = 1;
        if (p.document) {
            // Ghostscript renders the pages at the paper's size into a pipe;
            // each prints as it comes.
            if (!scratch.Make(error)) return Fail(error);
            const DocumentRequest request{p.file, o.resolution, static_cast<uint32_t>(caps.szlPhysSize.cx),
                                          static_cast<uint32_t>(caps.szlPhysSize.cy), o.fit, scratch.path};
            DocumentPages document;
            if (!document.Start(request, error)) return Fail(error);
            tq482::pnm::RowReader pagesOf;
            pagesOf.SetRules(PageRules());
            pagesOf.OpenStream(document.Stream());
            tq482::pnm::ImageInfo info;
            int n = 0;
            while (pagesOf.NextImage(info, error)) {
                document.PageArrived();
                PnmPageRows rows(pagesOf, info, marginX, marginY);
                if (!printPage(rows, p.name + " page " + std::to_string(++n), &failure)) return failure;
            }
            // Ghostscript's own failure explains a stream that broke off.
            std::string gsError;
            if (!document.Finish(gsError)) return Fail(gsError);
            if (n == 0) return Fail(p.name + ": the document has no pages");
            if (!error.empty()) return Fail(p.name + ": " + error);
            continue;
        }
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
        PnmPageRows rows(*reader, info, 0, 0);
        if (!printPage(rows, p.name, &failure)) return failure;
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
    const size_t expected = (count + o.nup - 1) / o.nup * (spooled ? hostCopies : 1);
    if (!sheets.Finish()) return Fail("the printer data written is malformed: " + sheets.Error());
    std::fprintf(stderr, "tq482-print: %zu page(s) on %u sheet(s), %zu bytes written to %s\n",
                 count - dropped, sheets.Sheets(), written, where.c_str());
    if (sheets.Sheets() < expected)
        return Fail(std::to_string(expected - sheets.Sheets()) + " of " + std::to_string(expected) +
                    " sheet(s) were not printed (dropped by the driver)");
    return dropped ? 1 : 0;
}
