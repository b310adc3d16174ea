// What the engine stand-in's drawing services ask of its object store.
#pragma once
#include <vector>

#include "platform/gdi/gdi.h"

// The device's halftone pattern; false when it has none (or is unknown).
bool GdiDeviceHalftone(HDEV device, std::vector<uint8_t>* pattern, ULONG* size);
// True once for a service named with GdiFailNext.
bool GdiShouldFail(const char* service);
