// Which print queues tq482asm acts on (environment TQ482_QUEUE).
#pragma once
#include <memory>

#include "platform/printqueue/print_queue.h"

namespace tq482::statusmon {

// "cups" (or unset): the CUPS queues. "stand-in" or "stand-in:FILE": the
// in-process spooler stand-in, its status written to FILE (default
// <RunDir>/queue-status.ini) so the status can be watched from outside.
// Null (with a message on stderr) for anything else.
std::unique_ptr<platform::QueueControl> SelectQueueControl();

}  // namespace tq482::statusmon
