// A second process for the scanner tests: loads the driver library by path,
// and runs InitializeDriver + InitializeScanner.
// Exit status: 0 when both succeed, else the GetScannerStatus status byte.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) return 254;
    void* h = dlopen(argv[1], RTLD_NOW);
    if (!h) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 253;
    }
    auto init = reinterpret_cast<int (*)()>(dlsym(h, "InitializeDriver"));
    auto scanner = reinterpret_cast<int (*)()>(dlsym(h, "InitializeScanner"));
    auto status = reinterpret_cast<int (*)(uint8_t*, uint8_t*, uint8_t*, uint8_t*)>(dlsym(h, "GetScannerStatus"));
    if (!init || !scanner || !status) return 252;
    if (init() && scanner()) return 0;
    uint8_t a, b, c, s = 0;
    status(&a, &b, &c, &s);
    return s == 0 ? 251 : s;
}
