#pragma once

#include "services/web/bridge/ApplianceGuard.h"

#include <QByteArray>
#include <QPointer>
#include <QUrl>
#include <QWebEnginePage>

#include <functional>
#include <map>
#include <memory>
#include <optional>

// Takes a body the page's route streams (route.js) into the client while the page still reads it: a
// script per slice, whose Uint8Array arrives as a QByteArray, asked for when the page says bytes wait
// and again at once while more wait, a few on their way at once. The page holds only what the
// client has not taken; the client holds the body once (its room is reserved up to the limit, and
// only the bytes written to it are ever touched).
namespace pagebody {

class BodyStream : public std::enable_shared_from_this<BodyStream> {
public:
    // How it ended: the whole body, or nothing (overLimit: past the limit).
    struct End {
        std::optional<QByteArray> body;
        bool overLimit = false;
    };
    using Done = std::function<void(End)>;

    // What one script asks for, and how many are on their way at once.
    static constexpr qint64 kSliceBytes = 512 * 1024;
    static constexpr int kTakesInFlight = 4;

    // Starts taking the body of request id, at most limit bytes. done hears the end once, on a later
    // turn of the event loop, unless cancel() came first; the page's state for the request is gone
    // by then, whatever the end.
    static std::shared_ptr<BodyStream> start(QWebEnginePage *page, QUrl appliance, qint64 id, qint64 limit, Done done);

    // The page says bytes (or the end) wait.
    void nudge();
    // Stops: the page stops reading and forgets the request; done is not called.
    void cancel();
    bool isOver() const { return m_over; }
    qint64 received() const { return m_body.size(); }

    BodyStream(QWebEnginePage *page, QUrl appliance, qint64 id, qint64 limit, Done done);

private:
    void ask();
    void arrived(quint64 seq, const bridge::GuardedRun &run);
    void handle(const bridge::GuardedRun &run);
    void finish(End end);
    void dropInPage();

    QPointer<QWebEnginePage> m_page;
    QUrl m_appliance;
    qint64 m_id = 0;
    qint64 m_limit = 0;
    Done m_done;
    QByteArray m_body;
    int m_inFlight = 0;
    bool m_nudged = false;
    bool m_over = false;
    qint64 m_left = 0; // what the page still held after the last slice handled
    quint64 m_nextSeq = 0; // the next slice asked for
    quint64 m_handledSeq = 0; // the next slice to handle, in the order they were asked for
    std::map<quint64, bridge::GuardedRun> m_early;
};

} // namespace pagebody
