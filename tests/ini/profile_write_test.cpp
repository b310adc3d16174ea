/*
 * Checks the profile writer. Edits rewrite the file with CRLF line ends while keeping comments,
 * blank lines and untouched sections. A nullptr value deletes a key, and DeleteProfileSection
 * removes sections. The tests also cover how the encoding is chosen for new files and kept for
 * existing ones, and the refusal of keys, values and section names that would not read back as
 * written. On disk, they check failed writes, permissions, symbolic links and leftover
 * temporaries. The last test round-trips an IniDocument through SerializeProfile and ParseProfile.
 */
#include "platform/ini/profile.h"
#include "tests/ini/ini_test_dir.h"

#include <sys/stat.h>

namespace tq482::platform {
namespace {

using testing::FreshTestDir;
using testing::ReadBytes;
using testing::WriteBytes;

TEST(IniWrite, EditsKeepEveryOtherLine) {
    auto file = FreshTestDir() / "edit.ini";
    WriteBytes(file, "; hand-written\n[A]\nx=1\n\n[B]\ny=2\n[b]\ny=dup\n");
    const std::string nine = "9";
    // Tracing the expected file: "z=3" goes into the first section matching "a", after "x", before
    // the blank line. "X" rewrites the value of the existing "x" and keeps its spelling. "y" is
    // removed from the first "[B]" only, so "[b]" keeps "y=dup". "[C]" is appended after a blank
    // line with its value trimmed to "v". Every line end becomes "\r\n".
    EXPECT_TRUE(WriteProfileString(file, "a", "z", "3"));
    EXPECT_TRUE(WriteProfileString(file, "A", "X", &nine));  // keeps the spelling "x"
    // Passing nullptr as the value deletes the key instead of writing one.
    EXPECT_TRUE(WriteProfileString(file, "B", "y", nullptr));
    EXPECT_TRUE(WriteProfileString(file, "C", "k", "  v  "));
    EXPECT_EQ(ReadBytes(file),
              "; hand-written\r\n[A]\r\nx=9\r\nz=3\r\n\r\n[B]\r\n[b]\r\ny=dup\r\n\r\n[C]\r\nk=v\r\n");
    // The deleted key reads as missing even though a later duplicate section has it.
    EXPECT_EQ(GetProfileString(file, "B", "y", "gone"), "gone");

    // Unlike key deletion, this removes every section matching case-insensitively: both "[B]" and
    // "[b]" go, together with one of the blank lines.
    EXPECT_TRUE(DeleteProfileSection(file, "b"));
    EXPECT_EQ(ReadBytes(file), "; hand-written\r\n[A]\r\nx=9\r\nz=3\r\n\r\n[C]\r\nk=v\r\n");
}

TEST(IniWrite, DeletingKeysRemovesEveryCopyInTheSection) {
    auto file = FreshTestDir() / "delete.ini";
    WriteBytes(file, "[S]\nk=1\nK=2\nother=3\n");
    // Both "k" and "K" are removed, since deletion covers every copy of the key in the section,
    // not just the first.
    EXPECT_TRUE(WriteProfileString(file, "s", "k", nullptr));
    EXPECT_EQ(GetProfileString(file, "S", "k", "none"), "none");
    EXPECT_EQ(GetProfileKeys(file, "S"), std::vector<std::string>{"other"});
    // Deleting what is not there changes nothing and creates nothing.
    auto missing = file.parent_path() / "missing.ini";
    // Deleting from a file that does not exist reports success.
    EXPECT_TRUE(WriteProfileString(missing, "S", "k", nullptr));
    EXPECT_TRUE(DeleteProfileSection(missing, "S"));
    EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST(IniWrite, EncodingIsKeptOnRewrite) {
    auto dir = FreshTestDir();
    // A new file takes the requested encoding...
    EXPECT_TRUE(WriteProfileString(dir / "new16.ini", "S", "k", "\xC3\xA9"));
    // With no encoding given, a new file is UTF-16LE with a byte-order mark. The ten characters
    // "[S]\r\nk=é\r\n" take two bytes each, plus the two-byte mark, giving 22 bytes. "é" is
    // written as E9 00.
    EXPECT_EQ(ReadBytes(dir / "new16.ini"),
              std::string("\xFF\xFE[\0S\0]\0\r\0\n\0k\0=\0\xE9\0\r\0\n\0", 22));
    EXPECT_TRUE(WriteProfileString(dir / "new8.ini", "S", "k", "v", IniEncoding::Ansi));
    EXPECT_EQ(ReadBytes(dir / "new8.ini"), "[S]\r\nk=v\r\n");

    // ...an existing one keeps its own, whatever the caller asks for.
    EXPECT_TRUE(WriteProfileString(dir / "new8.ini", "S", "k2", "w", IniEncoding::Utf16Le));
    EXPECT_EQ(ReadBytes(dir / "new8.ini"), "[S]\r\nk=v\r\nk2=w\r\n");
    EXPECT_TRUE(WriteProfileString(dir / "new16.ini", "S", "k", "x", IniEncoding::Ansi));
    // The UTF-16 file keeps its mark after being rewritten at the caller's request for Ansi.
    EXPECT_EQ(ReadBytes(dir / "new16.ini").substr(0, 2), "\xFF\xFE");
    EXPECT_EQ(GetProfileString(dir / "new16.ini", "s", "K", ""), "x");

    // A file holding only the byte-order mark (a freshly created shared file) is UTF-16.
    WriteBytes(dir / "mark.dat", "\xFF\xFE");
    // Asking for Ansi does not override a file that already holds only the UTF-16 mark.
    EXPECT_TRUE(WriteProfileString(dir / "mark.dat", "Debug", "DebugLevel", "0", IniEncoding::Ansi));
    EXPECT_EQ(ParseProfile(ReadBytes(dir / "mark.dat")).encoding, IniEncoding::Utf16Le);
    // A UTF-8 byte-order mark stays where it was.
    WriteBytes(dir / "utf8.ini", "\xEF\xBB\xBF[S]\n");
    // The UTF-8 mark is kept at the front while the lines are rewritten with CRLF.
    EXPECT_TRUE(WriteProfileString(dir / "utf8.ini", "S", "k", "v"));
    EXPECT_EQ(ReadBytes(dir / "utf8.ini"), "\xEF\xBB\xBF[S]\r\nk=v\r\n");
}

TEST(IniWrite, TextThatWouldNotReadBackIsRefused) {
    auto file = FreshTestDir() / "refuse.ini";
    WriteBytes(file, "[S]\nk=1\n");
    // Each pair would read back differently from what was written. The value's line breaks would
    // open a new "[Debug]" section. A key containing '=' would split at that '='. An empty or
    // blank key cannot be found. A leading ';' makes a comment line, a leading '[' makes a section
    // header, and a newline ends the key's line.
    const std::pair<const char*, const char*> keyValue[] = {
        {"k", "1\r\n[Debug]\r\nDebugLevel=4"}, {"a=b", "1"}, {"", "1"}, {"  ", "1"},
        {";k", "1"},                           {"[k", "1"},  {"k\n", "1"},
    };
    for (auto [key, value] : keyValue) EXPECT_FALSE(WriteProfileString(file, "S", key, value)) << key;
    EXPECT_FALSE(WriteProfileString(file, "S\n[T", "k", "1"));
    // The file still has its original LF line ends, so none of the refused calls rewrote it.
    EXPECT_EQ(ReadBytes(file), "[S]\nk=1\n");
}

TEST(IniWrite, FailuresLeaveTheOldFile) {
    auto dir = FreshTestDir();
    // A missing parent folder makes the write fail; the folders are not created.
    EXPECT_FALSE(WriteProfileString(dir / "no/such/folder/x.ini", "S", "k", "v"));
    // A folder where the file should be cannot be replaced.
    std::filesystem::create_directory(dir / "folder.ini");
    // A directory in the file's place gives false and is left as it was.
    EXPECT_FALSE(WriteProfileString(dir / "folder.ini", "S", "k", "v"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "folder.ini"));
    // The file's permissions survive the replacement.
    WriteBytes(dir / "mode.ini", "[S]\n");
    chmod((dir / "mode.ini").c_str(), 0640);
    EXPECT_TRUE(WriteProfileString(dir / "mode.ini", "S", "k", "v"));
    struct stat st{};
    ASSERT_EQ(stat((dir / "mode.ini").c_str(), &st), 0);
    // Masking with 0777 drops the file-type bits, so only the permission bits are compared.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // No temporary files are left behind; only the lock file stays.
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        // A leading dot marks a leftover temporary; the only dot-file allowed is one ending in
        // ".lock".
        EXPECT_TRUE(name[0] != '.' || name.ends_with(".lock")) << name;
    }
}

TEST(IniWrite, SymbolicLinkKeepsPointingAtTheUpdatedFile) {
    auto dir = FreshTestDir();
    WriteBytes(dir / "real.ini", "[S]\n");
    // The link target is relative to the link's own folder.
    std::filesystem::create_symlink("real.ini", dir / "link.ini");
    EXPECT_TRUE(WriteProfileString(dir / "link.ini", "S", "k", "v"));
    // The write goes through to "real.ini" while "link.ini" stays a link.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.ini"));
    EXPECT_EQ(GetProfileString(dir / "real.ini", "S", "k", ""), "v");
}

TEST(IniWrite, SerializedDocumentsParseBack) {
    IniDocument doc;
    doc.encoding = IniEncoding::Utf16Le;
    // This includes a name containing ']' and a repeated section name; the parse must return both,
    // in order, to compare equal.
    doc.sections = {{"Debug", {{"DebugLevel", "3"}, {"Name", "\xE2\x82\xAC x"}}},
                    {"a]b", {}},
                    {"Debug", {{"DebugLevel", "dup"}}}};
    std::string bytes = SerializeProfile(doc);
    EXPECT_EQ(ParseProfile(bytes), doc);
    doc.encoding = IniEncoding::Ansi;
    // In single-byte form, values keep their raw UTF-8 bytes and a blank line separates sections.
    // The empty "[a]b]" section still gets its header.
    EXPECT_EQ(SerializeProfile(doc),
              "[Debug]\r\nDebugLevel=3\r\nName=\xE2\x82\xAC x\r\n\r\n[a]b]\r\n\r\n[Debug]\r\nDebugLevel=dup\r\n");
}

}  // namespace
}  // namespace tq482::platform
