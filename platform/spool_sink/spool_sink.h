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
};

// Creates or truncates the file at path (permissions 0666 less the umask).
// Null with `error` set (the system's reason) when it cannot be opened.
std::unique_ptr<SpoolSink> OpenFileSink(const std::string& path, std::string* error);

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
