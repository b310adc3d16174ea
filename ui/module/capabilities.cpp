// DrvDeviceCapabilities: what the printer offers, from a validated record and
// the device tables.
#include <algorithm>
#include <cstring>

#include "common/devmode/devmode.h"
#include "common/devmode/forms.h"
#include "common/misc/misc.h"
#include "common/trace/trace.h"
#include "platform/forms/forms.h"
#include "platform/gdi/gdi.h"
#include "platform/module/module.h"
#include "platform/spooler/spooler.h"
#include "ui/model/resources.h"
#include "ui/module/psui.h"
#include "ui/module/ui_entry.h"

namespace {

// Writes n items of T through a bounded output: a null output only counts.
template <typename T>
class Out {
public:
    // Keeps the caller's buffer and its byte length, so every write below is checked against that
    // length; a null buffer turns the object into a counter that accepts every index.
    Out(void* out, size_t bytes) : out_(static_cast<uint8_t*>(out)), bytes_(bytes) {}
    // Stores value in slot index. The slot must end within the buffer: a uint16_t at index 3 needs
    // 4 * 2 = 8 bytes, so a 6-byte buffer fails it. With no buffer it reports success without
    // writing, which lets the callers count.
    bool Put(size_t index, const T& value) {
        if (!out_) return true;
        if ((index + 1) * sizeof(T) > bytes_) return false;
        std::memcpy(out_ + index * sizeof(T), &value, sizeof(T));
        return true;
    }
    // Writes name into a fixed slot of units UTF-16 units, cut to units - 1 and zero-padded, so
    // each slot is terminated. buf holds 64 units, so units must not exceed 64. With 64 units,
    // slot 2 starts at byte 2 * 64 * 2 = 256.
    bool PutName(size_t index, const std::u16string& name, size_t units) {
        if (!out_) return true;
        if ((index + 1) * units * 2 > bytes_) return false;
        char16_t buf[64] = {};
        std::copy_n(name.begin(), std::min(name.size(), units - 1), buf);
        std::memcpy(out_ + index * units * 2, buf, units * 2);
        return true;
    }

private:
    uint8_t* out_;
    size_t bytes_;
};

// String loader handed to the in-process module below, so the form database can read paper names
// from this module's resources.
int LoadString(uint32_t id, char16_t* buffer, int cch) { return Tq482_LoadStringW(id, buffer, cch); }

// Logs the cause at level 4 and gives -1, the failure result of the capabilities call.
LONG Fail(const char* what) {
    Dbg_Msg(4, "%s", what);
    return -1;
}

}  // namespace

