// Loading a code module (shared library) by path and looking up its exports,
// the way the graphics engine loads the render module and the render module
// loads the UI module as a resource module.
//
// A resource module exports its string table as
//   extern "C" int Tq482_LoadStringW(uint32_t id, char16_t* buffer, int cch);
// which copies string `id` (zero-terminated, cut to cch - 1 units) and returns
// its length in units, 0 when there is no such string.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace tq482::platform {

struct Module;
using ModuleHandle = Module*;

// Loads the module at path (its own dependencies resolved now, its symbols
// kept private). Returns null on failure; LastModuleError() tells why.
ModuleHandle LoadModule(const std::filesystem::path& path);
// Releases a handle from LoadModule or MakeInProcessModule; null is ignored.
void FreeModule(ModuleHandle module);
// Address of an exported symbol, or null (also for a null module).
void* GetModuleSymbol(ModuleHandle module, const char* name);
// Text of the last LoadModule failure of this thread.
std::string LastModuleError();

// Test double: a module whose exports are the given addresses.
ModuleHandle MakeInProcessModule(std::map<std::string, void*> exports);

using LoadStringWFn = int (*)(uint32_t id, char16_t* buffer, int cch);
inline constexpr const char* kLoadStringExport = "Tq482_LoadStringW";
// String resource `id` of the module through its Tq482_LoadStringW export.
// Returns the length copied; 0 (buffer emptied) when the module, the export or
// the string is missing.
int LoadStringW(ModuleHandle module, uint32_t id, char16_t* buffer, int cch);

}  // namespace tq482::platform
