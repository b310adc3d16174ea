// Starting another program and waiting for it.
#include "common/misc/misc.h"
#include "common/trace/trace.h"
#include "platform/clock/clock.h"
#include "platform/process/process.h"

namespace {
// After the program ends the caller reads what it wrote: give it a moment.
constexpr uint32_t kSettleMs = 1000;
}  // namespace

bool MISC_ShellExecute(uint32_t timeLimitMs, const std::filesystem::path& program,
                       std::string_view parameters) {
    DBG_SCOPE(1, "MISC_ShellExecute");
    std::vector<std::string> args = MISC_SplitParameters(parameters);
    tq482::platform::ProcessOptions hidden;
    hidden.nullStdin = true;
    tq482::platform::Process process;
    if (!process.Start(program, args, hidden)) {
        Dbg_Msg(4, "ShellExecuteEx error! (%s)", program.c_str());
        return false;
    }
    tq482::platform::ProcessResult result = process.Wait(timeLimitMs);
    tq482::platform::SleepMs(kSettleMs);
    bool ended = result.end == tq482::platform::ProcessEnd::Ended;
    Dbg_Msg(1, "ret = %d", ended ? 1 : 0);
    return ended;
}
