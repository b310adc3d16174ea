#include "statusmon/tq482asm/queue_select.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/locations/locations.h"
#include "platform/printqueue/print_queue_cups.h"

namespace tq482::statusmon {

std::unique_ptr<platform::QueueControl> SelectQueueControl() {
    const char* env = std::getenv("TQ482_QUEUE");
    const std::string choice = env ? env : "";
    if (choice.empty() || choice == "cups") return platform::MakeCupsQueueControl();
    if (choice == "stand-in" || choice.rfind("stand-in:", 0) == 0) {
        std::filesystem::path dump = choice.size() > 9 ? std::filesystem::path(choice.substr(9))
                                                       : platform::Locate(platform::Location::RunDir) / "queue-status.ini";
        return platform::MakeSpoolerQueueControl(dump, true);
    }
    std::fprintf(stderr, "tq482asm: TQ482_QUEUE=\"%s\" is neither \"cups\" nor \"stand-in[:FILE]\"\n", choice.c_str());
    return nullptr;
}

}  // namespace tq482::statusmon
