// The settings record: defaults and layout against hand-built bytes, merging
// incoming records of every version, the valid-value rules of each field, and
// the bounds of what an incoming record may claim.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/devmode/devmode.h"
#include "common/devmode/u16.h"
#include "tests/devmode/record_bytes.h"

namespace {

// Builds a record with the device name every expectation here uses; metric picks between the two
// locale defaults compared in the first test.
DRVDEVMODE Defaults(bool metric = true) {
    DRVDEVMODE r;
    SetDefaultDevMode(&r, u"TQ482 Printer", metric);
    return r;
}

// Takes the raw bytes of the whole record, public and private parts, so a comparison catches a
// change in any field, padding included.
std::vector<uint8_t> BytesOf(const DRVDEVMODE& r) {
    const auto* p = reinterpret_cast<const uint8_t*>(&r);
    return {p, p + sizeof r};
}

// An incoming record with the driver's own sizes, built from the defaults.
RecordBytes Incoming(bool metric = true) { return DefaultRecordBytes(metric, u""); }

// For each locale the defaults must equal, byte for byte, a record built separately by
// DefaultRecordBytes, so the layout is pinned as well as the values.
TEST(DevmodeDefaults, MatchHandBuiltBytesForMetricAndLetterLocales) {
    for (bool metric : {true, false}) {
        SCOPED_TRACE(metric ? "metric" : "letter");
        EXPECT_EQ(BytesOf(Defaults(metric)), DefaultRecordBytes(metric, u"TQ482 Printer").bytes());
    }
}

// Forty characters go in and 31 come out, leaving the last slot of the name field for the
// terminator; a null name gives an empty name.
TEST(DevmodeDefaults, DeviceNameIsCutTo31Characters) {
    DRVDEVMODE r;
    const std::u16string longName(40, u'x');
    SetDefaultDevMode(&r, longName.c_str(), true);
    EXPECT_EQ(std::u16string(r.dm.dmDeviceName), std::u16string(31, u'x'));
    SetDefaultDevMode(&r, nullptr, true);
    EXPECT_EQ(r.dm.dmDeviceName[0], u'\0');
}

TEST(DevmodeMerge, OldRecordWithoutPrivatePartKeepsPrivateDefaults) {
    // A 3.2-style application record: 188 public bytes, no private part.
    RecordBytes in(188);
    // Offset 64 is the spec version, 68 the public size, 70 the private size and 72 the field
    // bits, as the output test reads them back. The values at 76, 78 and 86 are orientation, paper
    // code and copies.
    in.U16(64, 0x0320).U16(68, 188).U16(70, 0)
        .U32(72, 0x1 | 0x2 | 0x100)  // orientation, paper size, copies
        .U16(76, 2).U16(78, 5).U16(86, 7);
    DRVDEVMODE dst = Defaults();
    const DRVDEVMODE before = dst;
    // The merge returns 1 and takes the three flagged fields; paper code 5 also brings its table
    // size in tenths of a millimetre, 215.9 x 355.6 mm.
    ASSERT_EQ(ValidateSetDevMode(&dst, in.data(), in.size()), 1);
    EXPECT_EQ(dst.dm.dmOrientation, 2);
    EXPECT_EQ(dst.dm.dmPaperSize, 5);
    EXPECT_EQ(dst.dm.dmPaperWidth, 2159);   // Legal
    EXPECT_EQ(dst.dm.dmPaperLength, 3556);
    EXPECT_EQ(dst.dm.dmCopies, 7);
    // The header stays the driver's own (0x0401, 220 public bytes, 814 private) whatever the
    // caller sent, and with no private part the private defaults are untouched.
    EXPECT_EQ(dst.dm.dmSpecVersion, 0x0401);
    EXPECT_EQ(dst.dm.dmSize, 220);
    EXPECT_EQ(dst.dm.dmDriverExtra, 814);
    EXPECT_EQ(std::memcmp(&dst.pdm, &before.pdm, sizeof dst.pdm), 0);
}

// The record is larger than ours in both parts: the common parts are copied, and the caller's
// sizes never replace our own.
TEST(DevmodeMerge, NewerRecordIsCopiedByTheCommonParts) {
    // A future record: 240 public bytes and a 900-byte private part.
    RecordBytes in(240 + 900);
    // With a 240-byte public part the private part starts at offset 240, not 220, so the signature
    // is written there.
    in.U16(64, 0x0500).U16(68, 240).U16(70, 900).U32(72, 0x1).U16(76, 2).U32(240, 0x56495250);
    DRVDEVMODE dst = Defaults();
    // The result is our record size, 220 + 814 = 1034, not the caller's 240 + 900 = 1140.
    EXPECT_EQ(ConvertDevmode(in.data(), in.size(), &dst, sizeof dst), 220 + 814);
    EXPECT_EQ(dst.dm.dmSpecVersion, 0x0401);
    EXPECT_EQ(dst.dm.dmSize, 220);
    EXPECT_EQ(dst.dm.dmDriverExtra, 814);

    // Merged, its private part is ignored: dmDriverExtra differs from ours.
    DRVDEVMODE merged = Defaults();
    // ReverseOrder is set to 1 right after the signature, yet it must stay 0, because a private
    // size of 900 is not ours.
    in.U32(240 + 4, 1);  // ReverseOrder
    ASSERT_EQ(ValidateSetDevMode(&merged, in.data(), in.size()), 1);
    EXPECT_EQ(merged.dm.dmOrientation, 2);
    EXPECT_EQ(merged.pdm.ReverseOrder, 0u);
}

// The merge succeeds in each case, but the private part is taken only when its signature matches
// and dmDriverExtra is exactly 814.
TEST(DevmodeMerge, PrivatePartIsUsedOnlyWithSignatureAndOurSize) {
    struct Case {
        const char* what;
        uint32_t signature;
        uint16_t extra;
        bool taken;
    } cases[] = {
        {"ours", 0x56495250, 814, true},
        {"wrong signature", 0x56495251, 814, false},
        {"other private size", 0x56495250, 812, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordBytes in = Incoming();
        // With a 220-byte public part the private part starts at 220: signature at 220,
        // ReverseOrder at 224, Density at 904.
        in.U16(70, c.extra).U32(220, c.signature).U32(224, 1).U32(904, 6);
        DRVDEVMODE dst = Defaults();
        ASSERT_EQ(ValidateSetDevMode(&dst, in.data(), in.size()), 1);
        // In every case the stored signature is the driver's own, even when the incoming one was
        // wrong.
        EXPECT_EQ(dst.pdm.dwPrivDATA, PRIVDEVMODE_SIGNATURE);
        EXPECT_EQ(dst.pdm.ReverseOrder, c.taken ? 1u : 0u);
        // Density stays at its default 3 unless the private part is taken, which makes it 6.
        EXPECT_EQ(dst.pdm.Density, c.taken ? 6u : 3u);
    }
}

TEST(DevmodeMerge, MissingRecordsAreLoggedAndSkipped) {
    DRVDEVMODE dst = Defaults();
    const auto before = BytesOf(dst);
    RecordBytes in = Incoming();
    EXPECT_EQ(ValidateSetDevMode(&dst, nullptr, 0), 1);
    // A null input or a null destination still reports 1 and changes nothing, while ConvertDevmode
    // given no input returns -1.
    EXPECT_EQ(ValidateSetDevMode(nullptr, in.data(), in.size()), 1);
    EXPECT_EQ(BytesOf(dst), before);
    EXPECT_EQ(ConvertDevmode(nullptr, 0, &dst, sizeof dst), -1);
}

// Every claim is checked against the caller's buffer; the buffers here are
// exactly as long as given, so the sanitizer catches any read past them.
TEST(DevmodeMerge, RecordsThatDoNotFitTheirBufferAreRefused) {
    // Each case breaks one limit: 1000 bytes cannot hold 220 + 814 = 1034, 150 cannot hold 188, 60
    // is shorter than the header, a size of 40 is below the header, and 0xFFFF claims overrun any
    // buffer.
    struct Case {
        const char* what;
        size_t bufferBytes;
        uint16_t dmSize;
        uint16_t extra;
    } cases[] = {
        {"private part past the end", 1000, 220, 814},
        {"public part past the end", 150, 188, 0},
        {"header cut short", 60, 220, 0},
        {"size below the header", 1034, 40, 814},
        {"huge claims", 1034, 0xFFFF, 0xFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> in(c.bufferBytes, 0);
        // The header is written only when the buffer reaches the field bits at offset 72; the
        // 60-byte case stays all zeros.
        if (c.bufferBytes >= 72) {
            RecordBytes head(72);
            head.U16(64, 0x0401).U16(68, c.dmSize).U16(70, c.extra);
            std::memcpy(in.data(), head.data(), 72);
        }
        DRVDEVMODE dst = Defaults();
        const auto before = BytesOf(dst);
        // A refused record returns 0 and must leave the destination byte for byte as it was, with
        // nothing half merged.
        EXPECT_EQ(ValidateSetDevMode(&dst, in.data(), in.size()), 0);
        EXPECT_EQ(BytesOf(dst), before);
    }
}

TEST(DevmodeMerge, UnknownVersionIsRefused) {
    RecordBytes in(200);
    // 200 matches none of the sizes accepted elsewhere in these tests, and the version is 0, so
    // nothing identifies the record's layout.
    in.U16(64, 0).U16(68, 200).U16(70, 0);  // no known size, no version
    DRVDEVMODE dst = Defaults();
    EXPECT_EQ(ValidateSetDevMode(&dst, in.data(), in.size()), 0);
}

// Public fields: (offset, width, value, dmFields bit) -> expected value after
// the merge; a refused value keeps the default.
TEST(DevmodeValidateDM, PublicFieldRules) {
    // Scale cases set no field bit and are still taken within 25 to 400, while orientation without
    // its bit keeps the default 1. A quality of 1200 is taken only when TQ482_MODEL_F is set.
    struct Case {
        const char* what;
        size_t offset;
        uint32_t bit;
        int16_t value;
        int16_t expected;
    } cases[] = {
        {"orientation landscape", 76, 0x1, 2, 2},
        {"orientation 3", 76, 0x1, 3, 1},
        {"orientation without its bit", 76, 0, 2, 1},
        {"scale 24", 84, 0, 24, 100},
        {"scale 25", 84, 0, 25, 25},
        {"scale 400", 84, 0, 400, 400},
        {"scale 401", 84, 0, 401, 100},
        {"copies 99", 86, 0x100, 99, 99},
        {"copies 100", 86, 0x100, 100, 1},
        {"copies 0", 86, 0x100, 0, 1},
        {"source cassette", 88, 0x200, 14, 14},
        {"source unknown 15 -> first tray row", 88, 0x200, 15, 7},
        {"source automatic (disabled) -> first tray row", 88, 0x200, 7, 7},
        {"quality 600", 90, 0x400, 600, 600},
        {"quality 300 (disabled)", 90, 0x400, 300, 600},
        {"quality 1200", 90, 0x400, 1200, TQ482_MODEL_F ? 1200 : 600},
        {"colour forced to mono", 92, 0x800, 2, 1},
        {"duplex 3", 94, 0x1000, 3, 3},
        {"duplex 4 -> 0", 94, 0x1000, 4, 0},
        {"collate 1", 100, 0x8000, 1, 1},
        {"collate 2", 100, 0x8000, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordBytes in = Incoming();
        // The field bits are replaced as a whole, so only this case's own bit, or none, is set for
        // the merge.
        in.U32(72, c.bit).U16(c.offset, static_cast<uint16_t>(c.value));
        DRVDEVMODE dst = Defaults();
        ASSERT_EQ(ValidateSetDevMode(&dst, in.data(), in.size()), 1);
        int16_t got;
        // The merged field is read back by its offset as a signed 16-bit value, so refused values
        // show the default.
        std::memcpy(&got, reinterpret_cast<const uint8_t*>(&dst) + c.offset, 2);
        EXPECT_EQ(got, c.expected);
        // Offset 90 is the print quality, and the merge must copy the accepted value into
        // dmYResolution as well.
        if (c.offset == 90) {
            EXPECT_EQ(dst.dm.dmYResolution, c.expected);
        }
    }
}

TEST(DevmodeValidateDM, MediaTypeTakesEnabledCodes) {
    // Codes 1, 2 and 257 are taken; 3 and 999 fall back to 1.
    for (auto [value, expected] : {std::pair{257u, 257u}, {2u, 2u}, {1u, 1u}, {3u, 1u}, {999u, 1u}}) {
        RecordBytes in = Incoming();
        in.U32(72, DM_MEDIATYPE).U32(196, value);
        DRVDEVMODE dst = Defaults();
        ValidateSetDevMode(&dst, in.data(), in.size());
        EXPECT_EQ(dst.dm.dmMediaType, expected) << value;
    }
}

TEST(DevmodeValidateDM, PaperCodeTakesTableSizes) {
    struct Case {
        int16_t code;
        int16_t expectCode, expectWidth, expectLength;
    } cases[] = {
        {5, 5, 2159, 3556},    // Legal
        {1, 1, 2159, 2794},    // Letter
        {43, 43, 1000, 1480},  // Japanese postcard
        {8, 9, 2100, 2970},    // not in the table: unchanged (A4 default)
        {300, 9, 2100, 2970},  // a custom-form code is not taken either
    };
    for (const Case& c : cases) {
        RecordBytes in = Incoming();
        // Length and width of 1 are sent without their bits. A taken code replaces them with its
        // table size, and a refused code leaves the A4 defaults.
        in.U32(72, DM_PAPERSIZE | DM_FORMNAME).U16(78, c.code).U16(80, 1).U16(82, 1);
        DRVDEVMODE dst = Defaults();
        // The destination starts with the size and form-name bits set, so the test can see a taken
        // code clear them.
        dst.dm.dmFields |= DM_PAPERLENGTH | DM_PAPERWIDTH | DM_FORMNAME;
        ValidateSetDevMode(&dst, in.data(), in.size());
        EXPECT_EQ(dst.dm.dmPaperSize, c.expectCode) << c.code;
        EXPECT_EQ(dst.dm.dmPaperWidth, c.expectWidth) << c.code;
        EXPECT_EQ(dst.dm.dmPaperLength, c.expectLength) << c.code;
        // Only a taken code clears the length, width and form-name bits and keeps the paper-size
        // bit.
        if (c.code == c.expectCode) {
            EXPECT_EQ(dst.dm.dmFields & (DM_PAPERLENGTH | DM_PAPERWIDTH | DM_FORMNAME), 0u);
            EXPECT_TRUE(dst.dm.dmFields & DM_PAPERSIZE);
        }
    }
}

// User-defined sizes are clamped by the merge itself, so a caller that skips
// the form check still gets a size the device can take.
TEST(DevmodeValidateDM, UserDefinedSizeIsClampedToDeviceLimits) {
    // Sizes are in tenths of a millimetre, clamped to a width of 762..2159 and a length of
    // 1270..3556: a width of 500 rises to 762, a length of 4000 falls to 3556, and -5 and 0 rise
    // to the minimums.
    struct Case {
        int16_t code, width, length, expectWidth, expectLength;
    } cases[] = {
        {256, 500, 4000, 762, 3556},   // 50 x 400 mm
        {0, 1500, 2000, 1500, 2000},   // code 0 also means user-defined
        {256, -5, 0, 762, 1270},
        {256, 32767, 32767, 2159, 3556},
    };
    for (const Case& c : cases) {
        RecordBytes in = Incoming();
        in.U32(72, DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH)
            .U16(78, static_cast<uint16_t>(c.code))
            .U16(80, static_cast<uint16_t>(c.length))
            .U16(82, static_cast<uint16_t>(c.width))
            .Text(102, u"Letter");
        DRVDEVMODE dst = Defaults();
        dst.dm.dmFields |= DM_FORMNAME;
        // A form name in the destination and "Letter" in the input must both be dropped, since a
        // user-defined size keeps no form name.
        dst.dm.dmFormName[0] = u'Z';
        ValidateSetDevMode(&dst, in.data(), in.size());
        // Code 0 comes out as 256, the same user-defined code.
        EXPECT_EQ(dst.dm.dmPaperSize, 256);
        EXPECT_EQ(dst.dm.dmPaperWidth, c.expectWidth);
        EXPECT_EQ(dst.dm.dmPaperLength, c.expectLength);
        EXPECT_EQ(dst.dm.dmFormName[0], u'\0');
        EXPECT_EQ(dst.dm.dmFields & DM_FORMNAME, 0u);
    }
}

TEST(DevmodeValidateDM, DeviceNameAndTrueTypeOptionAreNeverTaken) {
    RecordBytes in = Incoming();
    // The field bits claim every field and the name and TrueType option (offset 98) are set, yet
    // both stay at their defaults.
    in.Text(0, u"Intruder").U32(72, 0xFFFFFFFF).U16(98, 3);
    DRVDEVMODE dst = Defaults();
    ValidateSetDevMode(&dst, in.data(), in.size());
    EXPECT_EQ(std::u16string(dst.dm.dmDeviceName), u"TQ482 Printer");
    EXPECT_EQ(dst.dm.dmTTOption, 1);
}

// Private fields: offset, width (2 or 4 bytes), valid values, refused values.
TEST(DevmodeValidatePDM, EveryFieldAcceptsItsValidValuesOnly) {
    // Fields marked not taken have no valid values, so every value tried must leave the default.
    struct Case {
        const char* field;
        size_t offset;
        int width;
        std::vector<int64_t> valid, invalid;
    } cases[] = {
        {"ReverseOrder", 224, 4, {0, 1}, {2, 0xFFFFFFFF}},
        {"WMBGApply", 228, 4, {0, 1, 2}, {3}},
        {"NUP", 884, 4, {1, 2, 4, 6, 9, 16}, {0, 3, 5, 8, 32}},
        {"NUPLayoutStyle", 888, 4, {1, 2, 3, 4}, {0, 5}},
        {"TonerSaving", 892, 4, {0, 1}, {2}},
        {"Negative", 896, 4, {0, 1}, {2}},
        {"NUPBorder", 900, 4, {0, 1, 2}, {3}},
        {"ScaleRatio", 908, 2, {25, 400}, {24, 401, -100}},
        {"Collate", 920, 2, {0, 1}, {2, -1}},
        {"Copies", 922, 2, {1, 99}, {0, 100}},
        {"Orientation", 924, 2, {1, 2}, {0, 3}},
        {"CenterImage", 928, 2, {0, 1}, {2}},
        {"ScaleOption (not taken)", 910, 2, {}, {1}},
        {"ScaleToPage (not taken)", 912, 2, {}, {5}},
        {"Duplex (not taken)", 916, 2, {}, {1}},
        {"SecuryMode (not taken)", 932, 2, {}, {0}},
        {"Rotate180 (not taken)", 934, 2, {}, {1}},
    };
    const DRVDEVMODE base = Defaults();
    // Two-byte fields are read as signed, so negative cases compare correctly; four-byte fields
    // are read as unsigned.
    auto read = [](const DRVDEVMODE& r, size_t off, int width) -> int64_t {
        const auto* p = reinterpret_cast<const uint8_t*>(&r) + off;
        if (width == 2) {
            int16_t v;
            std::memcpy(&v, p, 2);
            return v;
        }
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    };
    for (const Case& c : cases) {
        for (bool expectTaken : {true, false}) {
            // Valid values must come out unchanged; invalid ones must leave what the untouched
            // defaults hold at that offset.
            for (int64_t value : expectTaken ? c.valid : c.invalid) {
                SCOPED_TRACE(std::string(c.field) + " = " + std::to_string(value));
                RecordBytes in = Incoming();
                // Negative values are written as their 16-bit two's-complement pattern, e.g. -100
                // becomes 0xFF9C.
                if (c.width == 2) in.U16(c.offset, static_cast<uint16_t>(value));
                else in.U32(c.offset, static_cast<uint32_t>(value));
                DRVDEVMODE dst = Defaults();
                ValidateSetDevMode(&dst, in.data(), in.size());
                EXPECT_EQ(read(dst, c.offset, c.width), expectTaken ? value : read(base, c.offset, c.width));
            }
        }
    }
}

TEST(DevmodeValidatePDM, DensityOutsideOneToSevenBecomesFour) {
    // 0x80000001 has the top bit set, so it is negative if read as signed, and it must still be
    // replaced by 4.
    for (auto [value, expected] : {std::pair{1u, 1u}, {7u, 7u}, {0u, 4u}, {8u, 4u}, {0x80000001u, 4u}}) {
        RecordBytes in = Incoming();
        in.U32(904, value);
        DRVDEVMODE dst = Defaults();
        ValidateSetDevMode(&dst, in.data(), in.size());
        EXPECT_EQ(dst.pdm.Density, expected) << value;
    }
}

TEST(DevmodeValidatePDM, WatermarkStringsAreTakenOnlyWhenTheyFit) {
    // WMBGEnable sits at 232, the name at 236 with room for 64 characters and the string at 364
    // with room for 260. Text that fills its field with no terminator is refused, while the enable
    // value is still taken. An unknown kind drops both the enable value and the strings.
    struct Case {
        const char* what;
        uint32_t enable;
        size_t nameLen, stringLen;
        bool stringsTaken, enableTaken;
    } cases[] = {
        {"text watermark", 0, 5, 20, true, true},
        {"image watermark", 1, 63, 259, true, true},
        {"name of exactly 64", 1, 64, 10, false, true},
        {"string of exactly 260", 1, 10, 260, false, true},
        {"unknown kind", 2, 5, 5, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordBytes in = Incoming();
        in.U32(232, c.enable)
            .Text(236, std::u16string(c.nameLen, u'n'))
            .Text(364, std::u16string(c.stringLen, u's'));
        DRVDEVMODE dst = Defaults();
        ValidateSetDevMode(&dst, in.data(), in.size());
        EXPECT_EQ(dst.pdm.WMBGEnable, c.enableTaken ? c.enable : 0u);
        EXPECT_EQ(std::u16string(dst.pdm.wmName, U16Len(dst.pdm.wmName, 64)),
                  c.stringsTaken ? std::u16string(c.nameLen, u'n') : u"");
        EXPECT_EQ(std::u16string(dst.pdm.wmString, U16Len(dst.pdm.wmString, 260)),
                  c.stringsTaken ? std::u16string(c.stringLen, u's') : u"");
    }
}

TEST(DevmodeValidatePDM, ReservedTextIsCopiedWithItsTerminatorOnly) {
    RecordBytes fits = Incoming();
    // The reserved field starting at 936 holds 49 characters up to the record's end at 1034: 48
    // plus a terminator fit and are copied.
    fits.Text(936, std::u16string(48, u'r'));
    DRVDEVMODE dst = Defaults();
    ValidateSetDevMode(&dst, fits.data(), fits.size());
    EXPECT_EQ(dst.pdm.szReserved[47], u'r');
    EXPECT_EQ(dst.pdm.szReserved[48], u'\0');

    RecordBytes full = Incoming();
    full.Text(936, std::u16string(49, u'r'));  // no room for the terminator
    DRVDEVMODE dst2 = Defaults();
    ValidateSetDevMode(&dst2, full.data(), full.size());
    // With 49 characters no terminator fits, so the whole text is refused and the field stays
    // empty.
    EXPECT_EQ(dst2.pdm.szReserved[0], u'\0');
}

TEST(DevmodeConvertOut, CallerFormatGivesTheSizes) {
    const DRVDEVMODE ui = Defaults();
    // An old caller record: 188 public bytes, 32 private bytes.
    RecordBytes caller(188 + 32);
    // Offset 66 carries the caller's driver version; the output must keep the caller's version,
    // size and private size instead of our own.
    caller.U16(64, 0x0320).U16(66, 0x0350).U16(68, 188).U16(70, 32);
    std::vector<uint8_t> out(188 + 32, 0xEE);
    // The output is shaped to the caller's record: our public fields 72..187, then the first 32
    // bytes of our private part (from 220) placed right after the 188-byte public part.
    ASSERT_EQ(ConvertDevmodeOut(&ui, caller.data(), caller.size(), out.data(), out.size()), 1);
    RecordBytes expect = DefaultRecordBytes(true, u"TQ482 Printer");
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 72, out.begin() + 188),
              std::vector<uint8_t>(expect.bytes().begin() + 72, expect.bytes().begin() + 188));
    uint16_t specVersion, drv, size, extra;
    std::memcpy(&specVersion, &out[64], 2);
    std::memcpy(&drv, &out[66], 2);
    std::memcpy(&size, &out[68], 2);
    std::memcpy(&extra, &out[70], 2);
    EXPECT_EQ(specVersion, 0x0320);
    EXPECT_EQ(drv, 0x0350);
    EXPECT_EQ(size, 188);
    EXPECT_EQ(extra, 32);
    EXPECT_EQ(std::memcmp(&out[188], &expect.bytes()[220], 32), 0);

    // Without a caller record the whole record is handed back, if it fits.
    std::vector<uint8_t> whole(1034);
    // With no caller record the full 1034 bytes are written; a 1000-byte buffer is too small and
    // gives 0.
    EXPECT_EQ(ConvertDevmodeOut(&ui, nullptr, 0, whole.data(), whole.size()), 1);
    EXPECT_EQ(whole, expect.bytes());
    EXPECT_EQ(ConvertDevmodeOut(&ui, nullptr, 0, whole.data(), 1000), 0);
}

}  // namespace
