/*
 * Reads, merges and writes printer settings records that arrive as raw bytes of a known length.
 * ConvertDevmode checks each record's claimed dmSize and dmDriverExtra against its buffer, then
 * copies the shared public prefix and the shared private tail between records of different sizes.
 * ValidateSetDevMode converts the incoming bytes into a copy of dst and then takes into dst, field
 * by field, only the values that pass the range and table checks in ValidateSetDM and
 * ValidateSetPDM. ConvertDevmodeOut goes the other way and shapes the UI's full record to the
 * caller's sizes before handing it to ConvertDevmode.
 */
#include "common/devmode/devmode.h"

#include <algorithm>
#include <cstring>

#include "common/devmode/u16.h"
#include "common/tables/tables.h"
#include "common/trace/trace.h"

namespace {

// Public-header fields every record must hold to be read at all.
constexpr size_t kHeaderBytes = offsetof(DEVMODEW, dmFields) + sizeof(uint32_t);

// The records are packed and come from arbitrary byte buffers, so fields are read and written
// through memcpy rather than through typed pointers; dmFields, for example, sits at offset 72.
template <typename T>
T LoadAt(const void* base, size_t offset) {
    T v;
    std::memcpy(&v, static_cast<const unsigned char*>(base) + offset, sizeof v);
    return v;
}
template <typename T>
void StoreAt(void* base, size_t offset, T v) {
    std::memcpy(static_cast<unsigned char*>(base) + offset, &v, sizeof v);
}

// The record's own claimed public and private sizes, as ReadSizes loads them from dmSize and
// dmDriverExtra.
struct RecordSizes {
    uint16_t size = 0;
    uint16_t extra = 0;
};

// Reads dmSize / dmDriverExtra and checks that the record they describe lies
// within the buffer. A short or oversized claim is refused.
bool ReadSizes(const void* record, size_t bytes, RecordSizes& out) {
    // kHeaderBytes is 76: dmFields starts at 72 and is four bytes long. Both size fields (68 and
    // 70) therefore lie inside what is checked here.
    if (bytes < kHeaderBytes) return false;
    out.size = LoadAt<uint16_t>(record, offsetof(DEVMODEW, dmSize));
    out.extra = LoadAt<uint16_t>(record, offsetof(DEVMODEW, dmDriverExtra));
    // Example: a record claiming 220 public and 814 private bytes is accepted only from a buffer
    // of at least 1034 bytes, and a claimed dmSize below 76 is refused whatever the buffer length.
    return out.size >= kHeaderBytes && size_t{out.size} + out.extra <= bytes;
}

bool InRange(int v, int lo, int hi) { return v >= lo && v <= hi; }

// The paper row with that code whose enabled word is exactly 1, or null.
const PaperFormat* FindEnabledPaper(int code) {
    // The table ends at the first row whose code is 0, so a code of 0 never matches. A row with
    // any enabled value other than 1 is skipped.
    for (const PaperFormat* row = gPaperTable; row->code != 0; ++row)
        if (row->code == code && row->enabled == 1) return row;
    return nullptr;
}

bool ResolutionEnabled(int code) {
    // Unlike FindEnabledPaper, any nonzero enabled value counts here.
    for (const ResolutionEntry* row = gResolutionTable; row->code != 0; ++row)
        if (row->code == code && row->enabled) return true;
    return false;
}

bool MediaEnabled(uint32_t code) {
    for (const MediaEntry* row = gMediaTable; row->code != 0; ++row)
        if (row->code == code && row->enabled) return true;
    return false;
}

}  // namespace

