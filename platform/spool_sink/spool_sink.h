// A byte sink with the manners of the spooler's WritePrinter: each call is
// offered some bytes and may fail, take all of them, or take only part (even
// none). The printer data stream writer retries through this interface
// (render/stream), so the same retry rule serves the spooler's printer handle,
// a file, a pipe, and the test double below.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tq482::platform {

class SpoolSink {
public:
    virtual ~SpoolSink() = default;
    // Offers `size` bytes. Returns false when the call failed; then *written
    // is the count taken before the failure (usually 0). On success *written
    // is the count taken, 0 .. size. Never takes more than offered.
    virtual bool Write(const uint8_t* data, uint32_t size, uint32_t* written) = 0;
    // The system's reason for the last failed Write ("No space left on
    // device"), empty when the sink does not know one.
    virtual std::string FailureReason() const { return {}; }
};

// A printer data file. A regular file (or a new one) is written through a
// temporary file in the same folder that takes the file's place at Commit():
// until then an existing file keeps its contents, and a sink dropped without
// Commit() removes the temporary, so a failed job leaves no partial file.
// Anything else at the path (a device such as /dev/null, a FIFO) is written
// directly. A new file gets 0666 less the umask, a replaced one keeps its
// permission bits; a symbolic link is followed and stays a link.
class FileSink : public SpoolSink {
public:
    // Flushes the data to disk and puts the file in place. False with the
    // system's reason in `error` (the old file untouched, no temporary left).
    virtual bool Commit(std::string* error) = 0;
};

// Null with `error` set (the system's reason) when the file cannot be made.
std::unique_ptr<FileSink> OpenFileSink(const std::string& path, std::string* error);

// Writes to an open descriptor (a pipe, a socket, a file) that stays the
// caller's. A write interrupted by a signal is repeated; a short write is
// reported as a short count. A pipe without a reader fails the call (EPIPE;
// SIGPIPE is the process's business).
std::unique_ptr<SpoolSink> DescriptorSink(int fd);

// Test double: plays a script of call results, then takes everything.
// Records every byte taken and every call made.
class ScriptedSink : public SpoolSink {
public:
    struct Step {
        bool ok;         // result of the call
        uint32_t take;   // bytes taken (at most those offered)
    };
    static Step Fail() { return {false, 0}; }
    static Step Take(uint32_t n) { return {true, n}; }

    explicit ScriptedSink(std::vector<Step> script = {}) : script_(std::move(script)) {}
    bool Write(const uint8_t* data, uint32_t size, uint32_t* written) override;

    const std::vector<uint8_t>& bytes() const { return bytes_; }
    int calls() const { return calls_; }

private:
    std::vector<Step> script_;
    size_t next_ = 0;
    std::vector<uint8_t> bytes_;
    int calls_ = 0;
};

}  // namespace tq482::platform
