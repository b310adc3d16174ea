// The printer simulator's stream reader and script parser on any bytes. The
// first byte picks the piece size the stream arrives in, so records split at
// every place are read too; the script parser gets the same bytes as text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/printer/script.h"
#include "sim/printer/stream_checker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t piece = data[0] % 64 + 1;
    ++data;
    --size;
    tq482::sim::StreamChecker checker([](const std::string&) {}, [](tq482::sim::StreamEvent) {});
    for (size_t at = 0; at < size; at += piece) checker.Feed(data + at, std::min(piece, size - at));
    std::vector<tq482::sim::ScriptRule> rules;
    std::string error;
    tq482::sim::ParseScript(std::string(reinterpret_cast<const char*>(data), size), rules, error);
    return 0;
}
