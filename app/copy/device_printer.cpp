#include "app/copy/device_printer.h"

#include <cups/cups.h>

#include <cctype>

namespace tq482::copy {
namespace {

constexpr std::string_view kScheme = "tq482://";

// The URI with its percent-escapes undone; empty when one is malformed or a NUL.
std::string Unescape(std::string_view in) {
    std::string out;
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out += in[i];
            continue;
        }
        if (i + 2 >= in.size() || !std::isxdigit(static_cast<unsigned char>(in[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(in[i + 2])))
            return {};
        const char c = static_cast<char>(std::stoi(std::string(in.substr(i + 1, 2)), nullptr, 16));
        if (c == '\0') return {};
        out += c;
        i += 2;
    }
    return out;
}

}  // namespace

bool UriNamesDevice(const std::string& deviceUri, const platform::DeviceSelection& device) {
    if (deviceUri.rfind(kScheme, 0) != 0) return false;
    std::string rest = Unescape(std::string_view(deviceUri).substr(kScheme.size()));
    if (const size_t q = rest.find('?'); q != std::string::npos) rest.resize(q);
    switch (device.kind) {
        case platform::DeviceKind::Simulator: {
            if (rest.rfind("sim/", 0) != 0) return false;
            std::string socket = rest.substr(4);
            if (socket.empty() || socket[0] != '/') socket.insert(0, "/");
            return socket == device.socketPath;
        }
        case platform::DeviceKind::Usb: return rest == "usb" || rest.rfind("usb/", 0) == 0;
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
    const int count = cupsAddOption("raw", "true", 0, &options);
    const int job = cupsPrintFile2(CUPS_HTTP_DEFAULT, queue.c_str(), file.c_str(), title.c_str(), count, options);
    cupsFreeOptions(count, options);
    if (job <= 0) {
        const char* why = cupsLastErrorString();
        error = "the print queue " + queue + " refused the job: " + (why ? why : "unknown error");
        return false;
    }
    return true;
}

}  // namespace tq482::copy
