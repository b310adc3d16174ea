// A hive file of arbitrary bytes: opening, enumerating and reading must not
// crash, and any value read must store and read back unchanged under its
// own name (the %XX escaping of names and text round-trips).
#include "platform/registry/registry.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace tq482::platform;

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

int g_writes = 0;

void Walk(const std::string& path, int depth) {
    RegKey key;
    if (RegKey::Open(RegRoot::LocalMachine, path, key) != RegStatus::Ok) return;
    std::vector<RegValue> values;
    Check(key.EnumValues(values) == RegStatus::Ok);
    for (const RegValue& v : values) {
        RegValue again;
        Check(key.GetValue(v.name, again) == RegStatus::Ok);
        Check(again.type == v.type && again.text == v.text && again.dword == v.dword);
        if (g_writes++ >= 4) continue;  // writes are slow: a few per input
        RegStatus st = v.type == RegType::Dword ? key.SetDword(v.name, v.dword) : key.SetString(v.name, v.text);
        Check(st == RegStatus::Ok);
        Check(key.GetValue(v.name, again) == RegStatus::Ok);
        Check(again.type == v.type && again.text == v.text && again.dword == v.dword);
    }
    if (depth >= 4) return;
    std::vector<std::string> children;
    Check(key.EnumSubKeys(children) == RegStatus::Ok);
    for (const std::string& child : children) Walk(path.empty() ? child : path + "\\" + child, depth + 1);
}

}  // namespace

std::string g_root;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A private state root, so fuzzing never touches the user's real store.
    char dir[] = "/tmp/fuzz_registry.XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    g_root = dir;
    setenv("TQ482_ROOT", dir, 1);
    std::atexit([] { std::filesystem::remove_all(g_root); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::ofstream(RegStoreFile(RegRoot::LocalMachine), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    g_writes = 0;
    Walk("", 0);
    return 0;
}
