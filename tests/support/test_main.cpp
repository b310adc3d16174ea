// Entry point of every test program. CTest runs each test case as its own
// process, two at a time, so each process gets its own state root below the
// one the runner names: cases of one program never share INI files, locks or
// sockets (programs the tests start inherit it). A test program run by hand,
// without TQ482_ROOT, gets a fresh temporary root instead of the user's real
// state. The folder is removed again when every case passed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    std::filesystem::path root;
    std::error_code ec;
    if (const char* base = std::getenv("TQ482_ROOT"); base && *base) {
        root = std::filesystem::path(base) / ("run-" + std::to_string(::getpid()));
        std::filesystem::remove_all(root, ec);
        std::filesystem::create_directories(root, ec);
    } else {
        std::string dir = ::testing::TempDir() + "tq482-root-XXXXXX";
        if (::mkdtemp(dir.data())) root = dir;
    }
    if (!root.empty()) ::setenv("TQ482_ROOT", root.c_str(), 1);
    const int rc = RUN_ALL_TESTS();
    if (rc == 0 && !root.empty()) std::filesystem::remove_all(root, ec);
    return rc;
}