int SetDefaultDevMode(DRVDEVMODE* record, const char16_t* deviceName, bool metric) {
    DBG_SCOPE(1, "SetDefaultDevMode");
    // Zeroing first leaves every field not set below at 0, including dmFormName and the watermark
    // strings.
    std::memset(record, 0, sizeof *record);
    DEVMODEW& dm = record->dm;
    // The name is cut to 31 units so the 32-unit array keeps room for its terminator.
    if (deviceName) U16Set(dm.dmDeviceName, CCHDEVICENAME, U16View(deviceName, CCHDEVICENAME - 1));
    dm.dmSpecVersion = DM_SPECVERSION;
    dm.dmDriverVersion = DRIVER_VERSION;
    // Full current sizes (220 and 814), so ConvertDevmode and MyCheckDevmodeVersion see this as a
    // complete version-0x0401 record.
    dm.dmSize = sizeof(DEVMODEW);
    dm.dmDriverExtra = sizeof(PRIVDEVMODE);
    dm.dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES | DM_DEFAULTSOURCE | DM_PRINTQUALITY |
                  DM_COLOR | DM_YRESOLUTION | DM_TTOPTION | DM_COLLATE | DM_MEDIATYPE;
    dm.dmOrientation = DMORIENT_PORTRAIT;
    dm.dmPaperSize = metric ? DMPAPER_A4 : DMPAPER_LETTER;
    const PaperFormat& paper = gPaperTable[Lib_LocatePaperFormatIdx(dm.dmPaperSize)];
    // The paper table holds ten times the record's tenths-of-a-millimetre values, hence the
    // division.
    dm.dmPaperLength = static_cast<int16_t>(paper.length / 10);
    dm.dmPaperWidth = static_cast<int16_t>(paper.width / 10);
    dm.dmScale = 100;
    dm.dmCopies = 1;
    dm.dmDefaultSource = DMBIN_CASSETTE;
    dm.dmPrintQuality = 600;
    dm.dmColor = DMCOLOR_MONOCHROME;
    dm.dmDuplex = 0;
    dm.dmYResolution = 600;
    dm.dmTTOption = 1;
    dm.dmCollate = 0;
    dm.dmNup = 1;
    dm.dmMediaType = 1;
    dm.dmDitherType = 257;

    PRIVDEVMODE& pdm = record->pdm;
    pdm.dwPrivDATA = PRIVDEVMODE_SIGNATURE;
    pdm.ReverseOrder = 0;
    pdm.WMBGApply = 1;
    pdm.WMBGEnable = 0;
    pdm.NUP = 1;
    pdm.NUPLayoutStyle = 1;
    pdm.TonerSaving = 0;
    pdm.Negative = 0;
    pdm.NUPBorder = 0;
    pdm.Density = 3;
    pdm.ScaleRatio = 100;
    pdm.ScaleOption = 2;
    // The private copies of paper size, collation, copies and orientation start out equal to the
    // public fields set above.
    pdm.ScaleToPage = dm.dmPaperSize;
    pdm.DuplexEnable = 0;
    pdm.Duplex = 170;
    pdm.Feeding = 1;
    pdm.Collate = dm.dmCollate;
    pdm.Copies = dm.dmCopies;
    pdm.Orientation = dm.dmOrientation;
    pdm.QualityMode = 0;
    pdm.CenterImage = 0;
    pdm.SecuryEnable = 0;
    pdm.SecuryMode = 1;
    pdm.Rotate180 = 0;
    return 1;
}

uint16_t MyCheckDevmodeVersion(const DEVMODEW* record) {
    // Only the three known public sizes map to a fixed version. Any other size falls back to the
    // record's own dmSpecVersion, so 0 results only from an unknown size together with a zero spec
    // version.
    switch (record->dmSize) {
        case DM_SIZE_320: return 0x0320;
        case DM_SIZE_400: return 0x0400;
        case DM_SIZE_401: return 0x0401;
        default: return record->dmSpecVersion;
    }
}

namespace {

// Only the first 76 bytes are copied into a zeroed header, so this stays inside what ReadSizes has
// already checked. Callers must run ReadSizes on the record first.
uint16_t VersionOf(const void* record) {
    DEVMODEW header{};
    std::memcpy(&header, record, kHeaderBytes);
    return MyCheckDevmodeVersion(&header);
}

}  // namespace

