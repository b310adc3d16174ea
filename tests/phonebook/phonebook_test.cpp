// Phone book model, device image, container and the four exchanges, against
// byte fixtures laid out by hand and a recording stand-in for the driver's
// flash calls.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "app/phonebook/model/exchange.h"
#include "tests/phonebook/fake_flash.h"
#include "platform/ini/profile.h"
#include "platform/locations/locations.h"

namespace {
using namespace pb_test;

// Reads four bytes lowest first. The top byte is widened to uint32_t before the 24-bit shift,
// because a byte of 0x80 or more shifted as int would run into the sign bit. Example: 0x78 0x80 0
// 0 reads as 0x8078 = 32888.
uint32_t Le32(const Bytes& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

}  // namespace

// The container is a 120-byte header followed by the 0x8000-byte image, so 120 + 32768 = 32888.
// Bytes 4..7 (0x78 0x80 0 0) hold that total little-endian. Bytes 108..115 hold 0x8000 and 120:
// the image's length and the offset where the test finds it.
TEST(PhoneBookFormat, ContainerHeaderMatchesTheLayoutByteForByte) {
    const Bytes image = EmptyImage();
    const Bytes c = pb::BuildContainer(std::span<const uint8_t, 0x8000>(image.data(), 0x8000));
    ASSERT_EQ(c.size(), 32888u);
    const Bytes head = {'F', 'P', 'E', 'X', 0x78, 0x80, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0};
    EXPECT_EQ(Bytes(c.begin(), c.begin() + 20), head);
    const Bytes d1 = {0xFF, 0xFF, 0xFF, 0xFF, 0x05, 0x01, 0x02, 0x00, 'L', 'D', 'A', 'D'};
    EXPECT_EQ(Bytes(c.begin() + 20, c.begin() + 32), d1);
    EXPECT_EQ(Bytes(c.begin() + 32, c.begin() + 60), Bytes(28, 0));
    EXPECT_EQ(Bytes(c.begin() + 60, c.begin() + 68), (Bytes{4, 0, 0, 0, 116, 0, 0, 0}));
    const Bytes d2 = {0xFF, 0xFF, 0xFF, 0xFF, 0x13, 0x01, 0x02, 0x00, 'R', 'Z', 'P', 'H', 'B', 'K', 0};
    EXPECT_EQ(Bytes(c.begin() + 68, c.begin() + 83), d2);
    EXPECT_EQ(Bytes(c.begin() + 108, c.begin() + 120), (Bytes{0, 0x80, 0, 0, 120, 0, 0, 0, 0, 0, 0x3F, 0xFE}));
    EXPECT_EQ(Bytes(c.begin() + 120, c.end()), image);
}

// A 32888-byte container padded to 0x9000 leaves zero bytes at the end. The sum of every byte is
// 0xFF + 0x02 = 0x101, written as 00 00 01 01.
TEST(PhoneBookFormat, ChecksumCoversTheWholeBlockMostSignificantByteFirst) {
    Bytes container(32888, 0);
    container[0] = 0xFF;
    container[32887] = 0x02;
    const Bytes block = pb::BuildUploadBlock(container, 0x9000);
    ASSERT_EQ(block.size(), 0x9000u);
    EXPECT_EQ(block[0x8FFF], 0);
    const auto sum = pb::BlockChecksum(block);
    EXPECT_EQ(Bytes(sum.begin(), sum.end()), (Bytes{0x00, 0x00, 0x01, 0x01}));
    // 0x10101 bytes of 0xFF sum to 0x00FFFFFF. This needs 24 bits, so a sum kept in 16 bits would
    // give different bytes.
    Bytes big(0x10101, 0xFF);  // 0x10101 * 0xFF = 0x00FFFFFF + 0x00FF00 ...
    const auto s2 = pb::BlockChecksum(big);
    const uint32_t expect = 0x10101u * 0xFFu;
    EXPECT_EQ(Bytes(s2.begin(), s2.end()),
              (Bytes{uint8_t(expect >> 24), uint8_t(expect >> 16), uint8_t(expect >> 8), uint8_t(expect)}));
}

// One-touch captions show index + 1 behind '*'. Speed dials show two digits behind '#'. Member
// values map as 102 to "*3" and 9 to "#09"; other values show raw. The 63-byte record starts with
// space-filled fields (name at 0, number at 21), has terminators at 20 and 61, and puts the code
// at 62, where 0xFF marks it empty.
TEST(PhoneBookFormat, CaptionsAndTheEmptyRecord) {
    EXPECT_EQ(pb::OneTouchCaption(0), "*1");
    EXPECT_EQ(pb::OneTouchCaption(11), "*12");
    EXPECT_EQ(pb::SpeedDialCaption(7), "#07");
    EXPECT_EQ(pb::SpeedDialCaption(42), "#42");
    EXPECT_EQ(pb::MemberCaption(102), "*3");
    EXPECT_EQ(pb::MemberCaption(9), "#09");
    EXPECT_EQ(pb::MemberCaption(200), "200");  // foreign value: raw, no name
    const auto r = pb::EmptyRecord();
    EXPECT_EQ(r[0], 0x20);
    EXPECT_EQ(r[20], 0);
    EXPECT_EQ(r[21], 0x20);
    EXPECT_EQ(r[61], 0);
    EXPECT_EQ(r[62], 0xFF);
}

// The image holds three areas at 0x0000, 0x2000 and 0x4000, each opened by "KBHP". One-touch
// records start at 4 and speed dials at 0x2004, 63 bytes each. Groups are 51-byte rows from
// 0x4004. Code 255 reads as an empty entry whose name is cleared. The upload size comes from the
// directory, 0x9000 in FakeFlash.
TEST(PhoneBookDecode, DeviceImagesDecodeAsTheCharacterTableSays) {
    Bytes image = EmptyImage();
    PutRecord(image, 4 + 63 * 0, "ALICE", "0123", 100);
    PutRecord(image, 4 + 63 * 1, std::string(20, ' '), "5", 101);  // blank name
    PutRecord(image, 4 + 63 * 2, "X", "9", 114);                  // group key of group 3
    PutRecord(image, 0x2004 + 63 * 5, "\x80Z", "77", 5);          // 0x80 has a two-character text
    image[0x4004 + 51 * 2] = 5;
    image[0x4004 + 51 * 2 + 3] = 200;  // a value this program never writes
    FakeFlash flash;
    flash.area1 = image;
    pb::PhoneBookSession s;
    ASSERT_EQ(s.Download(flash, Table({"80=Ae"})), pb::Outcome::Loaded);
    const auto& m = s.model();
    EXPECT_EQ(m.oneTouch[0].name, "ALICE");
    EXPECT_EQ(m.oneTouch[0].number, "0123");
    EXPECT_EQ(m.oneTouch[1].name, std::string(20, ' '));
    EXPECT_EQ(m.oneTouch[2].code, 114);
    EXPECT_EQ(m.oneTouch[3].code, 255);
    EXPECT_EQ(m.oneTouch[3].name, "");
    EXPECT_EQ(m.speedDial[5].name, "AeZ");
    EXPECT_EQ(m.speedDial[5].code, 5);
    EXPECT_EQ(m.groups[2][0], 5);
    EXPECT_EQ(m.groups[2][3], 200);
    EXPECT_EQ(s.uploadSize(), 0x9000u);
}

// Table puts the extra lines first, so they win over its default lines for 'B' and 'C'. "81=Long"
// makes each byte four characters, and the 80 that result are cut to 21.
TEST(PhoneBookDecode, FieldRulesAtTheirLimits) {
    const pb::CharTable table = Table({"81=Long", "0042=0", "0043=300"});
    // A multi-character text makes the field longer; it is cut to n characters.
    uint8_t name[21];
    std::memset(name, 0x81, 20);
    name[20] = 0;
    EXPECT_EQ(pb::DecodeField(name, 21, &table).size(), 21u);
    // 0x20 is a space even without a table entry; a missing code decodes to nothing.
    const uint8_t spaced[21] = {'A', 0x20, 0xC7, 'B', 0};
    EXPECT_EQ(pb::DecodeField(spaced, 21, &table), "A B");
    // Encoding: missing characters and codes outside 1..255 become '?';
    // at most n - 1 codes, always terminated.
    EXPECT_EQ(pb::EncodeField("AB\xe9" "C", 21, &table)[0], 'A');
    EXPECT_EQ(pb::EncodeField("AB\xe9" "C", 21, &table)[1], '?');  // "0042=0"
    EXPECT_EQ(pb::EncodeField("AB\xe9" "C", 21, &table)[2], '?');  // no key for U+00E9
    EXPECT_EQ(pb::EncodeField("AB\xe9" "C", 21, &table)[3], '?');  // "0043=300"
    const auto full = pb::EncodeField(std::string(25, 'A'), 21, &table);
    EXPECT_EQ(std::count(full.begin(), full.end(), 'A'), 20);
    EXPECT_EQ(full[20], 0);
    // Without a table, encoding stops at the embedded NUL, so index 2 is the terminator and "CD"
    // is never written.
    EXPECT_EQ(pb::EncodeField(std::string("AB\0CD", 5), 21, nullptr)[2], 0);  // text ends at NUL
}

// Each case first loads a good image and then fails. This checks that a failed download clears
// both the loaded flag and the earlier model, instead of keeping stale entries. After that, Upload
// and Export refuse and nothing is written. Directory byte 1 is 31 in FakeFlash.
TEST(PhoneBookDecode, NothingFoundLeavesTheSessionNotLoadedAndUploadRefused) {
    struct Case {
        const char* what;
        void (*setup)(FakeFlash&);
        pb::Outcome outcome;
    } cases[] = {
        {"no fax unit", [](FakeFlash& f) { f.directory[1] = 30; }, pb::Outcome::NoPhoneBook},
        {"one-touch area without mark", [](FakeFlash& f) { f.area1[0] = 0; }, pb::Outcome::NoPhoneBook},
        {"failed read", [](FakeFlash& f) { f.failRead = true; }, pb::Outcome::LoadFailed},
        {"zero area length", [](FakeFlash& f) { f.SetLengths(0, 0x9000); }, pb::Outcome::LoadFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeFlash flash;
        flash.area1 = EmptyImage();
        PutRecord(flash.area1, 0x2004, "BOB", "123", 0);
        pb::PhoneBookSession s;
        ASSERT_EQ(s.Download(flash, Table()), pb::Outcome::Loaded);
        c.setup(flash);
        EXPECT_EQ(s.Download(flash, Table()), c.outcome);
        EXPECT_FALSE(s.loaded());
        EXPECT_EQ(s.model(), pb::PhoneBook());
        EXPECT_EQ(s.Upload(flash, Table()), pb::Outcome::NotLoaded);
        EXPECT_EQ(s.Export(tq482::platform::Locate(tq482::platform::Location::Temp) / "x"), pb::Outcome::NotLoaded);
        EXPECT_TRUE(flash.writes.empty());
    }
}

// FakeFlash zeroes the buffer before copying only the area length of 0x100 bytes. Everything past
// that, the whole speed-dial area included, decodes from zero bytes.
TEST(PhoneBookDecode, ShortAreaDecodesFromAZeroedImage) {
    FakeFlash flash;
    flash.area1 = EmptyImage();
    PutRecord(flash.area1, 4, "ANN", "1", 100);
    flash.SetLengths(0x100, 0x9000);  // only the first keys are read
    pb::PhoneBookSession s;
    ASSERT_EQ(s.Download(flash, Table()), pb::Outcome::Loaded);
    EXPECT_EQ(s.model().oneTouch[0].name, "ANN");
    EXPECT_EQ(s.model().speedDial[0].code, 0);  // zero bytes: entry 0 with empty texts
    EXPECT_EQ(s.model().speedDial[0].name, "");
}

// An upload makes two writes: the 0x9000-byte block, then its 4-byte checksum. Commit copies the
// image out of the container at offset 120 back into area 1. This lets a second session read back
// what the first one sent.
TEST(PhoneBookExchange, DownloadUploadDownloadIsAnIdentity) {
    FakeFlash flash;
    flash.area1 = EmptyImage();
    PutRecord(flash.area1, 4 + 63 * 0, "ALICE", "0123", 100);
    PutRecord(flash.area1, 4 + 63 * 1, std::string(20, 'N'), std::string(40, '9'), 101);  // full fields
    PutRecord(flash.area1, 4 + 63 * 3, "X", "", 115);
    PutRecord(flash.area1, 0x2004 + 63 * 42, "BOB", "55-66", 42);
    flash.area1[0x4004 + 51 * 3] = 42;
    flash.area1[0x4004 + 51 * 3 + 7] = 100;
    const pb::CharTable table = Table();
    pb::PhoneBookSession first;
    ASSERT_EQ(first.Download(flash, table), pb::Outcome::Loaded);
    ASSERT_EQ(first.Upload(flash, table), pb::Outcome::Uploaded);
    ASSERT_EQ(flash.writes.size(), 2u);
    EXPECT_EQ(flash.writes[0].size(), 0x9000u);
    const auto sum = pb::BlockChecksum(flash.writes[0]);
    EXPECT_EQ(flash.writes[1], Bytes(sum.begin(), sum.end()));
    flash.Commit();
    pb::PhoneBookSession second;
    ASSERT_EQ(second.Download(flash, table), pb::Outcome::Loaded);
    EXPECT_EQ(second.model(), first.model());
    // The full-length name stayed in its field: the number is intact.
    EXPECT_EQ(second.model().oneTouch[1].number, std::string(40, '9'));
    // 4 + 63 + 20 is the terminator after record 1's 20-character name. Because it is kept, the
    // 40-digit number at offset 21 stays whole.
    EXPECT_EQ(flash.area1[4 + 63 + 20], 0);
}

// writes[2] is the block of the second upload, since writes 0 and 1 came from the first. Encoding
// "AB" writes only A, B and a terminator. Bytes 3..7 of LONGNAME stay from the first upload,
// followed by its own terminator at 8.
TEST(PhoneBookExchange, ShortenedNameLeavesTheOldTailBehindTheTerminator) {
    FakeFlash flash;
    flash.area1 = EmptyImage();
    const pb::CharTable table = Table();
    pb::PhoneBookSession s;
    ASSERT_EQ(s.Download(flash, table), pb::Outcome::Loaded);
    s.model().speedDial[0] = {"LONGNAME", "1", 0};
    ASSERT_EQ(s.Upload(flash, table), pb::Outcome::Uploaded);
    s.model().speedDial[0].name = "AB";
    ASSERT_EQ(s.Upload(flash, table), pb::Outcome::Uploaded);
    const uint8_t* rec = flash.writes[2].data() + 120 + 0x2004;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec), 9), std::string("AB\0GNAME", 8) + '\0');
}

