// The page spool file: appending entries and reading them back.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/trace/trace.h"
#include "render/spool/spool.h"

namespace {

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24; }
void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// An open spool file: a regular file reached without following a link.
class SpoolFd {
public:
    ~SpoolFd() {
        if (fd_ >= 0) close(fd_);
    }
    // Opens an existing file; with create, a missing one is created
    // exclusively with mode 0600.
    bool Open(const std::string& name, bool write, bool create) {
        const int mode = (write ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC;
        fd_ = open(name.c_str(), mode);
        if (fd_ < 0 && errno == ENOENT && create) {
            Dbg_Msg(1, "Create new spool file!");
            fd_ = open(name.c_str(), mode | O_CREAT | O_EXCL, 0600);
        }
        if (fd_ < 0) return false;
        struct stat st {};
        if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
            Dbg_Msg(4, "spool file %s is not a regular file", name.c_str());
            return false;
        }
        size_ = static_cast<uint64_t>(st.st_size);
        return true;
    }
    bool ReadAt(uint64_t at, void* out, size_t n) const {
        if (at > size_ || n > size_ - at) return false;  // never past the end
        auto* p = static_cast<uint8_t*>(out);
        while (n > 0) {
            const ssize_t got = pread(fd_, p, n, static_cast<off_t>(at));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            p += got, at += static_cast<uint64_t>(got), n -= static_cast<size_t>(got);
        }
        return true;
    }
    bool WriteAt(uint64_t at, const void* data, size_t n) {
        const auto* p = static_cast<const uint8_t*>(data);
        while (n > 0) {
            const ssize_t put = pwrite(fd_, p, n, static_cast<off_t>(at));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) return false;
            p += put, at += static_cast<uint64_t>(put), n -= static_cast<size_t>(put);
        }
        size_ = std::max(size_, at);
        return true;
    }
    uint64_t Size() const { return size_; }

private:
    int fd_ = -1;
    uint64_t size_ = 0;
};

// Reads the file header: the entry count. False when it is not a spool
// file's header.
bool ReadHeader(const SpoolFd& f, uint32_t* pages) {
    uint8_t h[kSpoolHeaderBytes];
    if (!f.ReadAt(0, h, sizeof h)) {
        Dbg_Msg(4, "read spool file header fail");
        return false;
    }
    if (Le32(h + 4) != kSpoolHeaderBytes) {
        Dbg_Msg(4, "spool file header size %u is not %u", Le32(h + 4), kSpoolHeaderBytes);
        return false;
    }
    *pages = Le32(h);
    return true;
}

SpoolPageHeader Entry(const uint8_t* e) {
    return {Le32(e), Le32(e + 4), Le32(e + 8), Le32(e + 12), Le32(e + 16)};
}

// Walks `count` entries from the first one; *at gets the offset after them.
// Every entry and its data must lie inside the file. With `want`, *found
// gets entry `wantIndex` and *foundAt the offset of its data.
bool WalkEntries(const SpoolFd& f, uint32_t count, uint64_t* at, SpoolPageHeader* found = nullptr,
                 uint32_t wantIndex = 0, uint64_t* foundAt = nullptr) {
    uint64_t pos = kSpoolHeaderBytes;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t e[kSpoolEntryBytes];
        if (!f.ReadAt(pos, e, sizeof e)) {
            Dbg_Msg(4, "spool entry %u header runs past the end of the file (%llu bytes)", i,
                    static_cast<unsigned long long>(f.Size()));
            return false;
        }
        const SpoolPageHeader h = Entry(e);
        if (uint64_t{h.dataLen} > f.Size() - pos - kSpoolEntryBytes) {
            Dbg_Msg(4, "spool entry %u data (%u bytes) runs past the end of the file", i, h.dataLen);
            return false;
        }
        if (found && i == wantIndex) {
            *found = h;
            *foundAt = pos + kSpoolEntryBytes;
        }
        pos += kSpoolEntryBytes + h.dataLen;
    }
    Dbg_Msg(1, "count = %u", count);
    *at = pos;
    return true;
}

// Opens for reading and finds entry index: its header and data offset.
bool FindEntry(SpoolFd& f, const std::string& fileName, uint32_t index, SpoolPageHeader* header,
               uint64_t* dataAt) {
    if (!f.Open(fileName, false, false)) {
        Dbg_Msg(4, "open spool file %s fail: %s", fileName.c_str(), std::strerror(errno));
        return false;
    }
    uint32_t pages = 0;
    if (!ReadHeader(f, &pages)) return false;
    if (index >= pages) {
        Dbg_Msg(4, "index %u error, total pages %u", index, pages);
        return false;
    }
    // The whole chain is checked, so a damaged file is refused whatever
    // entry is asked for.
    uint64_t end = 0;
    return WalkEntries(f, pages, &end, header, index, dataAt);
}

}  // namespace

