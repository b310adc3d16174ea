// A private CUPS server for tests: cupsd in the foreground on a temporary
// configuration of its own (a fresh folder, a Unix socket in it, every
// request allowed), never touching the machine's CUPS. Queues are written
// into its printers.conf before it starts.
//
//   PrivateCupsd cupsd;
//   cupsd.AddQueue("TQ482", "file:///dev/null");
//   ASSERT_TRUE(cupsd.Start()) << cupsd.Log();
//   cupsSetServer(cupsd.socket().c_str());   // or CUPS_SERVER for programs
//
// Header-only so any test program can use it (tq482_test links nothing more).
#pragma once
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tq482::testing {

// Waits, bounded, for a state another process (the print server, its
// backend, a simulator held by a fault) reaches; never a measure of time.
inline bool WaitUntil(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
}

class PrivateCupsd {
public:
    static constexpr const char* kCupsd = "/usr/sbin/cupsd";

    // True when the server program is installed (tests skip otherwise).
    static bool Available() { return ::access(kCupsd, X_OK) == 0; }

    PrivateCupsd() {
        // A short folder of its own: the socket path must fit sun_path, and
        // the server's helpers (running as lp) must reach the spool.
        const char* tmp = std::getenv("TMPDIR");
        std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/tq482-cupsd-XXXXXX";
        if (::mkdtemp(dir.data())) dir_ = dir;
        std::filesystem::permissions(dir_, std::filesystem::perms(0755));
        for (const char* sub : {"etc", "etc/ppd", "spool", "spool/tmp", "cache", "state", "log"})
            std::filesystem::create_directories(dir_ / sub);
    }
    ~PrivateCupsd() {
        Stop();
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    PrivateCupsd(const PrivateCupsd&) = delete;
    PrivateCupsd& operator=(const PrivateCupsd&) = delete;

    const std::filesystem::path& dir() const { return dir_; }
    std::string socket() const { return (dir_ / "cups.sock").string(); }

    // A raw queue (no driver) sending to deviceUri, or with a PPD a queue
    // whose filters it names; before Start().
    void AddQueue(const std::string& name, const std::string& deviceUri, const std::filesystem::path& ppd = {}) {
        printers_ += "<Printer " + name + ">\nState Idle\nAccepting Yes\nDeviceURI " + deviceUri + "\n</Printer>\n";
        if (!ppd.empty())
            std::filesystem::copy_file(ppd, dir_ / "etc/ppd" / (name + ".ppd"),
                                       std::filesystem::copy_options::overwrite_existing);
    }

    // A program of ours in the server's program folder beside the system's
    // (kind "filter" or "backend"), copied with that mode: a backend without
    // permissions for others runs as root, everything else as the server's
    // user. Before Start().
    void AddProgram(const std::string& kind, const std::filesystem::path& program,
                    std::filesystem::perms mode = std::filesystem::perms(0755)) {
        namespace fs = std::filesystem;
        const fs::path bin = dir_ / "bin";
        if (!fs::exists(bin)) {
            // Every folder of the system's, linked; filter and backend as
            // folders of links so ours can go beside them.
            fs::create_directories(bin);
            for (const auto& e : fs::directory_iterator("/usr/lib/cups")) {
                const std::string n = e.path().filename();
                if (n != "filter" && n != "backend") {
                    fs::create_directory_symlink(e.path(), bin / n);
                    continue;
                }
                fs::create_directories(bin / n);
                for (const auto& f : fs::directory_iterator(e.path())) {
                    std::error_code ec;
                    fs::create_symlink(f.path(), bin / n / f.path().filename(), ec);
                }
            }
        }
        const fs::path to = bin / kind / program.filename();
        fs::remove(to);
        fs::copy_file(program, to);
        fs::permissions(to, mode);
    }

    // An environment variable for the server's filters and backends.
    void SetEnv(const std::string& name, const std::string& value) { env_ += "SetEnv " + name + " " + value + "\n"; }

    // Writes the configuration, starts cupsd and waits (bounded) for its socket.
    bool Start() {
        if (dir_.empty() || !Available()) return false;
        const std::string d = dir_.string();
        std::ofstream(dir_ / "etc/cupsd.conf") << "Listen " << socket() << "\n"
                                               << "LogLevel debug\nBrowsing No\nWebInterface No\n"
                                               << "DefaultAuthType None\n"
                                               << "<Policy default>\n<Limit All>\nOrder deny,allow\nAllow all\n"
                                               << "</Limit>\n</Policy>\n"
                                               << "<Location />\nOrder allow,deny\nAllow all\n</Location>\n";
        std::string userName = "lp", groupName = "lp";
        if (::geteuid() != 0) {
            // Not root: the server runs everything as the calling user.
            if (const passwd* pw = ::getpwuid(::geteuid())) userName = pw->pw_name;
            if (const struct group* gr = ::getgrgid(::getegid())) groupName = gr->gr_name;
        }
        std::ofstream(dir_ / "etc/cups-files.conf")
            << "ServerRoot " << d << "/etc\nRequestRoot " << d << "/spool\nTempDir " << d << "/spool/tmp\n"
            << "CacheDir " << d << "/cache\nStateDir " << d << "/state\nErrorLog " << d << "/log/error_log\n"
            << "AccessLog " << d << "/log/access_log\nPageLog " << d << "/log/page_log\n"
            << "ServerBin " << (std::filesystem::exists(dir_ / "bin") ? d + "/bin" : std::string("/usr/lib/cups"))
            << "\nDataDir /usr/share/cups\nFileDevice Yes\n"
            << "User " << userName << "\nGroup " << groupName << "\n" << env_;
        std::ofstream(dir_ / "etc/printers.conf") << printers_;

        const std::string conf = d + "/etc/cupsd.conf", files = d + "/etc/cups-files.conf";
        pid_ = ::fork();
        if (pid_ == 0) {
            const std::string out = d + "/log/stdout";
            if (FILE* f = std::freopen(out.c_str(), "w", stdout)) (void)f;
            ::dup2(::fileno(stdout), 2);
            ::execl(kCupsd, kCupsd, "-f", "-c", conf.c_str(), "-s", files.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (pid_ < 0) return false;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end) {
            if (Answers()) return true;
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    void Stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    // The server's error log and output (for failure messages).
    std::string Log() const {
        std::stringstream all;
        for (const char* f : {"log/stdout", "log/error_log"}) {
            std::ifstream in(dir_ / f);
            all << in.rdbuf();
        }
        return all.str();
    }

private:
    bool Answers() const {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string path = socket();
        if (path.size() >= sizeof addr.sun_path) return false;
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
        return ok;
    }

    std::filesystem::path dir_;
    std::string printers_;
    std::string env_;
    pid_t pid_ = -1;
};

}  // namespace tq482::testing
