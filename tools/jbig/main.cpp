// tq482-jbig: encodes a PBM image as the printer's JBIG page data.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "render/jbig/jbig_encoder.h"
#include "common/pnm/pnm.h"

namespace {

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

int Fail(const std::string& what) {
    std::fprintf(stderr, "tq482-jbig: %s\n", what.c_str());
    return 1;
}

bool ReadInput(const std::string& path, std::vector<uint8_t>& data, std::string& error) {
    FILE* f = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
    bool ok = !std::ferror(f);
    if (!ok) error = std::strerror(errno);
    if (f != stdin) std::fclose(f);
    return ok;
}

bool WriteOutput(const std::string& path, const std::vector<uint8_t>& data, std::string& error) {
    FILE* f = path == "-" ? stdout : std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    ok = (path == "-" ? std::fflush(f) == 0 : std::fclose(f) == 0) && ok;
    if (!ok) error = std::strerror(errno);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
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

    std::vector<uint8_t> file;
    std::string error;
    tq482::pnm::Image bm;
    if (!ReadInput(in, file, error)) return Fail("cannot read " + in + ": " + error);
    if (!tq482::pnm::Parse(file, bm, error)) return Fail(in + ": " + error);
    if (bm.format != tq482::pnm::Format::Bitmap) return Fail(in + ": not a bitmap (PBM) image");

    // The pad bits that end each line in the file are white paper here.
    const size_t lineBytes = bm.RowBytes();
    if (bm.width % 8 != 0) {
        const auto keep = static_cast<uint8_t>(0xFF << (8 - bm.width % 8));
        for (size_t y = 1; y <= static_cast<size_t>(bm.height); ++y) bm.pixels[y * lineBytes - 1] &= keep;
    }
    std::vector<uint8_t> data(bm.pixels.size() + 64);
    int64_t n = 0;
    for (;;) {
        n = tq482::jbig::EncodePage(bm.pixels.data(), bm.pixels.size(), data.data(), data.size(),
                                    lineBytes, tq482::jbig::kAtOffset);
        if (n >= 0) break;
        data.resize(static_cast<size_t>(-n));  // needs more room than the raw image: retry
    }
    if (n == 0) return Fail(in + ": cannot encode this image");
    data.resize(static_cast<size_t>(n));

    if (!raw) {
        auto header = tq482::jbig::MakeImageHeader(lineBytes, static_cast<uint32_t>(bm.height));
        data.insert(data.begin(), header.begin(), header.end());
    }
    if (!WriteOutput(out, data, error)) return Fail("cannot write " + out + ": " + error);
    return 0;
}
