/*
 * Turns a driver status code into the text a message box shows, and hands text and code messages
 * to the sink. A code's text comes from the reporter's own table when TextForDeviceCode knows the
 * code, else from the driver's language file. Without a sink nothing is reported.
 */
#include "app/core/reporter.h"

#include "app/texts/texts.h"
#include "platform/ini/profile.h"
#include "platform/registry/registry.h"

namespace tq482::app {

// Several codes share one text, for example 172 and 173; 0 marks a code with no text of its own.
int TextForDeviceCode(int code) {
    switch (code) {
        case 107: return 10224;
        case 123: case 129: return 10217;
        case 150: return 10225;
        case 151: return 10226;
        case 152: return 10227;
        case 155: return 10228;
        case 157: return 10229;
        case 159: return 10245;
        case 162: return 10230;
        case 172: case 173: return 10231;
        case 174: case 175: return 10232;
        case 177: return 10233;
        case 179: return 10234;
        case 222: case 250: case 251: return 10235;
        default: return 0;
    }
}

std::string DriverLanguageText(int code) {
    platform::RegKey key;
    std::string file;
    if (platform::RegKey::Open(platform::RegRoot::LocalMachine, "Software\\Pellwood\\TWAIN", key) !=
            platform::RegStatus::Ok ||
        key.GetString("DSLOC", file) != platform::RegStatus::Ok || file.empty())
        return "";
    const std::string section = platform::GetProfileString(file, "LANGUAGE", "LANGUAGE", "");
    if (section.empty()) return "";
    return platform::GetProfileString(file, section, "Err" + std::to_string(code), "");
}

// Example: code 150 gives text 10216, ":150 " and text 10225, while code 159 gives text 10245
// alone.
std::string DeviceCodeMessage(int code) {
    const int number = TextForDeviceCode(code);
    const std::string text = number ? Text(number) : DriverLanguageText(code);
    if (code == 129 || code == 159 || code == 162) return text;
    return Text(10216) + ":" + std::to_string(code) + " " + text;
}

void MessageReporter::ReportText(int textNumber, MessageKind kind) const {
    if (sink_) sink_({Text(textNumber), kind, textNumber, -1});
}

void MessageReporter::ReportDevice(int code, MessageKind kind) const {
    // textNumber is 0 for codes whose text came from the language file.
    if (sink_) sink_({DeviceCodeMessage(code), kind, TextForDeviceCode(code), code});
}

}  // namespace tq482::app
