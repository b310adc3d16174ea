// UTF-8 <-> UTF-16 conversion for the seams whose strings are UTF-8 (INI
// files, paths, logs) and the records that hold UTF-16 (settings record,
// watermark items, form names). Malformed input becomes U+FFFD; never throws.
#pragma once
#include <string>
#include <string_view>

namespace tq482::platform {

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
// Whether the text survives a trip through UTF-8 unchanged: no unpaired
// surrogate (which would come back as U+FFFD).
bool IsWellFormedUtf16(std::u16string_view text);

}  // namespace tq482::platform
