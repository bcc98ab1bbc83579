#pragma once

#include "ApplianceGuard.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

// Takes a body the page's route streams (route.js) into the client while the page still reads it: a
// take script per slice (its Uint8Array arrives as a QByteArray), asked for when the page says bytes
// wait and again at once while more wait, a few on their way at once, their bytes used in the order
// they were asked for. The page holds only what the client has not taken; the client holds the body
// once (its room is reserved up to the limit, and only the bytes written to it are ever touched).
namespace bridge {

class StreamedBody : public std::enable_shared_from_this<StreamedBody> {
public:
    // How it ended: the whole body, or nothing (overLimit: past the limit).
    struct End {
        std::optional<QByteArray> body;
        bool overLimit = false;
    };
    using Done = std::function<void(End)>;
    // Runs a script in the page's document on the appliance (screens/web: appliancescript), and hands
    // done, when given, the outcome on a later turn of the event loop (not run: a failed take).
    using Runner = std::function<void(const QString &script, std::function<void(GuardedRun)> done)>;

    // What one script asks for, and how many are on their way at once.
    static constexpr qint64 kSliceBytes = 512 * 1024;
    static constexpr int kTakesInFlight = 4;

    // Starts taking the body of request id, at most limit bytes. done hears the end once, on a later
    // turn of the event loop, unless cancel() came first; the page has forgotten the request by then,
    // whatever the end.
    static std::shared_ptr<StreamedBody> start(Runner run, qint64 id, qint64 limit, Done done,
                                               qint64 sliceBytes = kSliceBytes);

    // The page says bytes (or the end) wait.
    void nudge();
    // Stops: the page stops reading and forgets the request; done is not called.
    void cancel();
    bool isOver() const { return m_over; }

    StreamedBody(Runner run, qint64 id, qint64 limit, Done done, qint64 sliceBytes);

private:
    void ask();
    void arrived(quint64 seq, const GuardedRun &run);
    void handle(const GuardedRun &run);
    void finish(End end);
    void dropInPage();

    Runner m_run;
    qint64 m_id = 0;
    qint64 m_limit = 0;
    qint64 m_sliceBytes = kSliceBytes;
    Done m_done;
    QByteArray m_body;
    int m_inFlight = 0;
    bool m_nudged = false;
    bool m_over = false;
    qint64 m_left = 0; // what the page still held after the last slice handled
    quint64 m_nextSeq = 0; // the next slice asked for
    quint64 m_handledSeq = 0; // the next slice to handle, in the order they were asked for
    std::map<quint64, GuardedRun> m_early;
};

} // namespace bridge
