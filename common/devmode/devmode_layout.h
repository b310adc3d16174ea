// The printer settings record DRVDEVMODE: the public DEVMODEW part (220 bytes)
// followed by the driver's private part PRIVDEVMODE (814 bytes). Applications
// and the spooler store and pass these records around as bytes, so every
// offset below is part of the exchange format; the static_asserts pin them.
// All integers are little-endian; strings are zero-terminated UTF-16.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>

// LoadAt, StoreAt and the structs below read fields in host byte order, so the build stops on a
// big-endian host.
static_assert(std::endian::native == std::endian::little,
              "the settings record is stored little-endian; a big-endian host needs byte swapping");

// dmFields bits.
inline constexpr uint32_t DM_ORIENTATION = 0x00000001;
inline constexpr uint32_t DM_PAPERSIZE = 0x00000002;
inline constexpr uint32_t DM_PAPERLENGTH = 0x00000004;
inline constexpr uint32_t DM_PAPERWIDTH = 0x00000008;
inline constexpr uint32_t DM_SCALE = 0x00000010;
inline constexpr uint32_t DM_NUP = 0x00000040;
inline constexpr uint32_t DM_COPIES = 0x00000100;
inline constexpr uint32_t DM_DEFAULTSOURCE = 0x00000200;
inline constexpr uint32_t DM_PRINTQUALITY = 0x00000400;
inline constexpr uint32_t DM_COLOR = 0x00000800;
inline constexpr uint32_t DM_DUPLEX = 0x00001000;
inline constexpr uint32_t DM_YRESOLUTION = 0x00002000;
inline constexpr uint32_t DM_TTOPTION = 0x00004000;
inline constexpr uint32_t DM_COLLATE = 0x00008000;
inline constexpr uint32_t DM_FORMNAME = 0x00010000;
// The bits for media type and dither type lie far above the others; ValidateSetDM tests and sets
// DM_MEDIATYPE like the low bits.
inline constexpr uint32_t DM_MEDIATYPE = 0x02000000;
inline constexpr uint32_t DM_DITHERTYPE = 0x04000000;

inline constexpr int16_t DMORIENT_PORTRAIT = 1;
inline constexpr int16_t DMORIENT_LANDSCAPE = 2;
inline constexpr int16_t DMPAPER_LETTER = 1;
inline constexpr int16_t DMPAPER_LEGAL = 5;
inline constexpr int16_t DMPAPER_A4 = 9;
inline constexpr int16_t DMPAPER_USER = 256;
inline constexpr int16_t DMBIN_CASSETTE = 14;
inline constexpr int16_t DMCOLOR_MONOCHROME = 1;

// Counts in UTF-16 units that include the terminator: 32 units take 64 bytes, which places
// dmSpecVersion at offset 64.
inline constexpr size_t CCHDEVICENAME = 32;
inline constexpr size_t CCHFORMNAME = 32;
inline constexpr size_t WM_NAME_LEN = 64;     // wmName, in UTF-16 units
inline constexpr size_t WM_STRING_LEN = 260;  // wmString, in UTF-16 units
inline constexpr size_t PDM_RESERVED_LEN = 49;

// Public-record sizes of the successive platform versions.
inline constexpr uint16_t DM_SIZE_320 = 188;
inline constexpr uint16_t DM_SIZE_400 = 212;
inline constexpr uint16_t DM_SIZE_401 = 220;
// Matches the version that MyCheckDevmodeVersion gives for a 220-byte public part.
inline constexpr uint16_t DM_SPECVERSION = 0x0401;
inline constexpr uint16_t DRIVER_VERSION = 0x0500;
inline constexpr uint16_t PRIVDEVMODE_SIZE = 814;
inline constexpr uint32_t PRIVDEVMODE_SIGNATURE = 0x56495250;  // the bytes "PRIV"

#pragma pack(push, 2)

