// Keeping the INI files UTF-16.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "common/misc/misc.h"
#include "common/misc/unique_fd.h"
#include "common/trace/trace.h"
#include "platform/clock/clock.h"
#include "platform/ini/atomic_file.h"
#include "platform/text/utf.h"

namespace fs = std::filesystem;

namespace {

// MISC_CheckUniFile looks up to three times with 200 ms between looks, so any answer other than 1
// costs 400 ms of sleeping.
constexpr int kCheckAttempts = 3;
constexpr uint32_t kRetryMs = 200;

// 1 UTF-16 (FF FE first), -1 missing, -2 anything else.
int LookOnce(const fs::path& file) {
    UniqueFd fd(open(file.c_str(), O_RDONLY | O_CLOEXEC));
    // Only ENOENT means missing. Any other open error is reported as not UTF-16, which makes
    // EnsureUniFile convert rather than create.
    if (fd.get() < 0) return errno == ENOENT ? -1 : -2;
    unsigned char mark[2] = {};
    ssize_t n;
    while ((n = read(fd.get(), mark, 2)) < 0 && errno == EINTR) {
    }
    // A file shorter than two bytes also counts as not UTF-16.
    return n == 2 && mark[0] == 0xFF && mark[1] == 0xFE ? 1 : -2;
}

bool ReadAll(const fs::path& file, std::string& out) {
    UniqueFd fd(open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return false;
    char buf[16384];
    for (;;) {
        ssize_t n = read(fd.get(), buf, sizeof buf);
        if (n == 0) return true;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        // Appends to out, so the caller passes an empty string.
        out.append(buf, static_cast<size_t>(n));
    }
}

}  // namespace

std::string MISC_TextToUtf16Le(std::string_view bytes) {
    std::u16string units;
    // FE FF means big-endian: each byte pair is swapped, e.g. 00 41 becomes unit 0x0041, written
    // out as 41 00. A trailing odd byte is dropped.
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
        static_cast<unsigned char>(bytes[1]) == 0xFF) {
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
            units += static_cast<char16_t>((static_cast<unsigned char>(bytes[i]) << 8) |
                                           static_cast<unsigned char>(bytes[i + 1]));
        }
    } else {
        // Anything else is read as UTF-8, with a UTF-8 byte-order mark removed before conversion.
        if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
        units = tq482::platform::Utf8ToUtf16(bytes);
    }
    std::string out = "\xFF\xFE";
    for (char16_t u : units) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    }
    return out;
}

int MISC_CheckUniFile(const fs::path& file) {
    DBG_SCOPE(1, "MISC_CheckUniFile");
    int rc = LookOnce(file);
    // Missing and not-UTF-16 answers are both retried, so a file that is being written at the same
    // time can still be seen as UTF-16 on a later look.
    for (int attempt = 1; rc != 1 && attempt < kCheckAttempts; ++attempt) {
        tq482::platform::SleepMs(kRetryMs);
        rc = LookOnce(file);
    }
    if (rc == -1) Dbg_Msg(3, "file not found!");
    if (rc == -2) Dbg_Msg(3, "file not unicode!");
    Dbg_Msg(1, "rc = %d", rc);
    return rc;
}

bool MISC_CreateUniFile(const fs::path& file) {
    DBG_SCOPE(1, "MISC_CreateUniFile");
    Dbg_Msg(1, "create file %s", file.c_str());
    // An existing file is truncated, so its content is lost.
    UniqueFd fd(open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (fd.get() < 0 || write(fd.get(), "\xFF\xFE", 2) != 2) {
        Dbg_Msg(4, "create file fail! (%s)", file.c_str());
        return false;
    }
    return true;
}

bool MISC_ConvertToUniFile(const fs::path& file) {
    DBG_SCOPE(1, "MISC_ConvertToUniFile");
    // The INI write lock: a conversion never races a profile write.
    tq482::platform::FileWriteLock lock(file);
    std::string bytes;
    if (!lock.locked() || !ReadAll(file, bytes)) {
        Dbg_Msg(4, "read file fail! (%s)", file.c_str());
        return false;
    }
    // The mark is checked again under the lock, because another process may have converted the
    // file after the caller's check.
    if (bytes.size() >= 2 && bytes.compare(0, 2, "\xFF\xFE") == 0) return true;  // converted meanwhile
    Dbg_Msg(3, "convert file %s to unicode", file.c_str());
    if (!tq482::platform::ReplaceFileContents(file, MISC_TextToUtf16Le(bytes))) {
        Dbg_Msg(4, "convert file fail! (%s)", file.c_str());
        return false;
    }
    return true;
}
