#include "SingleInstance.h"

#include "services/Log.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>

namespace {

// The other program answers at once or not at all: a local connect is refused or accepted by the
// kernel, and the message is a few bytes.
constexpr int kLocalWaitMs = 1000;
// A later start sends one short line; more is never read.
constexpr qint64 kMaxMessageBytes = 64;

} // namespace

QString SingleInstance::serverName(const QString &configFolder)
{
    const QByteArray hash =
        QCryptographicHash::hash(QDir::cleanPath(configFolder).toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    const QString name = QStringLiteral("orvanemobile-") + QString::fromLatin1(hash);
#ifdef Q_OS_WIN
    // A pipe's name is machine-wide: the user's name keeps users apart.
    return name + QLatin1Char('-') + qEnvironmentVariable("USERNAME");
#else
    // The runtime folder is the user's own (mode 0700), so no other user can reach the socket.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)).filePath(name);
#endif
}

SingleInstance::SingleInstance(const QString &configFolder, QObject *parent)
    : QObject(parent)
    , m_name(serverName(configFolder))
{
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    m_server.setMaxPendingConnections(4);
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::onConnection);
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::handOverToRunning()
{
    // Two starts at the same moment take turns: without the lock, the second could remove the socket
    // the first has just made.
    m_lock = std::make_unique<QLockFile>(m_name + QStringLiteral(".lock"));
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(kLocalWaitMs))
        applog::line(QStringLiteral("single instance: the start lock is held; going on"));

    QLocalSocket running;
    running.connectToServer(m_name);
    if (running.waitForConnected(kLocalWaitMs)) {
        running.write(kRaise);
        const bool told = running.waitForBytesWritten(kLocalWaitMs);
        running.disconnectFromServer();
        if (told) {
            m_lock.reset();
            return true;
        }
    }
    // Nobody answers: a socket file left by a program that crashed goes first.
    QLocalServer::removeServer(m_name);
    if (!m_server.listen(m_name))
        applog::line(QStringLiteral("single instance: cannot listen: %1").arg(m_server.errorString()));
    m_lock.reset();
    return false;
}

void SingleInstance::onConnection()
{
    while (QLocalSocket *socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine() && socket->bytesAvailable() < kMaxMessageBytes)
                return;
            const QByteArray line = socket->readLine(kMaxMessageBytes);
            socket->disconnectFromServer();
            if (line == kRaise) {
                applog::line(QStringLiteral("single instance: another start brought the window forward"));
                emit raiseRequested();
            }
        });
    }
}
