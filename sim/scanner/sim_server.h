// Serves a SimScanner on a Unix socket (the simulator backend's wire format)
// from a background thread, one thread per open connection.
#pragma once
#include <memory>
#include <string>

#include "sim/control/control.h"
#include "sim/scanner/sim_scanner.h"
#include "sim/server/device_server.h"

namespace tq482::sim {

class SimServer {
public:
    SimServer(SimScanner& scanner, std::string socketPath);
    ~SimServer();  // stops accepting, ends the connections and joins
    SimServer(const SimServer&) = delete;
    SimServer& operator=(const SimServer&) = delete;

    // False when the socket could not be created (see error()).
    bool ok() const { return server_->ok(); }
    const std::string& error() const { return server_->error(); }
    const std::string& path() const { return server_->path(); }

    // Answers the control lines sent to the socket (tq482-simctl). Until one
    // is set every line is refused.
    void SetControlHandler(ControlHandler handler);

private:
    class Device;  // the scanner as the server's device
    std::unique_ptr<Device> device_;
    std::unique_ptr<DeviceServer> server_;
};

}  // namespace tq482::sim
