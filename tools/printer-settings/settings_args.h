// Command line of tq482-printer-settings.
#pragma once
#include <string>
#include <utility>
#include <vector>

struct SettingsArgs {
    char model = 'a';
    std::string printer;                                     // --printer NAME
    std::string save;                                        // --save FILE
    std::vector<std::pair<std::string, std::string>> sets;  // --set FIELD=VALUE, in order
    bool show = false;
    bool capabilities = false;
    bool device = false;                                     // --device: the device page
    std::string preview;                                     // --render-preview WxH -o PNG
    int previewWidth = 0, previewHeight = 0;
    std::string screenshot;                                  // --screenshot PAGE PNG
    int screenshotPage = 0;
    bool help = false;
};

// False with a sentence naming the option when the line is not usable.
bool ParseSettingsArgs(int argc, char** argv, SettingsArgs* out, std::string* error);
std::string SettingsUsage();
