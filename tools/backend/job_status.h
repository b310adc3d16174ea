// What the backend tells the print system while a job waits on the printer:
// the status reports the language monitor leaves in the shared data file
// ("Message", "LastMsg", "Status") turned into "STATE:" and "INFO:" lines,
// with the reasons and messages the status monitor gives the queue for the
// same report.
#pragma once
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace tq482::backend {

class JobStatusReporter {
public:
    JobStatusReporter(std::filesystem::path sharedData, FILE* out) : file_(std::move(sharedData)), out_(out) {}
    // Reads the file and writes what changed since the last call.
    void Poll();
    // Clears the reported reasons (the job ended).
    void Finish();

private:
    // Sets exactly these reasons, writing the changes.
    void Show(const std::vector<std::string>& reasons);

    std::filesystem::path file_;
    FILE* out_;
    int lastMsg_ = -1;
    std::vector<std::string> reasons_;  // the printer-state reasons set
};

}  // namespace tq482::backend
