// Entry point of every test program. CTest runs each test case as its own
// process, two at a time, so each process gets its own state root below the
// one the runner names: cases of one program never share INI files, locks or
// sockets. The folder is removed again when every case passed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    std::filesystem::path root;
    if (const char* base = std::getenv("TQ482_ROOT"); base && *base) {
        root = std::filesystem::path(base) / ("run-" + std::to_string(::getpid()));
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
        std::filesystem::create_directories(root, ec);
        ::setenv("TQ482_ROOT", root.c_str(), 1);
    }
    const int rc = RUN_ALL_TESTS();
    if (rc == 0 && !root.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    return rc;
}
