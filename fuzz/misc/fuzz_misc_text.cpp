// The text parsers of the file utilities: program parameters and the INI
// re-encoding to UTF-16.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/misc/misc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);

    size_t chars = 0;
    for (const std::string& arg : MISC_SplitParameters(text)) chars += arg.size();
    if (chars > size) std::abort();  // arguments only ever drop characters

    std::string utf16 = MISC_TextToUtf16Le(text);
    if (utf16.size() < 2 || utf16.size() % 2 != 0 || utf16.compare(0, 2, "\xFF\xFE") != 0) std::abort();
    return 0;
}
