// The queue-control seam over CUPS (IPP through libcups). The server is
// libcups's choice (CUPS_SERVER, client.conf, the local socket).
//  - status: printer-state-reasons and printer-state-message of the queue
//    (CUPS-Add-Modify-Printer), the bits mapped by StatusReasonRows(), every
//    reason the table does not own (such as "paused") kept;
//  - jobs: Get-Jobs (active jobs); cancel and delete = Cancel-Job; restart =
//    Hold-Job then Release-Job, so the job prints again from its start.
// The server decides who may do what (its policy); a refused request fails
// the call.
#pragma once
#include <memory>
#include <string_view>

#include "platform/printqueue/print_queue.h"

namespace tq482::platform {

std::unique_ptr<QueueControl> MakeCupsQueueControl();

// A queue name CUPS accepts and that cannot change the request's target:
// 1..127 bytes, printable, none of space, '/', '\\', '#', '?', '\'', '"', '%'.
bool ValidCupsQueueName(std::string_view name);

}  // namespace tq482::platform
