#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include "platform/spool_sink/spool_sink.h"

namespace tq482::platform {
namespace {

namespace fs = std::filesystem;

bool WriteTo(int fd, const uint8_t* data, uint32_t size, uint32_t* written, int* error) {
    *written = 0;
    ssize_t n;
    do {
        n = ::write(fd, data, size);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        *error = errno;
        return false;
    }
    *written = static_cast<uint32_t>(n);
    return true;
}

class FdSink : public SpoolSink {
public:
    explicit FdSink(int fd) : fd_(fd) {}
    bool Write(const uint8_t* data, uint32_t size, uint32_t* written) override {
        return WriteTo(fd_, data, size, written, &error_);
    }
    std::string FailureReason() const override { return error_ ? std::strerror(error_) : ""; }

private:
    int fd_;
    int error_ = 0;
};

// Writes `temp` (or, when it is empty, the target itself) and renames the
// temporary over the target at Commit().
class FileSinkImpl : public FileSink {
public:
    FileSinkImpl(int fd, fs::path target, fs::path temp)
        : fd_(fd), target_(std::move(target)), temp_(std::move(temp)) {}
    ~FileSinkImpl() override {
        if (fd_ >= 0) ::close(fd_);
        if (!temp_.empty()) ::unlink(temp_.c_str());
    }
    bool Write(const uint8_t* data, uint32_t size, uint32_t* written) override {
        *written = 0;
        if (fd_ < 0) return false;
        return WriteTo(fd_, data, size, written, &error_);
    }
    std::string FailureReason() const override { return error_ ? std::strerror(error_) : ""; }

    bool Commit(std::string* error) override {
        auto fail = [&] {
            if (error) *error = std::strerror(errno);
            return false;
        };
        if (fd_ < 0) {
            errno = EBADF;
            return fail();
        }
        // A file system reports some write failures (quota, network) only
        // when the data is flushed or the file closed.
        if (!temp_.empty() && ::fdatasync(fd_) != 0) return fail();
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) return fail();
        if (temp_.empty()) return true;
        if (::rename(temp_.c_str(), target_.c_str()) != 0) return fail();
        temp_.clear();
        return true;
    }

private:
    int fd_;
    fs::path target_;
    fs::path temp_;
    int error_ = 0;
};

// A new file ".<name>.<random>" beside the target, created exclusively.
int MakeTemporary(const fs::path& target, fs::path* temp) {
    std::random_device seed;
    std::mt19937_64 rng((uint64_t{seed()} << 32) ^ seed() ^ static_cast<uint64_t>(::getpid()));
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    for (int attempt = 0; attempt < 100; ++attempt) {
        *temp = folder / ("." + target.filename().string() + "." + std::to_string(rng() % 1000000000));
        const int fd = ::open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

std::unique_ptr<FileSink> OpenFileSink(const std::string& path, std::string* error) {
    auto fail = [&] {
        if (error) *error = std::strerror(errno);
        return nullptr;
    };
    if (path.empty()) {
        errno = ENOENT;
        return fail();
    }
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        // A device or FIFO: no temporary can stand in for it.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return fail();
        return std::make_unique<FileSinkImpl>(fd, fs::path(path), fs::path());
    }
    fs::path target(path);
    if (exists) {
        // A link stays a link: the temporary goes beside the file it names.
        std::error_code ec;
        const fs::path real = fs::canonical(target, ec);
        if (!ec) target = real;
        // Only a file we may write is replaced, as opening it would require.
        if (::access(target.c_str(), W_OK) != 0) return fail();
    }
    fs::path temp;
    const int fd = MakeTemporary(target, &temp);
    if (fd < 0) return fail();
    if (exists) (void)::fchmod(fd, st.st_mode & 07777);
    return std::make_unique<FileSinkImpl>(fd, target, temp);
}

std::unique_ptr<SpoolSink> DescriptorSink(int fd) { return std::make_unique<FdSink>(fd); }

}  // namespace tq482::platform
