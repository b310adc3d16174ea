// Any bytes as an incoming settings record, whatever sizes it claims: the
// merge, the copy in both directions and the form check must stay within the
// buffers and always leave a record the driver can use.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/devmode/devmode.h"
#include "common/devmode/forms.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy, so reading one byte past the input is caught.
    std::vector<uint8_t> in(data, data + size);
    const void* src = in.empty() ? nullptr : in.data();

    DRVDEVMODE dst;
    SetDefaultDevMode(&dst, u"fuzz", true);
    ValidateSetDevMode(&dst, src, in.size());
    Check(dst.dm.dmSize == 220 && dst.dm.dmDriverExtra == 814 && dst.dm.dmSpecVersion == 0x0401);
    Check(dst.pdm.dwPrivDATA == PRIVDEVMODE_SIGNATURE);
    Check(dst.pdm.Density >= 1 && dst.pdm.Density <= 7);
    Check(dst.dm.dmCopies >= 1 && dst.dm.dmCopies <= 99 && dst.dm.dmScale >= 25 && dst.dm.dmScale <= 400);
    if (dst.dm.dmPaperSize == DMPAPER_USER)
        Check(dst.dm.dmPaperWidth >= kUserPaperMinWidth && dst.dm.dmPaperWidth <= kUserPaperMaxWidth &&
              dst.dm.dmPaperLength >= kUserPaperMinLength && dst.dm.dmPaperLength <= kUserPaperMaxLength);

    tq482::platform::MemoryForms forms;
    ValidateDevModeForm(nullptr, &forms, &dst.dm, gPaperTable);
    Check(dst.dm.dmPaperWidth > 0 && dst.dm.dmPaperLength > 0);

    // The input as the caller's record of the UI's hand-back, and as the
    // destination of a copy.
    std::vector<uint8_t> out(in.size());
    ConvertDevmodeOut(&dst, src, in.size(), out.empty() ? nullptr : out.data(), out.size());
    std::vector<uint8_t> target = in;
    ConvertDevmode(&dst, sizeof dst, target.empty() ? nullptr : target.data(), target.size());
    return 0;
}
