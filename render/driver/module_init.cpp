// Load-time set-up of the render module shared library.
#include "render/device/device.h"

namespace {

__attribute__((constructor)) void OnModuleLoad() { Drv_ModuleInit(); }

}  // namespace
