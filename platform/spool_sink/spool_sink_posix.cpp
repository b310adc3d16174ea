#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/spool_sink/spool_sink.h"

namespace tq482::platform {
namespace {

class FdSink : public SpoolSink {
public:
    FdSink(int fd, bool owned) : fd_(fd), owned_(owned) {}
    ~FdSink() override {
        if (owned_) ::close(fd_);
    }
    bool Write(const uint8_t* data, uint32_t size, uint32_t* written) override {
        *written = 0;
        ssize_t n;
        do {
            n = ::write(fd_, data, size);
        } while (n < 0 && errno == EINTR);
        if (n < 0) return false;
        *written = static_cast<uint32_t>(n);
        return true;
    }

private:
    int fd_;
    bool owned_;
};

}  // namespace

std::unique_ptr<SpoolSink> OpenFileSink(const std::string& path, std::string* error) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (error) *error = std::strerror(errno);
        return nullptr;
    }
    return std::make_unique<FdSink>(fd, true);
}

std::unique_ptr<SpoolSink> DescriptorSink(int fd) { return std::make_unique<FdSink>(fd, false); }

}  // namespace tq482::platform
