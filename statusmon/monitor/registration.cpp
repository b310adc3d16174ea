/*
 * Adds or removes the status monitor's start-up value in the machine-wide Run key. The program
 * path is chosen from the system folder, then the driver folder, then the running program.
 */
#include "statusmon/monitor/registration.h"

#include <system_error>

#include "common/misc/misc.h"
#include "common/trace/trace.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"

namespace tq482::statusmon {

std::filesystem::path SM_RunProgramPath() {
    // The system folder's copy wins over the driver folder's; a path that cannot be built or is
    // not a regular file moves on to the next.
    for (unsigned kind : {kPathSystem | kPathFileSmExe, kPathDriver | kPathFileSmExe}) {
        std::filesystem::path file;
        std::error_code ec;
        // The error_code overload keeps is_regular_file from throwing on an unreadable path.
        if (MISC_GetPathName(&file, kind) && std::filesystem::is_regular_file(file, ec)) return file;
    }
    return platform::CurrentProgramPath();
}

bool SM_Register() {
    DBG_SCOPE(1, "SM_Register");
    const auto program = SM_RunProgramPath();
    // The path is empty only when no candidate exists and the running program's path is unknown.
    if (program.empty()) {
        Dbg_Msg(4, "no program to register");
        return false;
    }
    platform::RegKey run;
    // A failed create or a failed write both return false.
    if (platform::RegKey::Create(platform::RegRoot::LocalMachine, kRunKey, run) != platform::RegStatus::Ok ||
        run.SetString(kRunValue, program.string()) != platform::RegStatus::Ok) {
        Dbg_Msg(4, "RegSetValue fail!");
        return false;
    }
    return true;
}

bool SM_Unregister() {
    DBG_SCOPE(1, "SM_Unregister");
    platform::RegKey run;
    const auto open = platform::RegKey::Open(platform::RegRoot::LocalMachine, kRunKey, run);
    // No Run key means no value, which counts as removed.
    if (open == platform::RegStatus::NotFound) return true;
    if (open != platform::RegStatus::Ok) return false;
    const auto deleted = run.DeleteValue(kRunValue);
    // A value already gone also counts as success.
    return deleted == platform::RegStatus::Ok || deleted == platform::RegStatus::NotFound;
}

}  // namespace tq482::statusmon