// Each answer comes from the driver defaults with the caller's record validated over them, or from
// the constant device tables. List capabilities return the count of items and write them only when
// an output buffer is given. Fixed capabilities return a constant. Any failure, and any capability
// not listed here, returns -1.
extern "C" LONG DrvDeviceCapabilities(HANDLE printer, const char16_t* deviceName, WORD capability, void* output,
                                      size_t outputBytes, const void* record, size_t recordBytes) {
    DBG_SCOPE(1, "DrvDeviceCapabilities");
    DRVDEVMODE dm;
    // The defaults are built first, so a call with no record still answers from the defaults.
    if (!SetDefaultDevMode(&dm, deviceName, UI_Metric())) return Fail("SetDefaultDevMode fail!");
    if (record && !ValidateSetDevMode(&dm, record, recordBytes)) return Fail("ValidateSetDevMode fail!");
    LONG n = 0;
    switch (capability) {
        case DC_FIELDS:
            return static_cast<LONG>(dm.dm.dmFields);
        case DC_PAPERS:
        case DC_PAPERSIZE:
        case DC_PAPERNAMES: {
            // A module whose only export is the string loader, freed as soon as the forms are
            // read.
            tq482::platform::ModuleHandle self = tq482::platform::MakeInProcessModule(
                {{tq482::platform::kLoadStringExport, reinterpret_cast<void*>(&LoadString)}});
            int count = 0;
            // The printer's own forms are used when there is a printer handle; otherwise the
            // system forms are used.
            auto forms = GetDatabaseForms(self, printer ? PrinterForms(printer) : &tq482::platform::SystemForms(),
                                          &count, gPaperTable);
            tq482::platform::FreeModule(self);
            if (!forms) return Fail("MEMALLOC fail!");
            // Three typed views of the same buffer. Only the view that matches the capability
            // writes.
            Out<uint16_t> codes(output, outputBytes);
            Out<int32_t> sizes(output, outputBytes);
            Out<char16_t> names(output, outputBytes);
            for (int i = 0; i < count; ++i) {
                const LOGICAL_FORM& f = forms[i];
                bool ok = true;
                if (capability == DC_PAPERS) ok = codes.Put(i, f.PaperCode);
                if (capability == DC_PAPERSIZE)
                    ok = sizes.Put(2 * i, f.fi1.Size.cx / 100) && sizes.Put(2 * i + 1, f.fi1.Size.cy / 100);
                if (capability == DC_PAPERNAMES) ok = names.PutName(i, f.szName, 64);
                // A buffer too short for item i returns -1, even though the earlier items are
                // already written.
                if (!ok) return -1;
            }
            // The count is returned even when no buffer was given, so a call with a null buffer
            // tells the caller how many items to allow for.
            return count;
        }
        case DC_MINEXTENT:
        case DC_MAXEXTENT: {
            // A minimum starts at UINT32_MAX and a maximum at 0, and l starts from the same value
            // as w. With no enabled paper rows, a minimum query gives 0x7FFF for both halves.
            uint32_t w = capability == DC_MINEXTENT ? UINT32_MAX : 0, l = w;
            for (int i = 0; gPaperTable[i].code != 0; ++i) {
                if (!gPaperTable[i].enabled) continue;
                // Table widths and lengths are divided by 10.
                const uint32_t pw = gPaperTable[i].width / 10, pl = gPaperTable[i].length / 10;
                w = capability == DC_MINEXTENT ? std::min(w, pw) : std::max(w, pw);
                l = capability == DC_MINEXTENT ? std::min(l, pl) : std::max(l, pl);
            }
            // Length goes in the high 16 bits and width in the low 16 bits, each capped at 0x7FFF.
            // A width of 2100 and a length of 2970 give (2970 << 16) | 2100.
            return static_cast<LONG>((std::min<uint32_t>(l, 0x7FFF) << 16) | std::min<uint32_t>(w, 0x7FFF));
        }
        case DC_BINS:
        case DC_BINNAMES: {
            Out<uint16_t> codes(output, outputBytes);
            Out<char16_t> names(output, outputBytes);
            // n counts only enabled rows, so the output has no gaps for disabled trays.
            for (int i = 0; gTrayTable[i].code != 0; ++i) {
                if (!gTrayTable[i].enabled) continue;
                const bool ok = capability == DC_BINS ? codes.Put(n, gTrayTable[i].code)
                                                      : names.PutName(n, UI_String(gTrayTable[i].nameRes), 24);
                if (!ok) return -1;
                ++n;
            }
            return n;
        }
        case DC_DUPLEX:
            Dbg_Msg(1, "DC_DUPLEX dwRet = %d", 0);
            return 0;
        case DC_SIZE: return DM_SIZE_401;
        case DC_EXTRA: return PRIVDEVMODE_SIZE;
        case DC_VERSION: return DM_SPECVERSION;
        case DC_DRIVER: return DRIVER_VERSION;
        // Each enabled resolution is written as two int32 values, x dpi then y dpi, at positions
        // 2n and 2n + 1.
        case DC_ENUMRESOLUTIONS: {
            Out<int32_t> pairs(output, outputBytes);
            for (int i = 0; gResolutionTable[i].code != 0; ++i) {
                if (!gResolutionTable[i].enabled) continue;
                if (!pairs.Put(2 * n, gResolutionTable[i].xDpi) || !pairs.Put(2 * n + 1, gResolutionTable[i].yDpi))
                    return -1;
                ++n;
            }
            return n;
        }
        case DC_FILEDEPENDENCIES: return 0;
        case DC_TRUETYPE: return 1;
        case DC_ORIENTATION: return 270;
        case DC_COPIES: return kMaxCopies;
        case DC_COLLATE: return 1;
        case DC_MEDIAREADY: {
            // When MISC_IsDTM is true, no ready media are reported.
            if (MISC_IsDTM()) return 0;
            Out<char16_t> names(output, outputBytes);
            for (int i = 0; gPaperTable[i].code != 0; ++i) {
                if (!gPaperTable[i].enabled) continue;
                if (!names.PutName(n, UI_String(gPaperTable[i].nameRes), 64)) return -1;
                ++n;
            }
            return n;
        }
        case DC_STAPLE:
        case DC_PRINTRATEPPM:
        case DC_COLORDEVICE:
            return 0;
        case DC_MEDIATYPENAMES:
        case DC_MEDIATYPES: {
            // Media codes are written as uint32_t, unlike bin and paper codes, which are written
            // as uint16_t.
            Out<uint32_t> codes(output, outputBytes);
            Out<char16_t> names(output, outputBytes);
            for (int i = 0; gMediaTable[i].code != 0; ++i) {
                if (!gMediaTable[i].enabled) continue;
                const bool ok = capability == DC_MEDIATYPES ? codes.Put(n, gMediaTable[i].code)
                                                            : names.PutName(n, UI_String(gMediaTable[i].nameRes), 64);
                if (!ok) return -1;
                ++n;
            }
            return n;
        }
        default:
            return -1;
    }
}
