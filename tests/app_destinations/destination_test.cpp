// Scan destinations: file names, page files, the PDF and the hand-off.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/destinations/destination.h"
#include "app/imaging/image_file.h"

namespace tq482::app::dest {
namespace {

namespace fs = std::filesystem;

std::tm At(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

class RecordingLauncher : public Launcher {
public:
    bool Run(const std::string& program, const std::vector<std::string>& args) override {
        std::string line = program;
        for (const auto& a : args) line += " " + a;
        runs.push_back(line);
        return true;
    }
    std::vector<std::string> runs;
};

class DestinationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets its own folder under TQ482_ROOT, named after the test and emptied first,
        // so files left by an earlier run never show up in Files().
        dir_ = fs::path(std::getenv("TQ482_ROOT")) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    // Every writer made here writes into the test folder, reads its time from a fixed clock so
    // that file names can be predicted, and has its job already begun by BeginJob.
    DestinationWriter Writer(Destination d, std::tm now) {
        d.folder = dir_;
        DestinationWriter w(d, ui_, launcher_);
        w.clock = [now] { return now; };
        w.BeginJob();
        return w;
    }
    // The test page is black wherever x + y is a multiple of 5 and white elsewhere, at 150 dpi. A
    // failed Create is recorded with EXPECT because this helper returns a value.
    static imaging::Bitmap Page(int bits, int w = 64, int h = 48) {
        imaging::Bitmap b;
        EXPECT_TRUE(b.Create(w, h, bits, 150, 150));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if ((x + y) % 5 == 0) b.SetPixel(x, y, imaging::kBlack);
        return b;
    }
    // Only the names are returned, and they are sorted because directory_iterator gives no fixed
    // order.
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    fs::path dir_;
    scan::ScanUi ui_;
    RecordingLauncher launcher_;
};

// FileStamp pads every field (2024-03-05 09:07:04 gives "20240305-090704"). PdfStamp pads none
// ("202435-974"). OfficeStamp pads the date, minutes and seconds but not the hour
// ("20240305-90704").
TEST(Stamps, NamesFromTheLocalTime) {
    const std::tm t = At(2024, 3, 5, 9, 7, 4);
    EXPECT_EQ(FileStamp(t), "20240305-090704");
    EXPECT_EQ(PdfStamp(t), "202435-974");
    EXPECT_EQ(OfficeStamp(t), "20240305-90704");
    const std::tm u = At(2023, 12, 1, 14, 5, 9);
    EXPECT_EQ(FileStamp(u), "20231201-140509");
    EXPECT_EQ(PdfStamp(u), "2023121-1459");
}

// This writer uses the default destination. Feeder pages (third argument true) get "-<page>" after
// the stamp, nothing is queued to attach, and HandOff opens the folder with xdg-open.
TEST_F(DestinationTest, FeederPagesToFileAsBmpShowTheFolder) {
    Destination d;
    d.fileType = kBmp;
    DestinationWriter w = Writer(d, At(2023, 12, 1, 14, 5, 9));
    for (int page = 1; page <= 3; ++page) ASSERT_TRUE(w.SavePage(Page(8), page, true)) << w.error();
    EXPECT_EQ(Files(), (std::vector<std::string>{"20231201-140509-1.bmp", "20231201-140509-2.bmp",
                                                 "20231201-140509-3.bmp"}));
    EXPECT_TRUE(w.attachList().empty());
    w.HandOff();
    EXPECT_EQ(launcher_.runs, std::vector<std::string>{"xdg-open " + dir_.string()});
}

TEST_F(DestinationTest, ExistingNamesGetASuffixAndAreNeverReplaced) {
    {
        // The file holds the name that the first flatbed save would take, so that save has to pick
        // another name.
        std::ofstream(dir_ / "20240305-090704.tif") << "older scan";
    }
    Destination d;
    d.fileType = kTiff;
    DestinationWriter w = Writer(d, At(2024, 3, 5, 9, 7, 4));
    // Flatbed pages have no page suffix, so saves within the same second collide. They become _2
    // and _3, and firstFile is this job's first file, not the older one.
    ASSERT_TRUE(w.SavePage(Page(1), 1, false));  // flatbed: the stamp alone
    ASSERT_TRUE(w.SavePage(Page(1), 1, false));  // the same second again
    EXPECT_EQ(Files(), (std::vector<std::string>{"20240305-090704.tif", "20240305-090704_2.tif",
                                                 "20240305-090704_3.tif"}));
    std::ifstream in(dir_ / "20240305-090704.tif");
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "older scan");
    EXPECT_EQ(w.firstFile(), dir_ / "20240305-090704_2.tif");
}

TEST_F(DestinationTest, FileTypesAndExtensions) {
    struct Case {
        int fileType, bits;
        const char* ext;
    };
    // JPEG of a 1-bit page is written as .tif. Loading each file back checks that the bit depth
    // survived the save.
    const Case cases[] = {{kTiff, 1, ".tif"}, {kTiff, 8, ".tif"}, {kJpeg, 1, ".tif"}, {kJpeg, 24, ".jpg"},
                          {kBmp, 1, ".bmp"}};
    // Each case gets a different second, and so its own name in the shared folder.
    int second = 0;
    for (const Case& c : cases) {
        Destination d;
        d.fileType = c.fileType;
        DestinationWriter w = Writer(d, At(2024, 1, 1, 0, 0, second++));
        ASSERT_TRUE(w.SavePage(Page(c.bits), 1, false));
        ASSERT_EQ(w.written().size(), 1u);
        EXPECT_EQ(w.written()[0].extension(), c.ext) << c.fileType << "/" << c.bits;
        imaging::Bitmap back;
        ASSERT_TRUE(imaging::Load(w.written()[0], back));
        EXPECT_EQ(back.bits(), c.bits);
    }
    // Another file type writes nothing and is no failure.
    Destination d;
    // 7 matches none of the named file types.
    d.fileType = 7;
    DestinationWriter w = Writer(d, At(2024, 1, 1, 1, 0, 0));
    EXPECT_TRUE(w.SavePage(Page(8), 1, false));
    EXPECT_TRUE(w.written().empty());
    w.HandOff();
    EXPECT_TRUE(launcher_.runs.empty());
}

// PDF pages stay in memory until ClosePdf, and the file is named with PdfStamp. HandOff gives the
// attachment list to xdg-email and empties it afterwards.
TEST_F(DestinationTest, PdfJobToMailAttachesOnlyThePdf) {
    Destination d;
    d.index = kEmail;
    d.fileType = kPdf;
    DestinationWriter w = Writer(d, At(2024, 3, 5, 9, 7, 4));
    ASSERT_TRUE(w.SavePage(Page(1), 1, false));
    ASSERT_TRUE(w.SavePage(Page(8), 2, false));
    EXPECT_TRUE(Files().empty());  // written when the PDF is closed
    ASSERT_TRUE(w.ClosePdf());
    EXPECT_EQ(Files(), std::vector<std::string>{"202435-974.pdf"});
    EXPECT_EQ(w.attachList(), std::vector<fs::path>{dir_ / "202435-974.pdf"});
    w.HandOff();
    EXPECT_EQ(launcher_.runs, std::vector<std::string>{"xdg-email --attach " + Path("202435-974.pdf")});
    EXPECT_TRUE(w.attachList().empty());
}

// Each page file gets its own --attach, in page order.
TEST_F(DestinationTest, MailAttachesEveryPageInOrder) {
    Destination d;
    d.index = kEmail;
    d.fileType = kJpeg;
    DestinationWriter w = Writer(d, At(2024, 3, 5, 9, 7, 4));
    for (int page = 1; page <= 2; ++page) ASSERT_TRUE(w.SavePage(Page(8), page, true));
    w.HandOff();
    EXPECT_EQ(launcher_.runs, std::vector<std::string>{"xdg-email --attach " + Path("20240305-090704-1.jpg") +
                                                        " --attach " + Path("20240305-090704-2.jpg")});
}

TEST_F(DestinationTest, FailedSavesAreNotHandedOn) {
    Destination d;
    d.index = kEmail;
    d.fileType = kTiff;
    // The folder does not exist. The writer is built directly because Writer() would replace the
    // folder with the test folder.
    d.folder = dir_ / "gone";
    DestinationWriter w(d, ui_, launcher_);
    w.BeginJob();
    EXPECT_FALSE(w.SavePage(Page(8), 1, false));
    EXPECT_FALSE(w.error().empty());
    EXPECT_TRUE(w.attachList().empty());
    w.HandOff();
    EXPECT_TRUE(launcher_.runs.empty());
}

// A program path is used only when it names an executable file; otherwise the first file is opened
// with xdg-open. With find 0, index 3 gets no file argument but index 4 still gets one.
TEST_F(DestinationTest, ProgramsGetTheFirstFileOnlyWhenTheyAreExecutable) {
    const fs::path tool = dir_ / "viewer.sh";
    {
        std::ofstream(tool) << "#!/bin/sh\n";
    }
    // owner_all gives the owner read, write and execute, so the script counts as a program.
    fs::permissions(tool, fs::perms::owner_all);
    struct Case {
        int index, find;
        std::string program, want;  // "%" = the first file
    };
    const Case cases[] = {
        {kPaint, 1, tool.string(), tool.string() + " %"},
        {kPaint, 1, "/no/such/paint", "xdg-open %"},
        {3, 1, tool.string(), tool.string() + " %"},
        {3, 0, tool.string(), tool.string()},  // the document application: no parameter
        {4, 0, tool.string(), tool.string() + " %"},
        {4, 1, (dir_).string(), "xdg-open %"},  // a folder is no program
    };
    int second = 0;
    for (const Case& c : cases) {
        Destination d;
        d.index = c.index;
        d.find = c.find;
        d.program = c.program;
        d.fileType = kJpeg;
        DestinationWriter w = Writer(d, At(2024, 2, 2, 2, 2, second++));
        ASSERT_TRUE(w.SavePage(Page(24), 1, false));
        // The list is cleared so that only this case's hand-off is compared.
        launcher_.runs.clear();
        w.HandOff();
        std::string want = c.want;
        // The first file's name depends on the stamp, so "%" is filled in only after the save.
        if (auto at = want.find('%'); at != std::string::npos) want.replace(at, 1, w.firstFile().string());
        EXPECT_EQ(launcher_.runs, std::vector<std::string>{want}) << c.index << " " << c.program;
    }
}

// HandOffFiles sends files written by another writer. The path that does not exist is dropped, and
// only the two saved pages are attached.
TEST_F(DestinationTest, EarlierFilesHandedToAnotherDestination) {
    Destination file;
    file.fileType = kJpeg;
    DestinationWriter w = Writer(file, At(2024, 3, 5, 9, 7, 4));
    for (int page = 1; page <= 2; ++page) ASSERT_TRUE(w.SavePage(Page(8), page, true));
    std::vector<fs::path> files = w.written();
    files.push_back(dir_ / "gone.jpg");
    Destination mail;
    mail.index = kEmail;
    DestinationWriter m = Writer(mail, At(2024, 3, 5, 9, 8, 0));
    m.HandOffFiles(files);
    EXPECT_EQ(launcher_.runs, std::vector<std::string>{"xdg-email --attach " + Path("20240305-090704-1.jpg") +
                                                        " --attach " + Path("20240305-090704-2.jpg")});
}

// Word scales each image to 800 wide and keeps its aspect: 3508 × 800 / 2480 = 1131.61287…. Excel
// keeps the original 2480 x 3508. Lines end in CRLF.
TEST(OfficeDocument, WordScalesImagesTo800Wide) {
    const std::string doc = OfficeDocument(kWord, {{"a.jpg", 2480, 3508}, {"b.jpg", 2480, 3508}});
    const std::string line = "<img border=0 src='a.jpg' width=800 height=1131.61287307739></p>\r\n";
    EXPECT_NE(doc.find(line), std::string::npos) << doc;
    EXPECT_EQ(doc.rfind("<html>\r\n<head>\r\n<title>\xB7\x73\xBA\xF4\xAD\xB6" "1</title>\r\n</head>\r\n", 0), 0u);
    EXPECT_EQ(doc.substr(doc.size() - 9), "</html>\r\n");
    EXPECT_NE(doc.find("<body><p>\r\n<img border=0 src='b.jpg'"), std::string::npos);
    const std::string excel = OfficeDocument(kExcel, {{"a.jpg", 2480, 3508}});
    EXPECT_NE(excel.find("src='a.jpg' width=2480 height=3508></p>"), std::string::npos);
}

// An office destination writes an HTML document named with OfficeStamp (.doc for Word) and opens
// it with xdg-open. Here 351 × 800 / 248 = 1132.258….
TEST_F(DestinationTest, OfficeDestinationsWriteAnHtmlDocumentAndOpenIt) {
    Destination d;
    d.index = 3;
    d.office = kWord;
    d.fileType = kJpeg;
    DestinationWriter w = Writer(d, At(2024, 3, 5, 9, 7, 4));
    ASSERT_TRUE(w.SavePage(Page(8, 248, 351), 1, true));
    ASSERT_TRUE(w.SavePage(Page(8, 248, 351), 2, true));
    w.HandOff();
    const fs::path doc = dir_ / "20240305-90704.doc";
    EXPECT_EQ(launcher_.runs, std::vector<std::string>{"xdg-open " + doc.string()});
    std::ifstream in(doc, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("src='20240305-090704-2.jpg' width=800 height=1132.25803375244"), std::string::npos)
        << text.str();

    // A PDF job builds a document without image lines.
    Destination p = d;
    // A PDF job with Excel writes a .xls that has no <img> lines but still ends with </html>.
    p.fileType = kPdf;
    p.office = kExcel;
    DestinationWriter pw = Writer(p, At(2024, 3, 5, 9, 7, 5));
    ASSERT_TRUE(pw.SavePage(Page(8), 1, false));
    ASSERT_TRUE(pw.ClosePdf());
    pw.HandOff();
    std::ifstream xin(dir_ / "20240305-90705.xls", std::ios::binary);
    std::stringstream xls;
    xls << xin.rdbuf();
    EXPECT_EQ(xls.str().find("<img"), std::string::npos);
    EXPECT_NE(xls.str().find("</html>"), std::string::npos);
}

}  // namespace
}  // namespace tq482::app::dest
