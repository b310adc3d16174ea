/* The scanner driver's exported interface: records and functions of the
 * shared library "cobalt". Callers load the library at run time and bind the
 * functions by name (dlopen/dlsym); every function returns 1 for success and
 * 0 for failure unless noted, and GetScannerStatus tells why.
 * Records are packed, little-endian host order; dimensions in 1/300 inch. */
#ifndef TQ482_COBALT_H
#define TQ482_COBALT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)

typedef struct ScannerAbility {
    char Model[8];
    char FirmwareVersion[4];
    uint16_t OpticalRes;
    uint16_t MaxXRes;
    uint16_t MaxYRes;
    uint8_t DataWidth;
    uint8_t HasExtendAbility;
    uint8_t ImageType;
    uint8_t ScanMethod;
    uint16_t FlatbedMaxWidth;
    uint16_t FlatbedMaxLength;
    uint16_t ADFMaxWidth;
    uint16_t ADFMaxLength;
    uint8_t Reserved2;
    uint8_t HalftoneNum;
    uint8_t HighShadow;
    uint8_t Invert;
    uint16_t TransparencyMaxWidth;
    uint16_t TransparencyMaxLength;
    uint8_t ButtonNumber;
    char Reserved3[5];
} ScannerAbility;

typedef struct ScannerAbilityEx {
    char Vendor[12];
    char Product[20];
    char Revision[8];
    char Interface[12];
    char InterfaceSub[8];
    uint8_t DeviceInfo[8];
    uint32_t CapsA;
    uint32_t CapsB;
    uint32_t AppFlags;
    uint16_t FlatbedMaxWidth;
    uint16_t FlatbedMaxLength;
    uint16_t ADFMaxWidth;
    uint16_t ADFMaxLength;
    uint16_t OpticalRes;
    uint16_t MaxOpticalXRes;
    uint16_t MaxOpticalYRes;
    uint16_t MaxXRes;
    uint16_t MaxYRes;
    uint16_t ImageTypes;
    uint16_t ScanMethods;
    uint8_t Reserved1[2];
    uint8_t InquiryBytes3C[2];
    uint8_t HalftoneCount;
    uint8_t HalftoneCount2;
    uint8_t PixelAlignment[6];
    uint32_t CapsC;
    uint32_t CapsD;
    uint16_t TransparencyMaxWidth;
    uint16_t TransparencyMaxLength;
    uint16_t InquiryWord4B;
    uint8_t ButtonCount;
    uint8_t Reserved2[13];
} ScannerAbilityEx;

typedef struct ScanParameter {
    uint16_t Left;
    uint16_t Top;
    uint16_t Width300;
    uint16_t Length300;
    uint16_t PixelsPerLine;
    uint16_t Lines;
    uint8_t ImageMode;      /* 0 line art, 1 halftone, 2/3 grey, 4 colour */
    uint8_t ScanSource;     /* 0 flatbed, 1 document feeder, 2/4/5 further sources */
    uint8_t BitsPerPixel;
    uint8_t WindowFlags;
    int8_t Contrast;
    int8_t Brightness;
    uint8_t HalftonePattern;
    uint8_t Highlight;
    uint8_t Shadow;
    uint8_t ColorFilter;    /* 0 all, 1 red, 2 green, 3 blue */
    uint8_t Invert;
    uint8_t Reserved1;
    uint16_t Flags;         /* bit 15 ChannelGain valid, bit 14 Width300 valid, bit 4 */
    uint16_t ChannelGain[3];
    uint16_t XResolution;
    uint16_t YResolution;
    uint8_t Reserved2[8];
    uint8_t SampleLines;
    uint8_t Reserved3[18];
    uint16_t ExtraWord;
    uint8_t Reserved4[4];
} ScanParameter;

/* Device-service records. Numbers are in host order unless noted. */

