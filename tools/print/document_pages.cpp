#include "tools/print/document_pages.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace {

// Longest wait for the next page: a document that keeps Ghostscript busy
// longer (an endless loop in PostScript) is given up.
constexpr auto kPageTimeLimit = std::chrono::minutes(10);

}  // namespace

std::vector<std::string> GhostscriptArgs(const DocumentRequest& r) {
    std::vector<std::string> args = {
        "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sstdout=%stderr", "-sDEVICE=pgmraw",
        "-r" + std::to_string(r.dpi),
        // The paper's size, kept whatever size the document asks for.
        "-g" + std::to_string(r.widthPx) + "x" + std::to_string(r.heightPx), "-dFIXEDMEDIA"};
    if (r.fit) args.push_back("-dFitPage");
    for (const char* a : {"-dTextAlphaBits=1", "-dGraphicsAlphaBits=1", "-sOutputFile=-", "--"}) args.push_back(a);
    args.push_back(r.input.string());
    return args;
}

DocumentPages::~DocumentPages() {
    if (!gs_.started()) return;
    gs_.Kill();
    std::string ignored;
    Finish(ignored);
}

bool DocumentPages::Start(const DocumentRequest& request, std::string& error) {
    request_ = request;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe for Ghostscript: ") + std::strerror(errno);
        return false;
    }
    // Ghostscript's band lists for large pages go to the scratch folder.
    ::setenv("TMPDIR", request.scratch.c_str(), 1);
    tq482::platform::ProcessOptions opts;
    opts.stdoutFd = fds[1];
    const bool started = gs_.Start("gs", GhostscriptArgs(request), opts);
    ::close(fds[1]);
    if (!started) {
        ::close(fds[0]);
        error = gs_.error() == ENOENT ? "Ghostscript (gs) is needed to print " + request.input.string() +
                                            "; install the ghostscript package"
                                      : "cannot start Ghostscript: " + std::string(std::strerror(gs_.error()));
        return false;
    }
    stream_ = ::fdopen(fds[0], "rb");
    if (!stream_) {
        ::close(fds[0]);
        error = std::string("cannot read from Ghostscript: ") + std::strerror(errno);
        return false;
    }
    watchdog_ = std::thread([this] { Watch(); });
    return true;
}

void DocumentPages::PageArrived() {
    std::lock_guard lock(mutex_);
    ++pages_;
    wake_.notify_all();
}

void DocumentPages::Watch() {
    std::unique_lock lock(mutex_);
    while (!finishing_) {
        const uint64_t seen = pages_;
        if (!wake_.wait_for(lock, kPageTimeLimit, [&] { return finishing_ || pages_ != seen; })) {
            timedOut_ = true;
            gs_.Kill();  // the stream ends, the reader sees it
            return;
        }
    }
}

bool DocumentPages::Finish(std::string& error) {
    {
        std::lock_guard lock(mutex_);
        finishing_ = true;
        wake_.notify_all();
    }
    if (watchdog_.joinable()) watchdog_.join();
    // Closing our end first: a Ghostscript still writing gets a broken pipe
    // and ends instead of waiting for a reader.
    if (stream_) std::fclose(stream_);
    stream_ = nullptr;
    if (!gs_.started()) return true;
    const auto r = gs_.Wait(tq482::platform::kWaitForever);
    gs_ = tq482::platform::Process();
    if (timedOut_) {
        error = request_.input.string() + ": Ghostscript gave no page for " +
                std::to_string(std::chrono::duration_cast<std::chrono::minutes>(kPageTimeLimit).count()) +
                " minutes and was stopped";
        return false;
    }
    if (r.end != tq482::platform::ProcessEnd::Ended || r.exitCode != 0) {
        error = request_.input.string() + ": Ghostscript could not rasterise it (exit " +
                std::to_string(r.exitCode) + ")";
        return false;
    }
    return true;
}
