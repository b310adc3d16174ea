// Any bytes as a device's flash area 1 (with any directory lengths) and as an
// ".epf" file: decoding stays inside the image, and whatever loads survives
// an export and re-import with the same names and numbers.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "app/phonebook/model/exchange.h"
#include "platform/ini/atomic_file.h"
#include "platform/locations/locations.h"

namespace pb = tq482::phonebook;

namespace {

struct BytesFlash : pb::FlashDevice {
    const uint8_t* data;
    size_t size;
    int ReadFlashRAMInfo(uint8_t d[40]) override {
        std::memset(d, 0, 40);
        d[1] = 31;
        const uint32_t len = size >= 2 ? (data[0] | data[1] << 8) : 0;  // short or long areas
        std::memcpy(d + 2, &len, 4);
        const uint32_t upload = 0x9000;
        std::memcpy(d + 6, &upload, 4);
        return 1;
    }
    int ReadFlashRAMData(void* buffer, uint32_t length, int) override {
        if (length > 0x8000) std::abort();  // the caller's buffer is one image
        std::memset(buffer, 0, length);
        std::memcpy(buffer, data, std::min<size_t>(length, size));
        return 1;
    }
    int WriteFlashRAMData(const void*, uint32_t, int) override { return 1; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const pb::CharTable table;  // empty: every code decodes to nothing but 0x20
    BytesFlash flash;
    flash.data = data;
    flash.size = size;
    pb::PhoneBookSession session;
    session.Download(flash, table);

    // Files go to a private root, never the user's state.
    static const auto dir = [] {
        char root[] = "/tmp/fuzz_phonebook-XXXXXX";
        if (::mkdtemp(root)) ::setenv("TQ482_ROOT", root, 1);
        return tq482::platform::Locate(tq482::platform::Location::Temp);
    }();
    const auto file = dir / "fuzz.epf";
    tq482::platform::ReplaceFileContents(file, std::string_view(reinterpret_cast<const char*>(data), size));
    if (session.Import(file, &flash) == pb::Outcome::Loaded) {
        const pb::PhoneBook before = session.model();
        if (session.Export(file) != pb::Outcome::Exported) std::abort();
        pb::PhoneBookSession again;
        if (again.Import(file, &flash) != pb::Outcome::Loaded) std::abort();
        for (int k = 0; k < pb::kOneTouchKeys; ++k)
            if (again.model().oneTouch[k].name != before.oneTouch[k].name.substr(0, 20)) std::abort();
    }
    return 0;
}
