// Keeps a test binary's machine state private: ctest sets TQ482_ROOT; a test
// run by hand gets a fresh folder instead of the user's real state.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

inline void EnsurePrivateRoot() {
    const char* root = std::getenv("TQ482_ROOT");
    if (root && *root) return;
    std::string dir = ::testing::TempDir() + "tq482-root-XXXXXX";
    if (mkdtemp(dir.data())) setenv("TQ482_ROOT", dir.c_str(), 1);
}
