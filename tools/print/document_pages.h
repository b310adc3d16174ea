// PDF and PostScript documents for tq482-print: Ghostscript renders the
// pages at the paper's size, one after another, into a pipe the tool reads,
// so each page prints as it comes and nothing of the document is kept on
// disk. Ghostscript's own temporary files go to the caller's scratch folder.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/process.h"

struct DocumentRequest {
    std::filesystem::path input;
    uint32_t dpi = 600;
    uint32_t widthPx = 0, heightPx = 0;  // the paper as the page is drawn
    bool fit = true;                     // scale each page to the paper; else its own size, cut
    std::filesystem::path scratch;       // Ghostscript's temporary files
};

// The Ghostscript arguments for a request (pages as 8-bit PGM on standard
// output, messages on standard error).
std::vector<std::string> GhostscriptArgs(const DocumentRequest& request);

class DocumentPages {
public:
    DocumentPages() = default;
    ~DocumentPages();  // a Ghostscript still running is ended
    DocumentPages(const DocumentPages&) = delete;
    DocumentPages& operator=(const DocumentPages&) = delete;

    // Starts Ghostscript. False with a sentence for the user when it cannot
    // be started.
    bool Start(const DocumentRequest& request, std::string& error);
    // The pages, PGM images one after another; the end of the stream is the
    // end of the document.
    std::FILE* Stream() { return stream_; }
    // Tells the watchdog a page arrived: Ghostscript is ended when it goes
    // longer than the page time limit without one.
    void PageArrived();
    // After the stream's end (or to give up): closes the stream and waits for
    // Ghostscript. False with a reason when it failed or was ended.
    bool Finish(std::string& error);

private:
    void Watch();

    DocumentRequest request_;
    tq482::platform::Process gs_;
    std::FILE* stream_ = nullptr;
    std::thread watchdog_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool finishing_ = false;
    bool timedOut_ = false;
    uint64_t pages_ = 0;
};
