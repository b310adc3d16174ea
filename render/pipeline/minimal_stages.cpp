// Minimal N-up stages: this build composes one page per sheet. They refuse
// honestly rather than pretend: a page that asks for N-up composition is
// dropped with a message.
#include "common/trace/trace.h"
#include "render/pipeline/page_stages.h"

bool NUP_Init(PDEV*) {
    DBG_SCOPE(1, "NUP_Init");
    Dbg_Msg(4, "N-up sheets are not available!");
    return false;
}

void NUP_ResourceFree(PDEV*) {}

bool NUP_PrintOneBand(JOB& job) {
    DBG_SCOPE(1, "NUP_PrintOneBand");
    Dbg_Msg(4, "N-up composition of %u pages per sheet is not available!", job.NUP);
    return false;
}
