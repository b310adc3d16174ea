// Any bytes as the status report, the stored printer name and a whole shared
// data file: the codes stay within their bounds and count, and parsing never
// reads outside the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/ini/profile.h"
#include "statusmon/monitor/shared_data.h"
#include "statusmon/monitor/status_codes.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tq482::statusmon;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto codes = GetErrCode(text);
    Check(codes.size() <= kMaxStatusCodes);
    for (int c : codes) Check(c >= 0 && c <= 65535 && c != kCodeDropped);

    const std::string name = DecodePrinterName(text);
    Check(name.size() <= text.size());

    const tq482::platform::IniEditor ini(text);
    if (const std::string* status = ini.Find(kSectionPrinter, "Status"))
        Check(GetErrCode(*status).size() <= kMaxStatusCodes);
    return 0;
}