/* Flash area directory (ReadFlashRAMInfo); the eight 32-bit fields from offset
 * 2 are converted from the device's big-endian order. */
typedef struct FlashDirectory {
    uint8_t Reserved0;
    uint8_t ContentFlags;      /* bit 2 calibration data, bit 3 debug log; 31 = fax-capable device */
    uint32_t FirstLength;      /* panel parameter block in area 2; phone-book bytes in area 1 */
    uint32_t SecondLength;     /* panel text after that block; phone-book upload size (area 2) */
    uint32_t CalibrationSize;  /* raw calibration data (area 3) */
    uint32_t DebugLogSize;     /* firmware debug log (area 8) */
    uint32_t Reserved18;
    uint32_t Reserved22[3];
    uint8_t Reserved34[6];
} FlashDirectory;

/* ReadNVMData: the device's 128-byte NVM summary, numbers converted. */
typedef struct NvmDataRecord {
    uint32_t Numbers[4];
    uint16_t Words[14];
    uint8_t Kept[2];           /* left as the caller had them */
    uint8_t Text[24];
} NvmDataRecord;

/* ReadLcdInformation. */
typedef struct LcdInformation {
    uint8_t Byte0;
    uint8_t Byte1;
    uint16_t Word2;            /* both words carry the device's word at reply bytes 4-5 */
    uint16_t Word4;
    uint8_t MaxEntries;        /* application entries the panel can show */
    uint8_t EntryWidth;        /* bytes per application entry */
} LcdInformation;

/* GetFirmwareVersion: four strings of the device, zero-filled around them. */
typedef struct FirmwareVersion {
    uint8_t Reserved0[32];
    char Strings[4][64];
    uint8_t Reserved288[224];
} FirmwareVersion;

/* DetectFirmwareStatus: the device's 8 status bytes with bytes 0 and 2
 * exchanged; byte 2 = 0 means the device takes no firmware download. */
typedef struct FirmwareStatus {
    uint8_t Bytes[8];
} FirmwareStatus;

/* SendPrintableArea (12 bytes) and ReadPrintableArea (8 bytes). */
typedef struct PrintableAreaRecord {
    uint16_t Values[4];
    uint8_t Extra[4];
} PrintableAreaRecord;
typedef struct PrintableArea {
    uint16_t Values[4];
} PrintableArea;

/* InitialButton. */
typedef struct ButtonInfo {
    uint32_t Kind;             /* always 3 */
    uint16_t ButtonCount;
} ButtonInfo;

/* SetMemberOfStructure: header, then n X values and n Y values (n = bits
 * 8-11 of the little-endian header, at most 8). Header bit 5 and bits 3-4
 * select the curve. */
#define COBALT_TONE_CURVE_MAX_POINTS 8
typedef struct ToneCurveTable {
    uint32_t Header;
    uint16_t Points[2 * COBALT_TONE_CURVE_MAX_POINTS];
} ToneCurveTable;

/* InitializeNVM on the scanner products. */
typedef struct NvmServiceRecord {
    uint32_t Length;
    char Identification[24];
    uint8_t Reserved28[16];
    uint8_t Option;
    uint8_t Reserved45[3];
    uint8_t ModelBlock[6];
} NvmServiceRecord;

/* InitializeNVM (machine type at 8) and SetRepairValueToNVRam (machine type
 * at 0) on the MFP. */
typedef struct MfpServiceRecord {
    char RepairMachineType[8];
    char InitMachineType[8];
    uint8_t Reserved16[22];
    uint8_t Selector;
    uint8_t Reserved39;
} MfpServiceRecord;

/* CheckNVMData. */
typedef struct NvmCheckRecord {
    uint8_t Reserved0[14];
    char MachineType[10];      /* 7 characters and a terminator */
} NvmCheckRecord;

