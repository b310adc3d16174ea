/*
 * Keeps a single running instance. Claim takes an exclusive, non-blocking flock on a lock file in
 * the run folder and then serves a local socket; HandOver lets a later process send its arguments
 * over that socket. The lock is held as long as lockFd_ stays open, which is until the destructor
 * runs.
 */
#include "app/taskloom/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QLocalSocket>
#include <QThread>

#include "platform/locations/locations.h"

namespace tq482::app {
namespace {

QString RunFile(const char* name) {
    return QString::fromStdString((platform::Locate(platform::Location::RunDir) / name).string());
}

}  // namespace

SingleInstance::SingleInstance() = default;

SingleInstance::~SingleInstance() {
    server_.close();
    if (lockFd_ >= 0) ::close(lockFd_);
}

QString SingleInstance::SocketPath() { return RunFile("Taskloom.sock"); }

bool SingleInstance::Claim() {
    const QByteArray lock = RunFile("Taskloom.lock").toLocal8Bit();
    // O_NOFOLLOW refuses a symlink at the lock path, O_CLOEXEC keeps the descriptor out of child
    // processes, and 0600 limits the file to its owner.
    lockFd_ = ::open(lock.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd_ < 0) return false;
    // LOCK_NB makes the call fail at once when another process holds the lock; the descriptor is
    // then closed and reset so the destructor does not close it again.
    if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        ::close(lockFd_);
        lockFd_ = -1;
        return false;
    }
    // Whoever held the lock before is gone: its socket file is stale.
    QLocalServer::removeServer(SocketPath());
    // The socket is restricted to the same user.
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_.listen(SocketPath())) return true;  // runs alone, just cannot take hand-overs
    QObject::connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* s = server_.nextPendingConnection()) {
            QObject::connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            QObject::connect(s, &QLocalSocket::readyRead, this, [this, s] {
                if (!s->canReadLine()) return;
                // Protocol: one newline-terminated line with the arguments joined by the 0x1F
                // character. chopped(1) drops the newline, and an empty line becomes an empty list
                // rather than one empty argument.
                const QString line = QString::fromUtf8(s->readLine()).chopped(1);
                QStringList args = line.isEmpty() ? QStringList{} : line.split(QChar(0x1F));
                // The reply is sent before the callback runs, so the sender does not wait for the
                // command to be handled.
                s->write("ok\n");
                s->flush();
                if (onCommandLine) onCommandLine(args);
            });
        }
    });
    return true;
}

bool SingleInstance::HandOver(const QStringList& arguments) {
    // The running instance may still be starting: its socket appears shortly.
    for (int attempt = 0; attempt < 50; ++attempt) {
        QLocalSocket s;
        s.connectToServer(SocketPath());
        if (s.waitForConnected(1000)) {
            s.write(arguments.join(QChar(0x1F)).toUtf8() + "\n");
            if (!s.waitForBytesWritten(5000)) return false;
            // Succeeds only when a reply line starting with "ok" arrives within 10 seconds.
            return s.waitForReadyRead(10000) && s.readLine().startsWith("ok");
        }
        QThread::msleep(100);
    }
    return false;
}

}  // namespace tq482::app
