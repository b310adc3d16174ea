// Any bytes as the utility's settings file: the start-up merge and the
// panel's application list must hold their limits whatever the file says.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/core/applist.h"
#include "app/settings/defaults.h"
#include "app/settings/settings.h"
#include "platform/ini/profile.h"

using namespace tq482;

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

const std::filesystem::path& ScratchFile() {
    static const std::filesystem::path file = [] {
        std::string dir = (std::filesystem::temp_directory_path() / "fuzz-taskloom-XXXXXX").string();
        Check(::mkdtemp(dir.data()) != nullptr);
        return std::filesystem::path(dir) / "settings.ini";
    }();
    return file;
}

app::DefaultSet Defaults() {
    app::DefaultSet d;
    d.entries = {{"To File", "Scan to File", "", -1, 1, "/p", 0, 0},
                 {"Email", "E-mail", "", -1, 1, "/p", 0, 0},
                 {"Paint", "Paint", "/usr/bin/pinta", -1, -1, "/p", 1, 1},
                 {"Word", "Word", "/opt/word", 0, -1, "/p", 0, 1}};
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const platform::IniEditor old(bytes);
    platform::IniEditor merged = old;
    app::MergeSettings(old, merged, Defaults());

    // The merged list: a count the panel can hold, every entry named with its own index.
    const std::string* count = merged.Find("ApInfo", "ApNumber");
    Check(count != nullptr);
    const int n = platform::ParseProfileInt(*count);
    Check(n >= 4 && n <= app::kMaxDestinations + 1);
    for (int i = 0; i < n; ++i) {
        const std::string* fname = merged.Find(std::to_string(i), "FName");
        Check(fname && fname->size() > 1 && fname->substr(fname->rfind('|') + 1) == std::to_string(i));
    }
    for (const char* k : {"4", "5", "6"})
        if (const std::string* v = merged.Find("BtnNo", k)) {
            const int b = platform::ParseProfileInt(*v);
            Check(b >= 0 && b < n);
        }

    // The old file as it stands, for the panel's list at a width from the input.
    std::ofstream(ScratchFile(), std::ios::binary | std::ios::trunc) << bytes;
    const app::Settings settings(ScratchFile());
    const int width = size ? data[0] % 64 : 8;
    const app::AppListBlock block = app::BuildAppList(settings, 16, width);
    Check(block.bytes.size() <= app::kAppListMaxBytes);
    Check(block.bytes.size() == 8 + block.order.size() * width);
    for (int d : block.order) Check(d >= 0 && d < settings.DestinationCount());
    return 0;
}
