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

/* Device services. */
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
#endif

#endif