bool SP_WritePageData(const std::string& fileName, const SpoolPageHeader& header, const uint8_t* data) {
    DBG_SCOPE(1, "SP_WritePageData");
    Dbg_Msg(1, "Open Spool file %s for read", fileName.c_str());
    SpoolFd f;
    if (fileName.empty() || !f.Open(fileName, true, true)) {
        Dbg_Msg(4, "create Spool file for read fail: %s", std::strerror(errno));
        return false;
    }
    uint32_t pages = 0;
    if (f.Size() == 0) {
        uint8_t h[kSpoolHeaderBytes];
        PutLe32(h, 0);
        PutLe32(h + 4, kSpoolHeaderBytes);
        if (!f.WriteAt(0, h, sizeof h)) {
            Dbg_Msg(4, "write spool file header fail");
            return false;
        }
    } else if (!ReadHeader(f, &pages)) {
        return false;
    }
    uint64_t end = 0;
    if (!WalkEntries(f, pages, &end)) {
        Dbg_Msg(4, "llseek spool file start pos fail");
        return false;
    }
    Dbg_Msg(1, "lpPageHeader.width = %u", header.width);
    Dbg_Msg(1, "lpPageHeader.height = %u", header.height);
    uint8_t e[kSpoolEntryBytes];
    PutLe32(e, header.width);
    PutLe32(e + 4, header.height);
    PutLe32(e + 8, header.compressMode);
    PutLe32(e + 12, header.blackDots);
    PutLe32(e + 16, header.dataLen);
    if (!f.WriteAt(end, e, sizeof e)) {
        Dbg_Msg(4, "write spool page header fail");
        return false;
    }
    if (header.dataLen > 0 && !f.WriteAt(end + kSpoolEntryBytes, data, header.dataLen)) {
        Dbg_Msg(4, "write spool page data fail");
        return false;
    }
    uint8_t count[4];
    PutLe32(count, pages + 1);
    if (!f.WriteAt(0, count, sizeof count)) {
        Dbg_Msg(4, "update spool file header fail");
        return false;
    }
    return true;
}

uint32_t SP_GetPageCount(const std::string& fileName) {
    DBG_SCOPE(1, "SP_GetPageCount");
    SpoolFd f;
    uint32_t pages = 0;
    uint64_t end = 0;
    if (!f.Open(fileName, false, false) || !ReadHeader(f, &pages)) return 0;
    // Every entry must be there, or the file is not used at all.
    if (!WalkEntries(f, pages, &end)) return 0;
    return pages;
}

uint32_t SP_GetPageDataSize(const std::string& fileName, uint32_t index) {
    SpoolFd f;
    SpoolPageHeader h;
    uint64_t dataAt = 0;
    return FindEntry(f, fileName, index, &h, &dataAt) ? h.dataLen : 0;
}

bool SP_GetPageData(const std::string& fileName, uint32_t index, SpoolPageHeader* header, uint8_t* buffer,
                    uint32_t bufferSize) {
    SpoolFd f;
    SpoolPageHeader h;
    uint64_t dataAt = 0;
    if (!FindEntry(f, fileName, index, &h, &dataAt)) return false;
    if (bufferSize < h.dataLen) {
        Dbg_Msg(4, "buffer to small %u / %u", bufferSize, h.dataLen);
        return false;
    }
    if (!f.ReadAt(dataAt, buffer, h.dataLen)) {
        Dbg_Msg(4, "read spool page data fail");
        return false;
    }
    if (header) *header = h;
    return true;
}

bool SP_SpoolJobPage(JOB& job, const uint8_t* data, uint32_t length) {
    // The entry keeps only the width: lines must be exactly as wide as it
    // says, or the replay would frame the sheet with another line length.
    if (job.fmWidthBytes != (job.fmWidth + 7) / 8) {
        Dbg_Msg(4, "sheet lines of %u bytes for %u pixels cannot be spooled", job.fmWidthBytes, job.fmWidth);
        return false;
    }
    SpoolPageHeader h;
    h.width = job.fmWidth;
    h.height = job.fmHeight;
    h.compressMode = job.compressMode;
    h.blackDots = job.blackDots;
    h.dataLen = length;
    return SP_WritePageData(job.spoolFileName, h, data);
}
