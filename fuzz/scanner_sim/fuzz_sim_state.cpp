// The simulator's state-file parser and phone-book loader from arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "sim/scanner/device_memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tq482::sim::DeviceMemory memory(0x4820, "TQ482 MFP", "1.04");
    std::string error;
    if (memory.ParseState({data, size}, error)) {
        // What parsed must serialise and parse back to the same state.
        const auto again = memory.SerializeState();
        tq482::sim::DeviceMemory copy(0x4820, "TQ482 MFP", "1.04");
        if (!copy.ParseState(again, error) || copy.SerializeState() != again) __builtin_trap();
    }
    memory.LoadPhoneBook({data, size}, error);
    return 0;
}