/* SetSimulatePushButton. */
typedef struct PushButtonScript {
    uint8_t Magic;             /* 5 */
    uint8_t FirstMenu;         /* 0: skip the first menu; else 1, 2, 3, 4, 6, 7, 8 or 9 */
    uint8_t SecondMenu;        /* 1, 2 or 3 */
    uint16_t Value;            /* keyed as two digits: value / 1000 and value / 100 */
} PushButtonScript;

/* Panel texts are at most this many bytes; GetLCDText's buffer holds one more. */
#define COBALT_LCD_TEXT_MAX 80
/* Largest application list block SendApplistAndCheckSum takes. */
#define COBALT_APPLIST_MAX 255
/* Largest firmware image DownLoadFirmware sends (the 32-bit sum is added). */
#define COBALT_FIRMWARE_MAX 0x80000

#pragma pack(pop)

#if defined(__GNUC__)
#define COBALT_API __attribute__((visibility("default")))
#else
#define COBALT_API
#endif

/* Lifecycle and abilities. */
COBALT_API int InitializeDriver(void);
COBALT_API int InitializeScanner(void);
COBALT_API int TerminateDriver(void);
COBALT_API int ResetScanner(int unused);
COBALT_API int GetScannerAbility(ScannerAbility* ability);
COBALT_API int GetScannerAbilityEx(ScannerAbilityEx* ability);

/* Scan cycle. */
COBALT_API int SetGammaTable(const uint8_t* table, int channel, int entries);
COBALT_API int SetGamma16BitTable(const uint16_t* table, int channel, int unused);
COBALT_API int SetScanParameter(ScanParameter* parameter);
COBALT_API int StartScanJob(void);
COBALT_API int StartScan(void);
COBALT_API int ReadScan(int unused, uint8_t* buffer, uint32_t byteCount);
COBALT_API int ReadScanEx(int unused);
COBALT_API int StopScan(void);
COBALT_API int StopScanJob(void);
COBALT_API void DoCancel(void);
COBALT_API int GetADFStatus(uint8_t* paperPresent);
COBALT_API int DetectOtherAccessories(uint8_t* buffer, uint32_t length);
COBALT_API int GetLightStatus(uint8_t* status);
COBALT_API int SetSpeedMode(uint8_t mode);
COBALT_API int TruncateScanLength(int unused);
COBALT_API int TuneScanLength(int a, int b, int c);
COBALT_API int SwitchStrip(int unused);
COBALT_API int SlowDownScanSpeed(void);
COBALT_API int SpeedUpScanSpeed(void);

/* Status. */
COBALT_API int GetScannerStatus(uint8_t* a, uint8_t* b, uint8_t* c, uint8_t* status);
COBALT_API int GetScannerStatusEx(uint8_t* a, uint8_t* b, uint8_t* c, uint32_t* status);
COBALT_API int GetEOPStatus(void);
COBALT_API int GetEOPStatusEx(int unused);

/* Calibration and image correction. */
COBALT_API int SendRawDataControl(const void* record);
COBALT_API int ShadingCalibration(uint8_t value);
COBALT_API int GetRawDataInfo(void* record);
COBALT_API int DoCalibration(int a, int b, int c);
COBALT_API int GetColorMatrix(void* matrix);
COBALT_API int SetColorMatrix(const void* matrix);
COBALT_API int SetConvolution(uint8_t k0, uint8_t k1, uint8_t k2, uint8_t k3, uint8_t k4, uint8_t k5);
COBALT_API int ReadCaliFormat(void* record);
COBALT_API int ReadPRNURaw(void* buffer, uint32_t* length);
COBALT_API int SendEdgeData(const void* record, int side);
COBALT_API int ReadEdgeData(void* record, int side);
COBALT_API int GetBackgroundRaster(void* buffer, uint32_t length);

