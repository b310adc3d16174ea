// The simulator's command handling from arbitrary bulk-out transfers: each
// input is a sequence of [length byte][transfer] records, with a bulk-in read
// after every transfer.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/clock/clock.h"
#include "sim/scanner/sim_scanner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static tq482::platform::VirtualClock clock;
    tq482::platform::SetClock(&clock);
    tq482::sim::SimConfig config;
    config.glass.format = tq482::pnm::Format::Grey;
    config.glass.width = 8;
    config.glass.height = 8;
    config.glass.pixels.assign(64, 0x80);
    config.feeder.push_back(config.glass);
    tq482::sim::SimScanner scanner(config);
    std::vector<uint8_t> in;
    size_t pos = 0;
    while (pos < size) {
        const size_t len = data[pos++];
        const size_t n = len < size - pos ? len : size - pos;
        scanner.BulkOut(0, {data + pos, n});
        pos += n;
        scanner.BulkIn(0, 1 << 16, 0, in);
    }
    return 0;
}
