// Start-up registration of the status monitor: the string value "MW5520"
// under the machine-wide Run key of the registry naming the program.
#pragma once
#include <filesystem>

namespace tq482::statusmon {

inline constexpr const char* kRunKey = "software\\microsoft\\windows\\currentversion\\run";
inline constexpr const char* kRunValue = "MW5520";

// The program the Run value names: "TQ482ASM.exe" in the system folder, else
// in the driver folder; when neither exists, the running program itself (the
// installed tq482asm). Empty when none is known.
std::filesystem::path SM_RunProgramPath();
// Writes the Run value; false when there is no program to name or the
// registry cannot be written.
bool SM_Register();
// Removes the Run value; true when it is gone (also when it was never there).
bool SM_Unregister();

}  // namespace tq482::statusmon
