// Reading the trace switches from the shared data file.
#include "common/trace/trace.h"
#include "platform/ini/profile.h"
#include "platform/locations/locations.h"

// Builds the settings from the "Debug" section and installs them for moduleId. When the shared
// documents folder cannot be located, the defaults are installed instead: debugLevel 0 keeps the
// trace off and pageMargin stays 55.
void Dbg_Init(int moduleId) {
    using tq482::platform::GetProfileInt;
    const std::filesystem::path folder = tq482::platform::Locate(tq482::platform::Location::SharedDocuments);
    DbgSettings s;
    if (!folder.empty()) {
        const std::filesystem::path file = folder / kSharedDataFileName;
        s.debugLevel = GetProfileInt(file, "Debug", "DebugLevel", 0);
        s.msgToFile = GetProfileInt(file, "Debug", "WMsg2File", 0);
        // Each switch goes to the index equal to its DbgModule value, so moduleSwitch[0] stays 0.
        // The T32 module reads the key "DLL32".
        s.moduleSwitch[kModuleLM] = GetProfileInt(file, "Debug", "LM", 0);
        s.moduleSwitch[kModuleSM] = GetProfileInt(file, "Debug", "SM", 0);
        s.moduleSwitch[kModuleUI] = GetProfileInt(file, "Debug", "UI", 0);
        s.moduleSwitch[kModuleDrv] = GetProfileInt(file, "Debug", "Drv", 0);
        s.moduleSwitch[kModuleT32] = GetProfileInt(file, "Debug", "DLL32", 0);
        // A missing key falls back to the current default of 55 rather than to 0.
        s.pageMargin = GetProfileInt(file, "Debug", "PageMargin", s.pageMargin);
    }
    Dbg_Configure(moduleId, s);
}
