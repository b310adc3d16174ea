// The language monitor's readers on any bytes: the record scanner fed in
// pieces (first byte: piece size and job state), planning then taking
// exactly what was planned as the monitor does, and the status reply parser.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "langmon/records/record_scanner.h"
#include "langmon/status/status_reply.h"

using namespace tq482::langmon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const JobState kStates[] = {JOB_IDLE, JOB_OPENED, JOB_DATA, JOB_PAGE_WAIT, JOB_PAGE_DATA, JOB_END_WAIT};
    const size_t piece = data[0] % 48 + 1;
    const JobState state = kStates[(data[0] >> 5) % 6];
    ++data;
    --size;
    RecordScanner scanner;
    size_t at = 0;
    while (at < size) {
        const size_t offered = std::min(piece, size - at);
        const size_t plan = scanner.Plan(data + at, offered, state);
        if (plan == 0 || plan > offered) std::abort();
        // Taking exactly the plan must consume exactly the plan.
        if (scanner.Feed(data + at, plan, state) != plan) std::abort();
        if (scanner.pageDataLeft() > MaxRawPageBytes()) std::abort();
        at += plan;
    }
    ParseStatusReply(data, size, state);
    return 0;
}
