#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

// One program per user and configuration folder: a second start hands over to the running one (which
// brings its window forward) and ends, instead of a second client sharing the same web profile,
// preferences and offline music. The running program listens on a local socket in the user's runtime
// folder, named after the configuration folder, so programs with different homes never meet.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // What a second start sends; anything else is ignored.
    static constexpr char kRaise[] = "raise\n";

    // The socket's name for this configuration folder (a path in the runtime folder on Unix).
    static QString serverName(const QString &configFolder);

    explicit SingleInstance(const QString &configFolder, QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when another program of this configuration answered and was told to come forward: this
    // one should end. Otherwise this one now listens for later starts.
    bool handOverToRunning();

signals:
    void raiseRequested();

private:
    void onConnection();

    QString m_name;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer m_server;
};
