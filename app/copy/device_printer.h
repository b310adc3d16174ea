// The print queue that belongs to the device, and handing a finished printer
// data stream to it. The device's queue is the one whose device URI names
// the device the scanner driver talks to: tq482://sim/SOCKET for the
// simulator of TQ482_DEVICE, a tq482://usb URI for the device on USB. When
// several match, the last in the print system's order wins.
#pragma once
#include <string>
#include <vector>

#include "platform/device/device_select.h"

namespace tq482::copy {

struct QueueInfo {
    std::string name;
    std::string deviceUri;
};

// Whether a queue's device URI (percent-escapes allowed) names the selected device.
bool UriNamesDevice(const std::string& deviceUri, const platform::DeviceSelection& device);

// The device's queue among these, or empty.
std::string PickDeviceQueue(const std::vector<QueueInfo>& queues, const platform::DeviceSelection& device);

// The local queues of the print system the process talks to (CUPS_SERVER or
// the default), with their device URIs; empty when it cannot be reached.
std::vector<QueueInfo> ListQueues();

// The device's queue for the device TQ482_DEVICE selects, and its position
// among the local queues (0 when none matches).
struct DevicePrinter {
    std::string name;
    int position = 0;
};
DevicePrinter FindDevicePrinter();

// Sends a printer data stream file to a queue as it is (a raw job, no
// filter, no options beyond the job's title): the queue's own settings are
// left as they are. False with the print system's reason on failure.
bool SubmitRawJob(const std::string& queue, const std::string& file, const std::string& title, std::string& error);

}  // namespace tq482::copy
