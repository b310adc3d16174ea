// Serves a SimScanner on a Unix socket (the simulator backend's wire format)
// from a background thread, one thread per open connection.
#pragma once
#include <atomic>
#include <list>
#include <mutex>
#include <string>
#include <thread>

#include "sim/control/control.h"
#include "sim/scanner/sim_scanner.h"

namespace tq482::sim {

class SimServer {
public:
    SimServer(SimScanner& scanner, std::string socketPath);
    ~SimServer();  // stops accepting, ends the connections and joins
    SimServer(const SimServer&) = delete;
    SimServer& operator=(const SimServer&) = delete;

    // False when the socket could not be created (see error()).
    bool ok() const { return listenFd_ >= 0; }
    const std::string& error() const { return error_; }
    const std::string& path() const { return path_; }

    // Answers the control lines sent to the socket (tq482-simctl). Until one
    // is set every line is refused.
    void SetControlHandler(ControlHandler handler);

private:
    void AcceptLoop();
    void Serve(int fd);

    SimScanner& scanner_;
    std::string path_;
    std::string error_;
    int listenFd_ = -1;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    struct Connection {
        std::thread thread;
        std::atomic<bool> done{false};
    };
    std::list<Connection> connections_;
    ControlHandler control_ = RefuseAllControl("scanner simulator");
    std::thread acceptor_;
};

}  // namespace tq482::sim