// 32887 is one byte short of the 32888-byte container, and (1 << 20) + 1 is one past 1 MiB. Both
// are refused before any write.
TEST(PhoneBookExchange, UploadSizeOutOfRangeSendsNothingAndFailedWritesReport) {
    for (uint32_t size : {32887u, (1u << 20) + 1}) {
        FakeFlash flash;
        flash.area1 = EmptyImage();
        flash.SetLengths(0x8000, size);
        pb::PhoneBookSession s;
        ASSERT_EQ(s.Download(flash, Table()), pb::Outcome::Loaded);
        EXPECT_EQ(s.Upload(flash, Table()), pb::Outcome::BadUploadSize);
        EXPECT_TRUE(flash.writes.empty());
    }
    // failAt 0 fails the block write and failAt 1 fails the checksum write. Both report
    // UploadFailed.
    for (int failAt : {0, 1}) {
        FakeFlash flash;
        flash.area1 = EmptyImage();
        flash.failWriteAt = failAt;
        pb::PhoneBookSession s;
        ASSERT_EQ(s.Download(flash, Table()), pb::Outcome::Loaded);
        EXPECT_EQ(s.Upload(flash, Table()), pb::Outcome::UploadFailed);
        EXPECT_EQ(pb::MessageText(pb::Outcome::UploadFailed), 61094);
    }
}