/* Device services. Records are the ones above. Notes:
 * - DownLoadFirmware(path): the image file, or with NULL/"" the product
 *   identification + ".bin" in the system folder; sent only when its version
 *   is newer than the device's (status 167: the device takes no download,
 *   166: no file, 151: file too large or not this product's image).
 * - GetLCDText's buffer holds COBALT_LCD_TEXT_MAX + 1 bytes.
 * - GetLCD_String's buffer must hold the directory's SecondLength bytes.
 * - SendApplistAndCheckSum refuses more than COBALT_APPLIST_MAX bytes (151). */
COBALT_API int ReadNVMData(void* record);
COBALT_API int WriteNVMData(const void* record);
COBALT_API int SetPrintPortMode(uint8_t mode);
COBALT_API int SetRepairValueToNVRam(const void* record);
COBALT_API int InitializeNVM(const void* record);
COBALT_API int CheckNVMData(const void* record);
COBALT_API int TestNVM(void);
COBALT_API int DoHousekeeping(int value);
COBALT_API int GetLCD_String(char* buffer, uint32_t* length);
COBALT_API int SetLCD_String(const char* text, uint32_t length);
COBALT_API int SetPowerSaveTime(uint16_t minutes);
COBALT_API int FlatbedTransLightSwitch(uint8_t selector);
COBALT_API int ResetPushButton(void);
COBALT_API int CheckPushButton(uint16_t* button);
COBALT_API int LampOn(void);
COBALT_API int LampOff(void);
COBALT_API int WriteFlashRAMData(const void* data, uint32_t length, int area);
COBALT_API int ReadFlashRAMData(void* buffer, uint32_t length, int area);
COBALT_API int ReadFlashRAMInfo(void* directory);
COBALT_API int ReadPushButton(int value);
COBALT_API int InitialButton(void* record);
COBALT_API int DetectFirmwareStatus(void* record);
COBALT_API int SendAsicRegister(uint16_t address, uint8_t value);
COBALT_API int DownLoadFirmware(const char* path);
COBALT_API int SetControlPanelParm(int index, uint8_t value);
COBALT_API int GetControlPanelParm(int index, uint8_t* value);
COBALT_API int WriteAsicRegister(uint16_t address, uint8_t value);
COBALT_API int ReadAsicRegister(uint16_t address, uint8_t* value);
COBALT_API int DoPaperFeed(void);
COBALT_API int SaveFirmDebug(void);
COBALT_API int SetMemberOfStructure(int a, int b, const void* table, int d, int e);
COBALT_API int ReadLcdInformation(void* record);
COBALT_API int ReadAppList(uint16_t* value);
COBALT_API int SendAppList(uint16_t value);
COBALT_API int SendApplistAndCheckSum(uint32_t length, const void* data);
COBALT_API int SendApplistKey(void);
COBALT_API int SendRegisterInfoStatus(int value);
COBALT_API int SendPrintableArea(const void* record);
COBALT_API int SetSimulatePushButton(const void* record);
COBALT_API int SendButtonID(uint16_t code);
COBALT_API int GetLCDText(char* buffer);
COBALT_API int SetImageVerticalMag(uint32_t value);
COBALT_API int GetImageVerticalMag(uint32_t* value);
COBALT_API int SetImgSkewDegree(uint32_t a, uint32_t b);
COBALT_API int GetImgSkewDegree(uint32_t* a, uint32_t* b);
COBALT_API int ReadPrintableArea(void* record);
COBALT_API int SetAdjEdgeData(uint16_t a, uint16_t b);
COBALT_API int GetAdjEdgeData(uint16_t* a, uint16_t* b);
COBALT_API int ReadNVRAMData(uint32_t address, uint32_t length, void* buffer);
COBALT_API int ReadNVRAM(void* buffer, uint32_t length);
COBALT_API int GetFirmwareVersion(void* record);
COBALT_API int SendFinishCmd(void);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <cstddef>
static_assert(sizeof(ScannerAbility) == 44);
static_assert(offsetof(ScannerAbility, OpticalRes) == 12 && offsetof(ScannerAbility, DataWidth) == 18 &&
              offsetof(ScannerAbility, FlatbedMaxWidth) == 22 && offsetof(ScannerAbility, Reserved2) == 30 &&
              offsetof(ScannerAbility, TransparencyMaxWidth) == 34 && offsetof(ScannerAbility, ButtonNumber) == 38);
