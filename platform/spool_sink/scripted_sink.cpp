/*
 * Replays scripted Write results in order, then accepts every byte offered.
 */
#include <algorithm>

#include "platform/spool_sink/spool_sink.h"

namespace tq482::platform {

bool ScriptedSink::Write(const uint8_t* data, uint32_t size, uint32_t* written) {
    ++calls_;
    Step step = next_ < script_.size() ? script_[next_++] : Take(size);
    // Clamped to size; bytes are kept even on a failing step.
    uint32_t take = std::min(step.take, size);
    bytes_.insert(bytes_.end(), data, data + take);
    *written = take;
    return step.ok;
}

}  // namespace tq482::platform
