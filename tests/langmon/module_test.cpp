// The module as its host loads it: one export, the table it fills, and a
// document through it on a FILE port.
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <cstdio>
#include <string>
#include <vector>

#include "langmon/monitor/langmon_api.h"
#include "platform/spool_sink/spool_sink.h"

namespace tq482::langmon {
namespace {

TEST(ModuleTest, ExportsOnlyInitializeMonitorExAndItsTableWorks) {
    void* lib = ::dlopen(LANGMON_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(lib) << ::dlerror();
    auto init = reinterpret_cast<InitializeMonitorExFn>(::dlsym(lib, "InitializeMonitorEx"));
    ASSERT_TRUE(init);
    // The monitor's own code stays inside the module: one defined function.
    FILE* nm = ::popen("nm -D --defined-only " LANGMON_MODULE_PATH, "r");
    ASSERT_TRUE(nm);
    std::vector<std::string> functions;
    char line[512];
    while (std::fgets(line, sizeof line, nm)) {
        char address[64], type[8], name[400];
        if (std::sscanf(line, "%63s %7s %399s", address, type, name) == 3 && (type[0] == 'T' || type[0] == 'W'))
            functions.push_back(name);
    }
    ::pclose(nm);
    EXPECT_EQ(functions, std::vector<std::string>{"InitializeMonitorEx"});

    MONITOREX m;
    EXPECT_FALSE(init(u"", &m));
    ASSERT_TRUE(init(u"System\\Monitors\\TQ482", &m));
    EXPECT_EQ(m.dwMonitorSize, sizeof(LANGMONITOR));
    EXPECT_EQ(m.Monitor.pfnGetLastError(), platform::ERROR_INVALID_PARAMETER);  // from the empty path

    // A document on a FILE port passes through unchanged.
    auto sink = std::make_shared<platform::ScriptedSink>();
    auto pm = platform::MakeFilePortMonitor([&] {
        struct Shared : platform::SpoolSink {
            std::shared_ptr<platform::ScriptedSink> s;
            bool Write(const uint8_t* d, uint32_t n, uint32_t* w) override { return s->Write(d, n, w); }
        };
        auto p = std::make_unique<Shared>();
        p->s = sink;
        return p;
    });
    HANDLE port = nullptr;
    ASSERT_TRUE(m.Monitor.pfnOpenPortEx(u"FILE:", pm->Table(), &port));
    platform::DOC_INFO_2 info;
    ASSERT_TRUE(m.Monitor.pfnStartDocPort(port, u"TQ482", 3, 2, &info));
    const uint8_t data[] = {1, 2, 3, 0x0B, 0x04, 0x33, 0xBE};
    DWORD written = 0;
    ASSERT_TRUE(m.Monitor.pfnWritePort(port, data, sizeof data, &written));
    EXPECT_EQ(written, sizeof data);
    ASSERT_TRUE(m.Monitor.pfnEndDocPort(port));
    ASSERT_TRUE(m.Monitor.pfnClosePort(port));
    EXPECT_EQ(sink->bytes(), std::vector<uint8_t>(data, data + sizeof data));
    EXPECT_FALSE(m.Monitor.pfnClosePort(port));
    EXPECT_EQ(m.Monitor.pfnGetLastError(), platform::ERROR_INVALID_PARAMETER);
    ::dlclose(lib);
}

}  // namespace
}  // namespace tq482::langmon