static_assert(sizeof(ScannerAbilityEx) == 142);
static_assert(offsetof(ScannerAbilityEx, DeviceInfo) == 60 && offsetof(ScannerAbilityEx, CapsA) == 68 &&
              offsetof(ScannerAbilityEx, AppFlags) == 76 && offsetof(ScannerAbilityEx, FlatbedMaxWidth) == 80 &&
              offsetof(ScannerAbilityEx, MaxYRes) == 96 && offsetof(ScannerAbilityEx, ScanMethods) == 100 &&
              offsetof(ScannerAbilityEx, InquiryBytes3C) == 104 && offsetof(ScannerAbilityEx, PixelAlignment) == 108 &&
              offsetof(ScannerAbilityEx, CapsC) == 114 && offsetof(ScannerAbilityEx, CapsD) == 118 &&
              offsetof(ScannerAbilityEx, TransparencyMaxWidth) == 122 && offsetof(ScannerAbilityEx, ButtonCount) == 128);
static_assert(sizeof(ScanParameter) == 69);
static_assert(offsetof(ScanParameter, PixelsPerLine) == 8 && offsetof(ScanParameter, ImageMode) == 12 &&
              offsetof(ScanParameter, Contrast) == 16 && offsetof(ScanParameter, Flags) == 24 &&
              offsetof(ScanParameter, ChannelGain) == 26 && offsetof(ScanParameter, XResolution) == 32 &&
              offsetof(ScanParameter, SampleLines) == 44 && offsetof(ScanParameter, ExtraWord) == 63);
static_assert(sizeof(FlashDirectory) == 40 && offsetof(FlashDirectory, FirstLength) == 2 &&
              offsetof(FlashDirectory, SecondLength) == 6 && offsetof(FlashDirectory, CalibrationSize) == 10 &&
              offsetof(FlashDirectory, DebugLogSize) == 14 && offsetof(FlashDirectory, Reserved22) == 22);
static_assert(sizeof(NvmDataRecord) == 70 && offsetof(NvmDataRecord, Words) == 16 &&
              offsetof(NvmDataRecord, Kept) == 44 && offsetof(NvmDataRecord, Text) == 46);
static_assert(sizeof(LcdInformation) == 8 && offsetof(LcdInformation, Word2) == 2 &&
              offsetof(LcdInformation, MaxEntries) == 6 && offsetof(LcdInformation, EntryWidth) == 7);
static_assert(sizeof(FirmwareVersion) == 512 && offsetof(FirmwareVersion, Strings) == 32);
static_assert(sizeof(FirmwareStatus) == 8);
static_assert(sizeof(PrintableAreaRecord) == 12 && sizeof(PrintableArea) == 8);
static_assert(sizeof(ButtonInfo) == 6 && offsetof(ButtonInfo, ButtonCount) == 4);
static_assert(sizeof(ToneCurveTable) == 36);
static_assert(sizeof(NvmServiceRecord) == 54 && offsetof(NvmServiceRecord, Identification) == 4 &&
              offsetof(NvmServiceRecord, Option) == 44 && offsetof(NvmServiceRecord, ModelBlock) == 48);
static_assert(sizeof(MfpServiceRecord) == 40 && offsetof(MfpServiceRecord, InitMachineType) == 8 &&
              offsetof(MfpServiceRecord, Selector) == 38);
static_assert(sizeof(NvmCheckRecord) == 24 && offsetof(NvmCheckRecord, MachineType) == 14);
static_assert(sizeof(PushButtonScript) == 5 && offsetof(PushButtonScript, Value) == 3);
#endif

#endif
