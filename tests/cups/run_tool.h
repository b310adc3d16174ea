// Running a program to its end with its output captured, for the print
// system tests.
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

}  // namespace cups_test
