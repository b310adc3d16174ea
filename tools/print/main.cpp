// tq482-print: prints documents through the TQ482 render module, playing the
// graphics engine with the engine harness, into a printer data stream file.
//   tq482-print [options] -o OUT INPUT...
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "common/pnm/pnm.h"
#include "platform/engine_harness/engine_harness.h"
#include "platform/locations/locations.h"
#include "platform/process/process.h"
#include "platform/spool_sink/spool_sink.h"
#include "platform/spooler/spooler.h"
#include "render/stream/records.h"
#include "tools/print/print_options.h"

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

bool ReadFile(const fs::path& path, std::vector<uint8_t>& bytes, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path.string() + ": " + std::strerror(errno);
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = path.string() + ": read error";
        return false;
    }
    return true;
}

// One page to print: an image read already, or a PNM file Ghostscript wrote
// (loaded when its turn comes, so a long document is not held in memory).
struct PageSource {
    std::string name;  // for the progress line
    tq482::pnm::Image image;
    fs::path file;
    bool fromDocument = false;  // rendered on the whole paper: cut to the printable area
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
        pages.push_back({input.filename().string() + " page " + std::to_string(i + 1), {},
                         files[i], true});
    return true;
}

bool CollectPages(const PrintOptions& o, ScratchDir& scratch, std::vector<PageSource>& pages,
                  std::string& error) {
    for (const std::string& input : o.inputs) {
        std::vector<uint8_t> bytes;
        if (!ReadFile(input, bytes, error)) return false;
        const bool pnm = bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '6';
        const bool doc = (bytes.size() >= 4 && std::memcmp(bytes.data(), "%PDF", 4) == 0) ||
                         (bytes.size() >= 2 && std::memcmp(bytes.data(), "%!", 2) == 0);
        if (pnm) {
            std::vector<tq482::pnm::Image> images;
            if (!tq482::pnm::ParseAll(bytes, images, error, kMaxPageSide)) {
                error = input + ": " + error;
                return false;
            }
            for (size_t i = 0; i < images.size(); ++i)
                pages.push_back({fs::path(input).filename().string() +
                                     (images.size() > 1 ? " image " + std::to_string(i + 1) : ""),
                                 std::move(images[i]), {}, false});
        } else if (doc) {
            if (!Rasterise(input, o.resolution, scratch, pages, error)) return false;
        } else {
            error = input + ": not a PBM, PGM, PPM, PDF or PostScript file";
            return false;
        }
    }
    return true;
}

// The page as the harness draws it, cut by (skipX, skipY) pixels at the
// top-left (the paper's unprintable margin for documents rendered whole).
tq482::platform::PageImage ToHarness(const tq482::pnm::Image& in, uint32_t skipX, uint32_t skipY) {
    using Out = tq482::platform::PageImage;
    using tq482::pnm::Format;
    Out out;
    skipX = std::min(skipX, static_cast<uint32_t>(in.width) - 1);
    skipY = std::min(skipY, static_cast<uint32_t>(in.height) - 1);
    out.width = static_cast<uint32_t>(in.width) - skipX;
    out.height = static_cast<uint32_t>(in.height) - skipY;
    out.format = in.format == Format::Colour ? Out::Format::Rgb24 : Out::Format::Gray8;
    const uint32_t channels = in.format == Format::Colour ? 3 : 1;
    out.pixels.resize(size_t{out.width} * out.height * channels);
    for (uint32_t y = 0; y < out.height; ++y) {
        const uint8_t* src = &in.pixels[(y + skipY) * in.RowBytes()];
        uint8_t* dst = &out.pixels[size_t{y} * out.width * channels];
        if (in.format == Format::Bitmap) {
            for (uint32_t x = 0; x < out.width; ++x) {
                const uint32_t sx = x + skipX;
                dst[x] = (src[sx / 8] & (0x80 >> (sx % 8))) ? 0 : 255;
            }
        } else {
            std::memcpy(dst, src + size_t{skipX} * channels, size_t{out.width} * channels);
        }
    }
    return out;
}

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
    size_t written = 0, pagesWritten = 0;
    bool sinkFailed = false;
    std::string sinkError;
    SpoolAddPrinter({kPrinterName,
                     [&](const uint8_t* data, size_t size) {
                         // The driver writes each page record in one piece.
                         if (PrntStartsPageRecord(data, size)) ++pagesWritten;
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

    int dropped = 0;
    for (size_t i = 0; i < pages.size(); ++i) {
        PageSource& p = pages[i];
        if (!p.file.empty()) {
            std::vector<uint8_t> bytes;
            std::vector<tq482::pnm::Image> images;
            if (!ReadFile(p.file, bytes, error) || !tq482::pnm::ParseAll(bytes, images, error, kMaxPageSide) ||
                images.empty())
                return Fail(p.name + ": " + error);
            p.image = std::move(images.front());
            std::error_code ec;
            fs::remove(p.file, ec);
        }
        const uint32_t skipX = p.fromDocument ? static_cast<uint32_t>(std::max<LONG>(offset.x, 0)) : 0;
        const uint32_t skipY = p.fromDocument ? static_cast<uint32_t>(std::max<LONG>(offset.y, 0)) : 0;
        const size_t before = pagesWritten;
        const bool ok = h.PrintPage(ToHarness(p.image, skipX, skipY));
        p.image = {};
        if (sinkFailed) return writeFailed();
        if (!ok) return Fail(p.name + ": " + h.LastError());
        const bool sent = pagesWritten > before;
        if (!sent) ++dropped;
        std::fprintf(stderr, "tq482-print: page %zu of %zu (%s): %s\n", i + 1, pages.size(),
                     p.name.c_str(), sent ? "sent" : "NOT printed (dropped by the driver)");
    }
    const bool ended = h.EndDoc();
    h.DisableContext();
    h.Unload();
    SpoolRemovePrinter(kPrinterName);
    if (sinkFailed) return writeFailed();
    if (!ended) return Fail("the document could not be finished: " + h.LastError());
    if (file && !file->Commit(&error)) return Fail("cannot write " + o.output + ": " + error);
    std::fprintf(stderr, "tq482-print: %zu page(s), %zu bytes written to %s\n", pages.size() - dropped,
                 written, where.c_str());
    return dropped ? 1 : 0;
}
