// A fresh folder per test under the runner's TQ482_ROOT, and file helpers.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace tq482::platform::testing {

// Gives each test its own folder, TQ482_ROOT/ini/<test name> or testroot/ini/<test name> when the
// variable is unset. It must run inside a test, and it empties the folder first so files from an
// earlier run cannot leak in.
inline std::filesystem::path FreshTestDir() {
    const char* base = std::getenv("TQ482_ROOT");
    std::filesystem::path dir = std::filesystem::path(base ? base : "testroot") / "ini" /
                                ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

inline void WriteBytes(const std::filesystem::path& file, std::string_view bytes) {
    std::ofstream(file, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// Reads the whole file as raw bytes; an unopenable file gives an empty string.
inline std::string ReadBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace tq482::platform::testing
