// What the backend tells the print system while a job waits on the printer:
// the status reports the language monitor leaves in the shared data file
// ("Message", "LastMsg", "Status") turned into "STATE:" and "INFO:" lines.
#pragma once
#include <cstdio>
#include <filesystem>
#include <string>

namespace tq482::backend {

class JobStatusReporter {
public:
    JobStatusReporter(std::filesystem::path sharedData, FILE* out) : file_(std::move(sharedData)), out_(out) {}
    // Reads the file and writes what changed since the last call.
    void Poll();
    // Clears a reported state (the job ended).
    void Finish();

private:
    std::filesystem::path file_;
    FILE* out_;
    std::string lastMsg_;
    std::string reason_;  // the printer-state reason set, if any
};

// The printer-state reason for a status class ("media-empty-error" for paper
// out, "other-error" for anything else the printer reports).
std::string ReasonForClass(int statusClass);

}  // namespace tq482::backend