// Field order and types fix the public offsets checked below; any change here moves every later
// field and breaks records stored by others.
struct DEVMODEW {
    char16_t dmDeviceName[CCHDEVICENAME];
    uint16_t dmSpecVersion;
    uint16_t dmDriverVersion;
    uint16_t dmSize;
    uint16_t dmDriverExtra;
    // Each bit tells whether the matching field holds a value. ValidateSetDM reads these bits from
    // src and sets them in dst for the values it takes.
    uint32_t dmFields;
    int16_t dmOrientation;
    int16_t dmPaperSize;
    int16_t dmPaperLength;  // tenths of a millimetre
    int16_t dmPaperWidth;   // tenths of a millimetre
    int16_t dmScale;
    int16_t dmCopies;
    int16_t dmDefaultSource;
    int16_t dmPrintQuality;
    int16_t dmColor;
    int16_t dmDuplex;
    int16_t dmYResolution;
    int16_t dmTTOption;
    int16_t dmCollate;
    char16_t dmFormName[CCHFORMNAME];
    uint16_t dmLogPixels;
    uint32_t dmBitsPerPel;
    uint32_t dmPelsWidth;
    uint32_t dmPelsHeight;
    uint32_t dmNup;
    uint32_t dmDisplayFrequency;
    uint32_t dmICMMethod;
    uint32_t dmICMIntent;
    uint32_t dmMediaType;
    uint32_t dmDitherType;
    uint32_t dmReserved1;
    uint32_t dmReserved2;
    uint32_t dmPanningWidth;
    uint32_t dmPanningHeight;
};

// With pack(2) the 814 bytes end at an offset that is not a multiple of 4; natural alignment would
// pad the struct to 816 and break the 1034-byte total.
struct PRIVDEVMODE {
    // ValidateSetDevMode reads the private part from an incoming record only when this word equals
    // PRIVDEVMODE_SIGNATURE.
    uint32_t dwPrivDATA;
    uint32_t ReverseOrder;
    uint32_t WMBGApply;
    uint32_t WMBGEnable;
    // 64 units are 128 bytes, so wmString starts at 236 + 128 = 364, and its 260 units (520 bytes)
    // bring NUP to 884.
    char16_t wmName[WM_NAME_LEN];
    char16_t wmString[WM_STRING_LEN];
    uint32_t NUP;
    uint32_t NUPLayoutStyle;
    uint32_t TonerSaving;
    uint32_t Negative;
    uint32_t NUPBorder;
    uint32_t Density;
    int16_t ScaleRatio;
    int16_t ScaleOption;
    int16_t ScaleToPage;
    int16_t DuplexEnable;
    int16_t Duplex;
    int16_t Feeding;
    int16_t Collate;
    int16_t Copies;
    int16_t Orientation;
    int16_t QualityMode;
    int16_t CenterImage;
    int16_t SecuryEnable;
    int16_t SecuryMode;
    int16_t Rotate180;
    char16_t szReserved[PDM_RESERVED_LEN];
};

// The private part follows the public one with no gap, at offset 220, which is where
// ConvertDevmode looks for it, at dmSize from the start.
struct DRVDEVMODE {
    DEVMODEW dm;
    PRIVDEVMODE pdm;
};

#pragma pack(pop)

// Sizes used by the UI's conversion entry point.
struct DEVMODEVERSIONS {
    uint16_t dmDriverVersion;
    uint16_t dmDriverExtra;
    uint16_t dmDriverVersion351;
    uint16_t dmDriverExtra351;
};
// Pairs the current driver version 0x0500 and private size 814 with version 0x0350 and a private
// size of 32.
inline constexpr DEVMODEVERSIONS kDevmodeVersions{0x0500, PRIVDEVMODE_SIZE, 0x0350, 32};