int ConvertDevmode(const void* src, size_t srcBytes, void* dst, size_t dstBytes) {
    DBG_SCOPE(1, "ConvertDevmode");
    if (!src || !dst) {
        Dbg_Msg(4, "pdmIn or pdmOut is NULL");
        return -1;
    }
    RecordSizes in, out;
    if (!ReadSizes(src, srcBytes, in) || !ReadSizes(dst, dstBytes, out)) {
        Dbg_Msg(4, "record sizes do not fit the buffer");
        return -1;
    }
    const uint16_t srcVersion = VersionOf(src);
    const uint16_t dstVersion = VersionOf(dst);
    if (srcVersion == 0 || dstVersion == 0) {
        Dbg_Msg(4, "MyCheckDevmodeVersion fail");
        return -1;
    }
    // Saved before the copy below overwrites dst's header with src's bytes.
    const uint16_t dstDriverVersion = LoadAt<uint16_t>(dst, offsetof(DEVMODEW, dmDriverVersion));
    const size_t publicBytes = std::min(in.size, out.size);
    // memmove rather than memcpy, so overlapping source and destination buffers are still copied
    // correctly.
    std::memmove(dst, src, publicBytes);
    // Puts back dst's own version and sizes, which the copy replaced with src's.
    StoreAt(dst, offsetof(DEVMODEW, dmSpecVersion), dstVersion);
    StoreAt(dst, offsetof(DEVMODEW, dmDriverVersion), dstDriverVersion);
    StoreAt(dst, offsetof(DEVMODEW, dmSize), out.size);
    StoreAt(dst, offsetof(DEVMODEW, dmDriverExtra), out.extra);

    // Example: src 212/814 into dst 220/814 copies 212 public bytes and leaves dst's last 8 public
    // bytes as they were. It then copies 814 private bytes from src+212 to dst+220 and returns
    // 1026.
    const size_t privateBytes = std::min(in.extra, out.extra);
    std::memmove(static_cast<unsigned char*>(dst) + out.size,
                 static_cast<const unsigned char*>(src) + in.size, privateBytes);
    return static_cast<int>(publicBytes + privateBytes);
}

int ConvertDevmodeOut(const DRVDEVMODE* ui, const void* caller, size_t callerBytes, void* out,
                      size_t outBytes) {
    DBG_SCOPE(1, "ConvertDevmodeOut");
    if (!ui || !out) return 0;
    RecordSizes theirs;
    // A missing caller record, or one with sizes that do not fit or an unknown version, leaves
    // nothing to match, so the whole UI record is copied as it stands, bounded by both outBytes
    // and the record's real size.
    if (!caller || !ReadSizes(caller, callerBytes, theirs) || VersionOf(caller) == 0) {
        const size_t whole = size_t{ui->dm.dmSize} + ui->dm.dmDriverExtra;
        if (whole > outBytes || whole > sizeof *ui) return 0;
        std::memcpy(out, ui, whole);
        return 1;
    }
    const bool callerPublicSmaller = theirs.size < ui->dm.dmSize;
    const bool callerPrivateSmaller = theirs.extra < ui->dm.dmDriverExtra;
    // Each part takes the smaller of the caller's size and the UI's size.
    const uint16_t size = callerPublicSmaller ? theirs.size : ui->dm.dmSize;
    const uint16_t extra = callerPrivateSmaller ? theirs.extra : ui->dm.dmDriverExtra;
    if (size_t{size} + extra > outBytes) return 0;
    // The header is written into out first because ConvertDevmode reads out's own sizes and
    // version and keeps them. Example: a caller of 212/814 and a UI record of 220/814 give out
    // 212/814 with the caller's spec version, and 1026 bytes copied.
    StoreAt(out, offsetof(DEVMODEW, dmSize), size);
    StoreAt(out, offsetof(DEVMODEW, dmDriverExtra), extra);
    StoreAt(out, offsetof(DEVMODEW, dmSpecVersion),
            callerPublicSmaller ? LoadAt<uint16_t>(caller, offsetof(DEVMODEW, dmSpecVersion))
                                : ui->dm.dmSpecVersion);
    StoreAt(out, offsetof(DEVMODEW, dmDriverVersion),
            callerPrivateSmaller ? LoadAt<uint16_t>(caller, offsetof(DEVMODEW, dmDriverVersion))
                                 : ui->dm.dmDriverVersion);
    return ConvertDevmode(ui, sizeof *ui, out, outBytes) > 0 ? 1 : 0;
}

