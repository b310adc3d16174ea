/*
 * Wraps dlopen and dlsym behind an opaque Module handle that holds either a real library handle
 * or, for an in-process module, a map of named addresses. GetModuleSymbol picks the lookup by
 * whether a library handle is present, and LoadStringW reaches a resource module's string export
 * through it.
 */
#include "platform/module/module.h"

#include <dlfcn.h>

namespace tq482::platform {

struct Module {
    void* library = nullptr;             // dlopen handle, or null for an in-process module
    std::map<std::string, void*> exports;
};

namespace {
thread_local std::string gLastError;
}

ModuleHandle LoadModule(const std::filesystem::path& path) {
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* why = dlerror();
        gLastError = why ? why : "cannot load " + path.string();
        return nullptr;
    }
    return new Module{library, {}};
}

void FreeModule(ModuleHandle module) {
    if (!module) return;
    if (module->library) dlclose(module->library);
    delete module;
}

void* GetModuleSymbol(ModuleHandle module, const char* name) {
    if (!module || !name) return nullptr;
    if (module->library) return dlsym(module->library, name);
    auto it = module->exports.find(name);
    return it == module->exports.end() ? nullptr : it->second;
}

std::string LastModuleError() { return gLastError; }

ModuleHandle MakeInProcessModule(std::map<std::string, void*> exports) {
    return new Module{nullptr, std::move(exports)};
}

int LoadStringW(ModuleHandle module, uint32_t id, char16_t* buffer, int cch) {
    if (!buffer || cch <= 0) return 0;
    buffer[0] = u'\0';
    auto fn = reinterpret_cast<LoadStringWFn>(GetModuleSymbol(module, kLoadStringExport));
    if (!fn) return 0;
    const int n = fn(id, buffer, cch);
    // A negative length counts as no string. A length of cch or more is clamped so the result
    // stays terminated inside the buffer; e.g. cch 8 and n 12 return 7 with buffer[7] zeroed.
    if (n <= 0 || n >= cch) {
        buffer[n <= 0 ? 0 : cch - 1] = u'\0';
        return n <= 0 ? 0 : cch - 1;
    }
    return n;
}

}  // namespace tq482::platform
