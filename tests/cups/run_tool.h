// Running a program to its end with its output captured, and the test
// document, for the print system tests.
#pragma once
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/scan_fixture.h"

namespace cups_test {

struct ToolRun {
    int rc = -1;
    std::string out, err;
};

inline std::string Slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline ToolRun RunTool(const std::vector<std::string>& args, const std::filesystem::path& scratch) {
    tq482::test::RunOptions o;
    o.stdoutPath = (scratch / "tool.out").string();
    o.stderrPath = (scratch / "tool.err").string();
    ToolRun r;
    r.rc = tq482::test::RunProgram(args, o);
    r.out = Slurp(o.stdoutPath);
    r.err = Slurp(o.stderrPath);
    return r;
}

// Writes dir/two.pdf: two A4 pages of text and black boxes, made by
// Ghostscript from a PostScript source; true when Ghostscript succeeded.
inline bool WriteTwoPagePdf(const std::filesystem::path& dir) {
    std::ofstream(dir / "two.ps")
        << "%!PS\n<< /PageSize [595 842] >> setpagedevice\n"
           "/Helvetica findfont 40 scalefont setfont 72 700 moveto (One) show 100 100 200 200 rectfill showpage\n"
           "72 700 moveto (Two) show 300 300 50 50 rectfill showpage\n";
    return RunTool({"/usr/bin/gs", "-q", "-dSAFER", "-sDEVICE=pdfwrite", "-o", (dir / "two.pdf").string(),
                    (dir / "two.ps").string()},
                   dir)
               .rc == 0;
}

}  // namespace cups_test
