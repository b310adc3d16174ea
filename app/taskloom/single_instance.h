// One running instance per user and state root: the first start holds a
// file lock in the run folder and serves a local socket beside it; a later
// start finds the lock taken, hands its command line over and exits.
#pragma once
#include <QLocalServer>
#include <QObject>
#include <QStringList>
#include <functional>

namespace tq482::app {

class SingleInstance : public QObject {
public:
    SingleInstance();
    ~SingleInstance() override;

    // True when this process is the running instance (lock taken, socket
    // served; a stale socket file is replaced). False: another instance runs.
    bool Claim();
    // Hands `arguments` to the running instance; false when it cannot be
    // reached within a few seconds.
    bool HandOver(const QStringList& arguments);
    // Called with each later start's command line.
    std::function<void(const QStringList&)> onCommandLine;

    static QString SocketPath();

private:
    int lockFd_ = -1;
    QLocalServer server_;
};

}  // namespace tq482::app