// Export adds ".epf" only when the name lacks it, so "book" and "book.epf" give the same file and
// no doubled extension. The file is the 32888-byte container: "FPEX" at 0, the image's "KBHP" at
// 120.
TEST(PhoneBookExchange, ExportAndImportOfEpfFiles) {
    FakeFlash flash;
    flash.area1 = EmptyImage();
    PutRecord(flash.area1, 4, "ALICE", "0123", 100);
    PutRecord(flash.area1, 0x2004 + 63 * 3, "NONUM", "    ", 3);   // blank number
    PutRecord(flash.area1, 0x2004 + 63 * 4, "NOCODE", "444", 255);  // code 255 but a number
    pb::PhoneBookSession s;
    ASSERT_EQ(s.Download(flash, Table()), pb::Outcome::Loaded);
    s.model().speedDial[4] = {"NOCODE", "444", 255};  // as a foreign file would carry it
    const auto dir = tq482::platform::Locate(tq482::platform::Location::Temp);
    for (const char* name : {"book", "book.epf"}) {
        std::filesystem::path written;
        ASSERT_EQ(s.Export(dir / name, &written), pb::Outcome::Exported);
        EXPECT_EQ(written, dir / "book.epf");
    }
    EXPECT_EQ(std::filesystem::file_size(dir / "book.epf"), 32888u);
    EXPECT_FALSE(std::filesystem::exists(dir / "book.epf.epf"));
    std::ifstream in(dir / "book.epf", std::ios::binary);
    Bytes file((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "FPEX");
    EXPECT_EQ(std::string(file.begin() + 120, file.begin() + 124), "KBHP");
    EXPECT_EQ(Le32(file, 4), 32888u);

    // On import, an entry whose number is blank becomes empty (code 255, name cleared). An entry
    // with a number but code 255 takes its own index as code. The upload size matches the 0x9000
    // in the fake flash's directory, which is passed to Import.
    pb::PhoneBookSession imported;
    ASSERT_EQ(imported.Import(dir / "book.epf", &flash), pb::Outcome::Loaded);
    EXPECT_EQ(imported.model().oneTouch[0].name, "ALICE");
    EXPECT_EQ(imported.model().speedDial[3].code, 255);  // blank number: empty entry
    EXPECT_EQ(imported.model().speedDial[3].name, "");
    EXPECT_EQ(imported.model().speedDial[4].code, 4);  // a number: the entry's own index
    EXPECT_EQ(imported.uploadSize(), 0x9000u);
    // An unreadable file loads nothing.
    EXPECT_EQ(imported.Import(dir / "missing.epf", &flash), pb::Outcome::NoPhoneBook);
    EXPECT_FALSE(imported.loaded());
}

// Unlike import, the working copy keeps a code without a number, and the restored model must
// compare equal. A file cut to 100 bytes fails to restore and leaves the session not loaded.
TEST(PhoneBookExchange, WorkingCopyKeepsTheModelExactly) {
    FakeFlash flash;
    flash.area1 = EmptyImage();
    PutRecord(flash.area1, 4 + 63 * 2, "X", "", 114);
    PutRecord(flash.area1, 0x2004 + 63 * 9, "N", "", 9);  // a code without a number stays
    pb::PhoneBookSession s;
    ASSERT_EQ(s.Download(flash, Table()), pb::Outcome::Loaded);
    const auto file = tq482::platform::Locate(tq482::platform::Location::Temp) / "work.bin";
    ASSERT_TRUE(s.SaveWorkingCopy(file));
    pb::PhoneBookSession restored;
    ASSERT_TRUE(restored.RestoreWorkingCopy(file));
    EXPECT_EQ(restored.model(), s.model());
    EXPECT_EQ(restored.uploadSize(), 0x9000u);
    std::filesystem::resize_file(file, 100);
    EXPECT_FALSE(restored.RestoreWorkingCopy(file));
    EXPECT_FALSE(restored.loaded());
}
