#include "platform/device/device_uri.h"

#include <cctype>
#include <cstring>

namespace tq482::platform {
namespace {

constexpr const char* kScheme = "tq482://";

bool Unescape(const std::string& in, std::string& out) {
    out.clear();
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out += in[i];
            continue;
        }
        // Each '%' needs two hex digits after it. A '%' among the last two characters fails
        // instead of reading past the string.
        if (i + 2 >= in.size() || !std::isxdigit(static_cast<unsigned char>(in[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(in[i + 2])))
            return false;
        const char c = static_cast<char>(std::stoi(in.substr(i + 1, 2), nullptr, 16));
        // An escaped zero byte is refused, so a decoded value never holds an embedded NUL.
        if (c == '\0') return false;
        out += c;
        i += 2;
    }
    return true;
}

}  // namespace

std::string EscapeUriPath(const std::string& in) {
    std::string out;
    const char* hex = "0123456789ABCDEF";
    for (unsigned char c : in) {
        if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // A space, for example, becomes %20, with the high nibble first.
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

bool ParseDeviceUri(const std::string& uri, DeviceUri& out, std::string& error) {
    out = {};
    if (uri.rfind(kScheme, 0) != 0) {
        error = "not a tq482:// device URI: " + uri;
        return false;
    }
    std::string rest = uri.substr(std::strlen(kScheme));
    std::string host = rest.substr(0, rest.find('/'));
    std::string path = rest.size() > host.size() ? rest.substr(host.size() + 1) : "";
    if (auto q = path.find('?'); q != std::string::npos) path.resize(q);
    std::string value;
    if (!Unescape(path, value)) {
        error = "bad percent-escape in " + uri;
        return false;
    }
    if (host == "usb") {
        out.kind = DeviceUri::Kind::Usb;
        // A usb URI may carry an empty serial and still succeed.
        out.serial = value;
        return true;
    }
    if (host == "sim") {
        if (value.empty()) {
            error = "the simulator URI names no socket: " + uri;
            return false;
        }
        out.kind = DeviceUri::Kind::Simulator;
        // A missing leading slash is added, so the example above yields /tmp/s.
        out.socketPath = value[0] == '/' ? value : "/" + value;
        return true;
    }
    error = "unknown device kind '" + host + "' in " + uri + " (usb or sim)";
    return false;
}

}  // namespace tq482::platform
