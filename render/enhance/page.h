// Checks and allocation shared by the page image operations.
#pragma once
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

#include "render/job/job.h"

// True when the JOB's buffer holds its whole image (fmHeight lines of
// fmWidthBytes bytes).
inline bool PageHoldsImage(const JOB& job) {
    return !job.page.empty() &&
           job.page.size() >= uint64_t{job.fmWidthBytes} * job.fmHeight;
}

// A page buffer of `size` bytes set to `fill`; false when it cannot be had
// (page sizes are 32-bit quantities in the JOB).
inline bool AllocatePage(std::vector<uint8_t>& buf, uint64_t size, uint8_t fill) {
    if (size > std::numeric_limits<uint32_t>::max()) return false;
    try {
        buf.assign(static_cast<size_t>(size), fill);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}