// Offsets are measured from the start of the whole record.
#define TQ482_DM_AT(field, offset) \
    static_assert(offsetof(DRVDEVMODE, dm) + offsetof(DEVMODEW, field) == (offset), #field)
#define TQ482_PDM_AT(field, offset) \
    static_assert(offsetof(DRVDEVMODE, pdm) + offsetof(PRIVDEVMODE, field) == (offset), #field)
// Each check adds the part's start to the field's offset inside it, so a private-part entry gives
// its position in the whole 1034-byte record.
TQ482_DM_AT(dmDeviceName, 0);
TQ482_DM_AT(dmSpecVersion, 64);
TQ482_DM_AT(dmDriverVersion, 66);
TQ482_DM_AT(dmSize, 68);
TQ482_DM_AT(dmDriverExtra, 70);
TQ482_DM_AT(dmFields, 72);
TQ482_DM_AT(dmOrientation, 76);
TQ482_DM_AT(dmPaperSize, 78);
TQ482_DM_AT(dmPaperLength, 80);
TQ482_DM_AT(dmPaperWidth, 82);
TQ482_DM_AT(dmScale, 84);
TQ482_DM_AT(dmCopies, 86);
TQ482_DM_AT(dmDefaultSource, 88);
TQ482_DM_AT(dmPrintQuality, 90);
TQ482_DM_AT(dmColor, 92);
TQ482_DM_AT(dmDuplex, 94);
TQ482_DM_AT(dmYResolution, 96);
TQ482_DM_AT(dmTTOption, 98);
TQ482_DM_AT(dmCollate, 100);
TQ482_DM_AT(dmFormName, 102);
TQ482_DM_AT(dmLogPixels, 166);
TQ482_DM_AT(dmBitsPerPel, 168);
TQ482_DM_AT(dmNup, 180);
TQ482_DM_AT(dmICMMethod, 188);
TQ482_DM_AT(dmMediaType, 196);
TQ482_DM_AT(dmDitherType, 200);
TQ482_DM_AT(dmReserved1, 204);
TQ482_DM_AT(dmPanningWidth, 212);
TQ482_PDM_AT(dwPrivDATA, 220);
TQ482_PDM_AT(ReverseOrder, 224);
TQ482_PDM_AT(WMBGApply, 228);
TQ482_PDM_AT(WMBGEnable, 232);
TQ482_PDM_AT(wmName, 236);
TQ482_PDM_AT(wmString, 364);
TQ482_PDM_AT(NUP, 884);
TQ482_PDM_AT(NUPLayoutStyle, 888);
TQ482_PDM_AT(TonerSaving, 892);
TQ482_PDM_AT(Negative, 896);
TQ482_PDM_AT(NUPBorder, 900);
TQ482_PDM_AT(Density, 904);
TQ482_PDM_AT(ScaleRatio, 908);
TQ482_PDM_AT(ScaleOption, 910);
TQ482_PDM_AT(ScaleToPage, 912);
TQ482_PDM_AT(DuplexEnable, 914);
TQ482_PDM_AT(Duplex, 916);
TQ482_PDM_AT(Feeding, 918);
TQ482_PDM_AT(Collate, 920);
TQ482_PDM_AT(Copies, 922);
TQ482_PDM_AT(Orientation, 924);
TQ482_PDM_AT(QualityMode, 926);
TQ482_PDM_AT(CenterImage, 928);
TQ482_PDM_AT(SecuryEnable, 930);
TQ482_PDM_AT(SecuryMode, 932);
TQ482_PDM_AT(Rotate180, 934);
TQ482_PDM_AT(szReserved, 936);
#undef TQ482_DM_AT
#undef TQ482_PDM_AT
static_assert(sizeof(DEVMODEW) == DM_SIZE_401);
static_assert(sizeof(PRIVDEVMODE) == PRIVDEVMODE_SIZE);
// 220 public bytes plus 814 private bytes; SetDefaultDevMode fills exactly this many.
static_assert(sizeof(DRVDEVMODE) == 1034);
