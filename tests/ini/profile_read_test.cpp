/*
 * Checks the profile reader against hand-made files: UTF-16LE with a byte-order mark and a
 * surrogate pair, broken UTF-16, the section and key lookup rules, and integer parsing. Each test
 * writes bytes into a fresh test directory. It then reads them back through the GetProfile* calls,
 * or parses the same bytes in memory with ParseProfile or IniEditor, so the file path and the
 * in-memory path see identical input.
 */
#include "platform/ini/profile.h"
#include "tests/ini/ini_test_dir.h"

namespace tq482::platform {
namespace {

using testing::FreshTestDir;
using testing::WriteBytes;

// UTF-16LE bytes of plain ASCII text, spelt out by hand (low byte, 0).
std::string Ascii16(std::string_view s) {
    // Only correct for characters below 0x80, where the UTF-16 code unit is the byte itself
    // followed by zero. For example, "[s]" becomes the six bytes '[',0,'s',0,']',0.
    std::string out;
    for (char c : s) out += {c, '\0'};
    return out;
}

TEST(IniRead, Utf16WithByteOrderMarkFromHandMadeBytes) {
    // [Debug] / DebugLevel = 3 / Name=Ä€😀 / [Job Information] / Status=5
    std::string bytes = "\xFF\xFE" + Ascii16("[Debug]\r\nDebugLevel = 3\r\nName=") +
                        std::string("\xC4\x00\xAC\x20\x3D\xD8\x00\xDE", 8) +
                        Ascii16("\r\n[Job Information]\nStatus=5");
    auto file = FreshTestDir() / "TQ482A.dat";
    WriteBytes(file, bytes);

    // Section and key names match without regard to case, and the blanks around '=' are dropped,
    // so "DebugLevel = 3" reads as 3.
    EXPECT_EQ(GetProfileInt(file, "debug", "DEBUGLEVEL", -1), 3);
    // The value comes back as UTF-8; the final four-byte sequence is what the surrogate pair in
    // the input turns into.
    EXPECT_EQ(GetProfileString(file, "Debug", "Name", ""), "\xC3\x84\xE2\x82\xAC\xF0\x9F\x98\x80");
    // The lone "\n" after "[Job Information]" still ends a line, so CRLF and LF line ends can be
    // mixed in one file.
    EXPECT_EQ(GetProfileInt(file, "Job Information", "Status", -1), 5);
    EXPECT_EQ(GetProfileSections(file), (std::vector<std::string>{"Debug", "Job Information"}));

    // Parsing the raw bytes yields the same structure without a file, and the detected encoding is
    // recorded on the document.
    IniDocument doc = ParseProfile(bytes);
    EXPECT_EQ(doc.encoding, IniEncoding::Utf16Le);
    ASSERT_EQ(doc.sections.size(), 2u);
    // Entries keep the key's spelling from the file ("DebugLevel") and hold the trimmed value.
    EXPECT_EQ(doc.sections[0].entries[0], (IniEntry{"DebugLevel", "3"}));
}

TEST(IniRead, MalformedUtf16NeverBreaksTheRest) {
    // An unpaired high surrogate, then a dangling odd byte at the end.
    std::string bytes = "\xFF\xFE" + Ascii16("[s]\r\na=") + std::string("\x00\xD8", 2) +
                        Ascii16("x\r\nb=2\r\n") + "\x41";
    // IniEditor parses the bytes in memory, so the decoding rules are tested without touching the
    // disk.
    IniEditor ini{std::string_view(bytes)};
    ASSERT_NE(ini.Find("s", "a"), nullptr);
    // The bad code unit is replaced rather than ending the value, so the "x" after it still
    // belongs to "a".
    EXPECT_EQ(*ini.Find("s", "a"), "\xEF\xBF\xBDx");  // U+FFFD then x
    ASSERT_NE(ini.Find("s", "b"), nullptr);
    // The odd trailing byte after "b=2\r\n" loses nothing that comes before it.
    EXPECT_EQ(*ini.Find("s", "b"), "2");
}

TEST(IniRead, LookupRules) {
    auto file = FreshTestDir() / "rules.ini";
    WriteBytes(file,
               "\xEF\xBB\xBF"
               "orphan=before any section\n"
               "; comment=not a key\r\n"
               "[ Settings ]  trailing junk is not part of the name\r\n"
               "  Key One  =  value with  inner  blanks \t \r\n"
               "no equals sign here\r\n"
               "key one = second occurrence\r\n"
               "=empty key\r\n"
               "[half=section\r\n"
               "[settings]\r"
               "Other=in the duplicate section\r"
               "[Quoted]\n"
               "a=\"quoted\"\n"
               "b='single'\n"
               "c=\"mismatch'\n"
               "d=\"\n"
               "e=x=y\n"
               "empty=\n"
               "[Emptyless]");
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    };
    // Each row is looked up with "<default>" as fallback, so "<default>" means the key is not
    // reachable. The second row shows that requested names are trimmed as well. "Other" is
    // unreachable because lookup stops at the first "[settings]". "orphan" sits before any
    // section, so even the empty section name misses it. Quotes are stripped only when the same
    // kind opens and closes the value. The value is split at the first '=' only.
    const Case table[] = {
        {"settings", "KEY ONE", "value with  inner  blanks"},  // case-insensitive, trimmed, first wins
        {"  SETTINGS", "key one ", "value with  inner  blanks"},
        {"Settings", "no equals sign here", "<default>"},
        {"Settings", "; comment", "<default>"},
        {"Settings", "", "<default>"},
        {"Settings", "Other", "<default>"},  // only the first section of a name counts
        {"Settings", "[half", "<default>"},
        {"", "orphan", "<default>"},
        {"Quoted", "a", "quoted"},
        {"Quoted", "b", "single"},
        {"Quoted", "c", "\"mismatch'"},
        {"Quoted", "d", "\""},
        {"Quoted", "e", "x=y"},
        {"Quoted", "empty", ""},
        {"Missing", "a", "<default>"},
    };
    for (const Case& c : table)
        EXPECT_EQ(GetProfileString(file, c.section, c.key, "<default>"), c.expected)
            << "[" << c.section << "] " << c.key;
    // The repeated "key one", the line without '=' and the line with an empty key add no keys, so
    // only the first spelling is listed.
    EXPECT_EQ(GetProfileKeys(file, "SETTINGS"), (std::vector<std::string>{"Key One"}));
    EXPECT_EQ(GetProfileKeys(file, "quoted"),
              (std::vector<std::string>{"a", "b", "c", "d", "e", "empty"}));
    // Sections are listed once each in the order first seen, with their names trimmed.
    // "[Emptyless]", with no entries and no final newline, still counts.
    EXPECT_EQ(GetProfileSections(file),
              (std::vector<std::string>{"Settings", "Quoted", "Emptyless"}));
    // A file that does not exist behaves like a missing key and gives the default.
    EXPECT_EQ(GetProfileString(FreshTestDir() / "missing.ini", "a", "b", "dflt"), "dflt");
}

TEST(IniRead, IntegersParseTheClassicWay) {
    // Leading blanks and one sign are accepted, and digits are read up to the first non-digit. So
    // "3.9" gives 3, "1e3" gives 1 and "0x1F" gives 0. Text with no digits gives 0. Overflow wraps
    // to 32 bits: 2147483648 becomes the minimum int, 4294967295 becomes -1 and 4294967296 becomes
    // 0.
    const std::pair<const char*, int> table[] = {
        {"0", 0},          {"42", 42},        {"+42", 42},          {"-42", -42},
        {"  17", 17},      {"12abc", 12},     {"abc", 0},           {"0x1F", 0},
        {"1e3", 1},        {"- 5", 0},        {"+-5", 0},           {"-", 0},
        {"007", 7},        {"3.9", 3},        {"2147483647", 2147483647},
        {"2147483648", -2147483647 - 1},      {"4294967295", -1},   {"4294967296", 0},
        {"-2147483648", -2147483647 - 1},
    };
    for (auto [text, expected] : table) EXPECT_EQ(ParseProfileInt(text), expected) << text;

    auto file = FreshTestDir() / "ints.ini";
    WriteBytes(file, "[n]\nquoted=\"12\"\nempty=\nblank=   \njunk=x1\n");
    // Quotes around the value are removed before parsing, so "12" yields 12.
    EXPECT_EQ(GetProfileInt(file, "n", "quoted", -1), 12);
    // An empty or all-blank value falls back to the caller's default rather than parsing to 0.
    EXPECT_EQ(GetProfileInt(file, "n", "empty", -1), -1);
    EXPECT_EQ(GetProfileInt(file, "n", "blank", -1), -1);
    // "x1" is a present, non-blank value, so it parses to 0 instead of giving the default.
    EXPECT_EQ(GetProfileInt(file, "n", "junk", -1), 0);
    EXPECT_EQ(GetProfileInt(file, "n", "missing", -1), -1);
}

}  // namespace
}  // namespace tq482::platform
