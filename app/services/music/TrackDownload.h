#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include "services/LaterResult.h"

#include <chrono>

struct DownloadOutcome {
    bool ok = false;
    QString error; // "HttpException: HTTP 404", …
};

// One track fetched straight from the appliance (never through a page) into a file, streamed: each
// block goes to "<finalPath>.part" on a worker thread as it arrives, and the reply's buffer is
// bounded, so a track of any size costs the same memory. The validator (ETag, else Last-Modified)
// and the announced size are kept beside the part in "<finalPath>.part.meta"; a later run resumes
// the part with Range and If-Range, and starts over when the server sends the whole file (it ignores
// ranges, or the file changed). Complete only when the bytes match the announced size; then the part
// replaces whatever is at finalPath. Only http and https; redirects within the same origin only.
// Keep the object until run() has ended.
class TrackDownload : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kIdleLimit{30000}; // no byte for this long: failed (clock)
    // What Qt holds for the reply before it stops reading the socket, and the most one write takes.
    static constexpr qint64 kReadBufferBytes = 1024 * 1024;
    static constexpr qint64 kMaxMetaBytes = 16 * 1024;

    TrackDownload(QUrl url, QString finalPath, QObject *parent = nullptr); // url already carries mkey
    ~TrackDownload() override;

    QCoro::Task<DownloadOutcome> run(); // streams to finalPath + ".part", resumes it when it can,
                                        // renames over finalPath when complete
    void abort(); // run() then ends with a failure

    QString partPath() const { return m_finalPath + QStringLiteral(".part"); }
    QString metaPath() const { return m_finalPath + QStringLiteral(".part.meta"); }

signals:
    void progress(qint64 received, qint64 total); // total 0: not announced; after every block

private:
    QUrl m_url;
    QString m_finalPath;
    bool m_running = false;
    bool m_abortAsked = false;
    later::Wakeup m_wake; // the running run() looks at its reply, its clock and abort() again
};
