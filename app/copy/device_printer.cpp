/*
 * Links the selected scanning device to a CUPS queue. It parses each queue's device URI and
 * compares it with the selection, lists the system's queues, and submits a file to a queue as a
 * raw job.
 */
#include "app/copy/device_printer.h"

#include <cups/cups.h>

#include "platform/device/device_uri.h"

namespace tq482::copy {

bool UriNamesDevice(const std::string& deviceUri, const platform::DeviceSelection& device) {
    platform::DeviceUri uri;
    std::string error;
    if (!platform::ParseDeviceUri(deviceUri, uri, error)) return false;
    switch (device.kind) {
        case platform::DeviceKind::Simulator:
            // A simulator matches only a URI naming the same socket path; a USB selection matches
            // any USB URI.
            return uri.kind == platform::DeviceUri::Kind::Simulator && uri.socketPath == device.socketPath;
        case platform::DeviceKind::Usb: return uri.kind == platform::DeviceUri::Kind::Usb;
        case platform::DeviceKind::Invalid: return false;
    }
    return false;
}

std::string PickDeviceQueue(const std::vector<QueueInfo>& queues, const platform::DeviceSelection& device) {
    std::string found;
    for (const QueueInfo& q : queues)
        if (UriNamesDevice(q.deviceUri, device)) found = q.name;
    return found;
}


std::vector<QueueInfo> ListQueues() {
    std::vector<QueueInfo> queues;
    cups_dest_t* dests = nullptr;
    const int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    for (int i = 0; i < n; ++i) {
        // Only each destination's base queue is listed, not its instances, so every name appears
        // once.
        if (dests[i].instance) continue;
        const char* uri = cupsGetOption("device-uri", dests[i].num_options, dests[i].options);
        queues.push_back({dests[i].name, uri ? uri : ""});
    }
    cupsFreeDests(n, dests);
    return queues;
}

DevicePrinter FindDevicePrinter() {
    const platform::DeviceSelection device = platform::SelectedDevice();
    const std::vector<QueueInfo> queues = ListQueues();
    DevicePrinter found;
    for (size_t i = 0; i < queues.size(); ++i)
        if (UriNamesDevice(queues[i].deviceUri, device)) found = {queues[i].name, static_cast<int>(i)};
    return found;
}

bool SubmitRawJob(const std::string& queue, const std::string& file, const std::string& title, std::string& error) {
    cups_option_t* options = nullptr;
    // "raw" asks CUPS to pass the file to the queue without filtering it.
    const int count = cupsAddOption("raw", "true", 0, &options);
    const int job = cupsPrintFile2(CUPS_HTTP_DEFAULT, queue.c_str(), file.c_str(), title.c_str(), count, options);
    cupsFreeOptions(count, options);
    // cupsPrintFile2 returns the new job's id, or 0 when the job is not accepted.
    if (job <= 0) {
        const char* why = cupsLastErrorString();
        error = "the print queue " + queue + " refused the job: " + (why ? why : "unknown error");
        return false;
    }
    return true;
}

}  // namespace tq482::copy