void ValidateSetDM(DEVMODEW* dst, const DEVMODEW* src) {
    DBG_SCOPE(1, "ValidateSetDM");
    // Only fields whose bit is set in src's dmFields are considered, except dmScale and dmColor
    // below.
    const uint32_t in = src->dmFields;

    if (in & DM_DEFAULTSOURCE) {
        // The tray code is replaced by the code of the tray table row that LocatePaperTray picks
        // for it, so the stored value is always one taken from that table.
        dst->dmDefaultSource = static_cast<int16_t>(gTrayTable[LocatePaperTray(src->dmDefaultSource)].code);
        dst->dmFields |= DM_DEFAULTSOURCE;
    }
    if ((in & DM_ORIENTATION) &&
        (src->dmOrientation == DMORIENT_PORTRAIT || src->dmOrientation == DMORIENT_LANDSCAPE)) {
        dst->dmOrientation = src->dmOrientation;
        dst->dmFields |= DM_ORIENTATION;
    }

    constexpr uint32_t kUserPaperBits = DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH;
    // A user-defined size needs all three paper bits together with a paper size of 0 or
    // DMPAPER_USER.
    if ((in & kUserPaperBits) == kUserPaperBits &&
        (src->dmPaperSize == 0 || src->dmPaperSize == DMPAPER_USER)) {
        // Clamped here already: the form check that also clamps may be skipped
        // by the render module, and no later geometry may become degenerate.
        dst->dmPaperLength = std::clamp(src->dmPaperLength, kUserPaperMinLength, kUserPaperMaxLength);
        dst->dmPaperWidth = std::clamp(src->dmPaperWidth, kUserPaperMinWidth, kUserPaperMaxWidth);
        // A user size drops any form name and its bit, so only the length and width describe the
        // paper. Example: a width of 500 is stored as 762.
        dst->dmFields = (dst->dmFields & ~DM_FORMNAME) | kUserPaperBits;
        dst->dmPaperSize = DMPAPER_USER;
        std::fill(std::begin(dst->dmFormName), std::end(dst->dmFormName), u'\0');
    } else if (const PaperFormat* row = FindEnabledPaper(src->dmPaperSize)) {
        dst->dmFields = (dst->dmFields & ~(DM_PAPERLENGTH | DM_PAPERWIDTH | DM_FORMNAME)) | DM_PAPERSIZE;
        dst->dmPaperSize = src->dmPaperSize;
        dst->dmPaperWidth = static_cast<int16_t>(row->width / 10);
        dst->dmPaperLength = static_cast<int16_t>(row->length / 10);
    }

    // dmScale is taken whenever it lies in 25..400, without looking at DM_SCALE and without
    // setting that bit.
    if (InRange(src->dmScale, 25, 400)) dst->dmScale = src->dmScale;
    if ((in & DM_COPIES) && InRange(src->dmCopies, 1, kMaxCopies)) {
        dst->dmCopies = src->dmCopies;
        dst->dmFields |= DM_COPIES;
    }
    if (in & DM_PRINTQUALITY) {
        if (ResolutionEnabled(src->dmPrintQuality)) {
            dst->dmPrintQuality = src->dmPrintQuality;
            dst->dmYResolution = src->dmPrintQuality;
        }
        // Both bits are set even when the requested quality is refused and dst's old value stays.
        dst->dmFields |= DM_PRINTQUALITY | DM_YRESOLUTION;
    }
    // Colour is always forced to monochrome, whatever src asks for.
    dst->dmFields |= DM_COLOR;
    dst->dmColor = DMCOLOR_MONOCHROME;
    if ((in & DM_COLLATE) && InRange(src->dmCollate, 0, 1)) {
        dst->dmCollate = src->dmCollate;
        dst->dmFields |= DM_COLLATE;
    }
    if (in & DM_MEDIATYPE) {
        // Media type 1 is accepted without a table lookup.
        if (src->dmMediaType == 1 || MediaEnabled(src->dmMediaType))
            dst->dmMediaType = src->dmMediaType;
        dst->dmFields |= DM_MEDIATYPE;
    }
    if (in & DM_DUPLEX) {
        if (InRange(src->dmDuplex, 0, 3)) {
            dst->dmDuplex = src->dmDuplex;
            dst->dmFields |= DM_DUPLEX;
        } else {
            // An out-of-range duplex value resets dst to 0 and leaves the DM_DUPLEX bit as it was.
            dst->dmDuplex = 0;
        }
    }
    Dbg_Msg(1, "src dmDriverExtra = %d, dst dmDriverExtra = %d", src->dmDriverExtra, dst->dmDriverExtra);
}

namespace {

// Takes src's value when it is one of the listed ones.
template <typename T>
void TakeIfOneOf(T& dst, T src, std::initializer_list<T> valid) {
    if (std::find(valid.begin(), valid.end(), src) != valid.end()) dst = src;
}
template <typename T>
void TakeIfIn(T& dst, T src, int64_t lo, int64_t hi) {
    // Both sides are widened to int64_t so signed and unsigned fields compare as their true
    // values; a uint32_t field holding 0xFFFFFFFF is 4294967295 here, not -1.
    if (static_cast<int64_t>(src) >= lo && static_cast<int64_t>(src) <= hi) dst = src;
}

}  // namespace

