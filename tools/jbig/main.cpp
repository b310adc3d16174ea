// tq482-jbig: encodes a PBM image as the printer's JBIG page data.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "render/jbig/jbig_encoder.h"
#include "common/pnm/row_reader.h"

namespace {

// Printed to standard output for --help, and to standard error with exit status 2 when the
// arguments are wrong.
const char kUsage[] =
    "Usage: tq482-jbig encode [--raw] IN.pbm OUT\n"
    "       tq482-jbig --help\n"
    "\n"
    "Encodes a PBM image (raw P4; 1 = black) with the printer's JBIG coding:\n"
    "one stripe, three-line template, typical prediction, adaptive-template\n"
    "pixel at x - 8.\n"
    "\n"
    "  OUT         a JBIG file: 20-byte image header followed by the page data,\n"
    "              readable by any T.82 decoder\n"
    "  --raw       write only the page data the printer receives (no header)\n"
    "  -           as IN or OUT: standard input or output\n"
    "\n"
    "Lines are coded in whole bytes: a width that is not a multiple of 8 is\n"
    "padded with white pixels.\n"
    "Exit status: 0 success, 1 error, 2 usage.\n";

// Returns 1 so that callers can exit with `return Fail(...)`, the error status given in the usage
// text.
int Fail(const std::string& what) {
    std::fprintf(stderr, "tq482-jbig: %s\n", what.c_str());
    return 1;
}

// The output file or standard output; a file that is not complete is removed.
class Output {
public:
    // "-" selects standard output. A failed open leaves f_ null and puts the system's reason in
    // error.
    bool Open(const std::string& path, std::string& error) {
        path_ = path;
        f_ = path == "-" ? stdout : std::fopen(path.c_str(), "wb");
        if (!f_) error = std::strerror(errno);
        return f_ != nullptr;
    }
    // Only errno from a failed write is kept. Close reports it later, so the encoder's callback
    // needs only the boolean result.
    bool Write(const uint8_t* data, size_t size) {
        if (std::fwrite(data, 1, size, f_) == size) return true;
        error_ = errno;
        return false;
    }
    // Standard output is flushed rather than closed. A close failure is recorded only when no
    // earlier write failed, so the first error is the one reported. done_ becomes true only with
    // no error at all.
    bool Close(std::string& error) {
        bool ok = path_ == "-" ? std::fflush(f_) == 0 : std::fclose(f_) == 0;
        if (!ok && !error_) error_ = errno;
        f_ = nullptr;
        if (error_) error = std::strerror(error_);
        done_ = error_ == 0;
        return done_;
    }
    // Runs on every early return. It closes a file still open and removes any file whose Close did
    // not succeed. An empty path_ means Open was never called, so there is nothing to remove.
    ~Output() {
        if (f_ && path_ != "-") std::fclose(f_);
        if (!done_ && !path_.empty() && path_ != "-") std::remove(path_.c_str());
    }

private:
    std::string path_;
    std::FILE* f_ = nullptr;
    int error_ = 0;
    bool done_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // Help is accepted here only as the sole argument. Anywhere else, "encode" must come first.
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    bool raw = false;
    std::vector<std::string> files;
    if (args.empty() || args[0] != "encode") {
        std::fputs(kUsage, stderr);
        return 2;
    }
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--raw") {
            raw = true;
        } else if (args[i] == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (args[i].size() > 1 && args[i][0] == '-') {
            std::fprintf(stderr, "tq482-jbig: unknown option %s\n", args[i].c_str());
            return 2;
        } else {
            files.push_back(args[i]);
        }
    }
    if (files.size() != 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string& in = files[0];
    const std::string& out = files[1];

    // Lines stream from the input through the encoder into the output; the
    // encoder keeps three lines, so a page of any size costs a few lines of
    // memory.
    std::string error;
    tq482::pnm::RowReader reader;
    reader.SetRules({.plainAndWide = false, .severalImages = false, .maxSide = tq482::pnm::kMaxSide});
    if (in == "-")
        reader.OpenStream(stdin);
    else if (!reader.OpenFile(in, error))
        return Fail("cannot read " + in + ": " + error);
    tq482::pnm::ImageInfo info;
    if (!reader.NextImage(info, error)) return Fail(in + ": " + error);
    if (info.format != tq482::pnm::Format::Bitmap) return Fail(in + ": not a bitmap (PBM) image");

    Output output;
    if (!output.Open(out, error)) return Fail("cannot write " + out + ": " + error);
    const size_t lineBytes = info.RowBytes();
    if (!raw) {
        auto header = tq482::jbig::MakeImageHeader(lineBytes, static_cast<uint32_t>(info.height));
        if (!output.Write(header.data(), header.size())) {
            output.Close(error);
            return Fail("cannot write " + out + ": " + error);
        }
    }
    // The encoder hands each piece of coded data to this callback. A false return means the write
    // failed, and Output has kept the reason.
    tq482::jbig::StreamEncoder encoder(lineBytes, [&](const uint8_t* data, size_t size) {
        return output.Write(data, size);
    });
    // The pad bits that end each line in the file are white paper here.
    const auto keep = static_cast<uint8_t>(info.width % 8 ? 0xFF << (8 - info.width % 8) : 0xFF);
    std::vector<uint8_t> line(lineBytes);
    for (int y = 0; y < info.height; ++y) {
        // A read error returns before Close. The destructor then closes the output and removes the
        // partial file.
        if (!reader.ReadRowInto(line.data(), error)) return Fail(in + ": " + error);
        line[lineBytes - 1] &= keep;
        encoder.PutLine(line.data());
    }
    // Close runs even when encoding failed, so the file is closed and the reason is reported. The
    // file survives only if both steps succeed.
    const bool encoded = encoder.Finish() >= 0;
    if (!output.Close(error) || !encoded) return Fail("cannot write " + out + ": " + error);
    return 0;
}
