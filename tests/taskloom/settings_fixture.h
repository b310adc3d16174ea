// A settings file of the utility written line by line into the test's root.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/settings/settings.h"
#include "platform/locations/locations.h"

namespace taskloom_test {

// The user's picture folder (the default save folder's parent) inside the
// test's root, never the real home.
inline void PrivatePictures() {
    const auto pictures = tq482::platform::Locate(tq482::platform::Location::Root) / "Pictures";
    ::setenv("XDG_PICTURES_DIR", pictures.c_str(), 1);
}

inline std::filesystem::path FreshFile(const std::string& name) {
    PrivatePictures();
    const auto dir = tq482::platform::Locate(tq482::platform::Location::Root) / "settings";
    std::filesystem::create_directories(dir);
    const auto file = dir / name;
    std::filesystem::remove(file);
    return file;
}

inline tq482::app::Settings WriteSettings(const std::string& name, const std::string& text) {
    const auto file = FreshFile(name);
    std::ofstream(file) << text;
    return tq482::app::Settings(file);
}

}  // namespace taskloom_test
