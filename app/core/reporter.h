// The message reporter: one message box for a text number or a driver
// status code. The box itself is a seam (`MessageSink`) the window layer
// fills; tests record what would be shown.
#pragma once
#include <filesystem>
#include <functional>
#include <string>

namespace tq482::app {

enum class MessageKind { Error = 0, Warning = 1, Information = 2 };

struct Message {
    std::string text;
    MessageKind kind = MessageKind::Error;
    int textNumber = 0;   // the text table number shown (0: none)
    int deviceCode = -1;  // the driver code reported, or -1
};

using MessageSink = std::function<void(const Message&)>;

// The text number a driver status code has in the reporter's own table; 0
// when the driver's language file gives its text.
int TextForDeviceCode(int code);

// The driver's language file's text for a code: the INI at DSLOC of the
// driver's registry key, section named by [LANGUAGE] LANGUAGE, key "Err<code>".
std::string DriverLanguageText(int code);

// The text a code is reported with: the text alone for 129, 159 and 162,
// else text 10216, ":", the code, a space and the text.
std::string DeviceCodeMessage(int code);

class MessageReporter {
public:
    explicit MessageReporter(MessageSink sink) : sink_(std::move(sink)) {}
    void ReportText(int textNumber, MessageKind kind) const;
    void ReportDevice(int code, MessageKind kind = MessageKind::Error) const;
    void SetSink(MessageSink sink) { sink_ = std::move(sink); }

private:
    MessageSink sink_;
};

}  // namespace tq482::app
