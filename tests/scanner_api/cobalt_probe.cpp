// A second process for the scanner tests: loads the driver library by path.
//   cobalt_probe LIB           InitializeDriver + InitializeScanner
//   cobalt_probe LIB cancel    InitializeDriver + DoCancel
//   cobalt_probe LIB stopjob   InitializeDriver + StopScanJob
//   cobalt_probe LIB scan      InitializeDriver + InitializeScanner, then a
//                              300 x 50 grey scan at 300 dpi read to the end
// Exit status: 0 when the calls succeed (DoCancel always does), else the
// GetScannerStatus status byte.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "scanner/api/cobalt.h"

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) return 254;
    const char* mode = argc == 3 ? argv[2] : "init";
    void* h = dlopen(argv[1], RTLD_NOW);
    if (!h) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 253;
    }
    auto init = reinterpret_cast<int (*)()>(dlsym(h, "InitializeDriver"));
    auto scanner = reinterpret_cast<int (*)()>(dlsym(h, "InitializeScanner"));
    auto status = reinterpret_cast<int (*)(uint8_t*, uint8_t*, uint8_t*, uint8_t*)>(dlsym(h, "GetScannerStatus"));
    auto cancel = reinterpret_cast<void (*)()>(dlsym(h, "DoCancel"));
    auto stopJob = reinterpret_cast<int (*)()>(dlsym(h, "StopScanJob"));
    auto setParameter = reinterpret_cast<int (*)(ScanParameter*)>(dlsym(h, "SetScanParameter"));
    auto start = reinterpret_cast<int (*)()>(dlsym(h, "StartScan"));
    auto read = reinterpret_cast<int (*)(int, uint8_t*, uint32_t)>(dlsym(h, "ReadScan"));
    auto stop = reinterpret_cast<int (*)()>(dlsym(h, "StopScan"));
    if (!init || !scanner || !status || !cancel || !stopJob || !setParameter || !start || !read || !stop) return 252;
    bool ok = false;
    if (std::strcmp(mode, "init") == 0) {
        ok = init() && scanner();
    } else if (std::strcmp(mode, "cancel") == 0) {
        ok = init();
        cancel();
    } else if (std::strcmp(mode, "stopjob") == 0) {
        ok = init() && stopJob();
    } else if (std::strcmp(mode, "scan") == 0) {
        ScanParameter p{};
        p.Width300 = 300;
        p.Length300 = 50;
        p.PixelsPerLine = 300;
        p.Lines = 50;
        p.ImageMode = 2;
        p.BitsPerPixel = 8;
        p.XResolution = p.YResolution = 300;
        std::vector<uint8_t> image(300 * 50);
        ok = init() && scanner() && setParameter(&p) && start();
        ok = ok && read(0, image.data(), static_cast<uint32_t>(image.size()));
        ok = stop() && ok;
    } else {
        return 254;
    }
    if (ok) return 0;
    uint8_t a, b, c, s = 0;
    status(&a, &b, &c, &s);
    return s == 0 ? 251 : s;
}