// ScaleOption, ScaleToPage, DuplexEnable, Duplex, Feeding, QualityMode, SecuryEnable, SecuryMode
// and Rotate180 are not taken from src here, so dst keeps its own values for them.
void ValidateSetPDM(PRIVDEVMODE* dst, const PRIVDEVMODE* src) {
    DBG_SCOPE(1, "ValidateSetPDM");
    TakeIfIn(dst->ReverseOrder, src->ReverseOrder, 0, 1);
    // 0 (every page but the first) is the page path's third apply mode.
    TakeIfIn(dst->WMBGApply, src->WMBGApply, 0, 2);
    // The field is unsigned, so this accepts 0 or 1. The flag is taken even when the strings are
    // refused.
    if (src->WMBGEnable <= 1) {
        const size_t nameLen = U16Len(src->wmName, WM_NAME_LEN);
        const size_t stringLen = U16Len(src->wmString, WM_STRING_LEN);
        // The strings are taken only when both end within their arrays; otherwise dst keeps its
        // old strings.
        if (nameLen < WM_NAME_LEN && stringLen < WM_STRING_LEN) {
            U16Set(dst->wmName, WM_NAME_LEN, {src->wmName, nameLen});
            U16Set(dst->wmString, WM_STRING_LEN, {src->wmString, stringLen});
        }
        dst->WMBGEnable = src->WMBGEnable;
    }
    TakeIfOneOf(dst->NUP, src->NUP, {1u, 2u, 4u, 6u, 9u, 16u});
    TakeIfIn(dst->NUPLayoutStyle, src->NUPLayoutStyle, 1, 4);
    TakeIfIn(dst->TonerSaving, src->TonerSaving, 0, 1);
    TakeIfIn(dst->Negative, src->Negative, 0, 1);
    TakeIfIn(dst->NUPBorder, src->NUPBorder, 0, 2);
    // Unlike the other fields, an out-of-range density does not keep dst's value; it is set to 4.
    dst->Density = src->Density >= 1 && src->Density <= 7 ? src->Density : 4;
    TakeIfIn(dst->ScaleRatio, src->ScaleRatio, 25, 400);
    TakeIfIn(dst->Collate, src->Collate, 0, 1);
    TakeIfIn(dst->Copies, src->Copies, 1, kMaxCopies);
    TakeIfIn(dst->Orientation, src->Orientation, 1, 2);
    TakeIfIn(dst->CenterImage, src->CenterImage, 0, 1);
    if (const size_t n = U16Len(src->szReserved, PDM_RESERVED_LEN); n < PDM_RESERVED_LEN)
        U16Set(dst->szReserved, PDM_RESERVED_LEN, {src->szReserved, n});
}

int ValidateSetDevMode(DRVDEVMODE* dst, const void* src, size_t srcBytes) {
    DBG_SCOPE(1, "ValidateSetDevMode");
    if (!src) {
        Dbg_Msg(4, "src buffer null");
        return 1;
    }
    if (!dst) {
        Dbg_Msg(4, "dst buffer null");
        return 1;
    }
    // Converting into a copy leaves dst untouched when the conversion fails. The parts that src
    // does not cover keep dst's values, so ValidateSetDM compares against a complete record.
    DRVDEVMODE tmp = *dst;
    if (ConvertDevmode(src, srcBytes, &tmp, sizeof tmp) <= 0) {
        Dbg_Msg(4, "ConvertDevmode Fail");
        return 0;
    }
    ValidateSetDM(&dst->dm, &tmp.dm);

    // ConvertDevmode has checked that dmSize + dmDriverExtra fit srcBytes.
    const auto srcSize = LoadAt<uint16_t>(src, offsetof(DEVMODEW, dmSize));
    const auto srcExtra = LoadAt<uint16_t>(src, offsetof(DEVMODEW, dmDriverExtra));
    // The private part is merged only when src's private size equals dst's and it begins with the
    // signature, read just past src's public part.
    if (srcExtra == tmp.dm.dmDriverExtra && LoadAt<uint32_t>(src, srcSize) == PRIVDEVMODE_SIGNATURE) {
        std::memcpy(&tmp.pdm, static_cast<const unsigned char*>(src) + srcSize, sizeof tmp.pdm);
        ValidateSetPDM(&dst->pdm, &tmp.pdm);
    }
    return 1;
}
