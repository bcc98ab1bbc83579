#include "StreamedBody.h"

#include "FetchScript.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>

namespace bridge {

namespace {
// The states route.js's take reports.
enum TakeState { More = 0, Whole = 1, Failed = 2, OverLimit = 3 };
} // namespace

std::shared_ptr<StreamedBody> StreamedBody::start(Runner run, qint64 id, qint64 limit, Done done, qint64 sliceBytes)
{
    auto stream = std::make_shared<StreamedBody>(std::move(run), id, limit, std::move(done), sliceBytes);
    stream->ask();
    return stream;
}

StreamedBody::StreamedBody(Runner run, qint64 id, qint64 limit, Done done, qint64 sliceBytes)
    : m_run(std::move(run))
    , m_id(id)
    , m_limit(std::max(qint64(0), limit))
    , m_sliceBytes(std::max(qint64(1), sliceBytes))
    , m_done(std::move(done))
{
    // Only address space: the pages are touched as the bytes are written, so the client never holds
    // more than the body, and the body is never copied to grow it.
    m_body.reserve(m_limit);
}

void StreamedBody::nudge()
{
    if (m_over)
        return;
    if (m_inFlight < kTakesInFlight)
        ask();
    else
        m_nudged = true;
}

void StreamedBody::cancel()
{
    if (m_over)
        return;
    m_over = true;
    m_early.clear();
    m_body = QByteArray();
    dropInPage();
}

void StreamedBody::dropInPage()
{
    m_run(buildStreamDropScript(m_id), {});
}

void StreamedBody::ask()
{
    if (m_over)
        return;
    ++m_inFlight;
    const quint64 seq = m_nextSeq++;
    const std::weak_ptr<StreamedBody> weak = weak_from_this();
    m_run(buildStreamTakeScript(m_id, m_sliceBytes), [weak, seq](const GuardedRun &run) {
        if (const std::shared_ptr<StreamedBody> self = weak.lock())
            self->arrived(seq, run);
    });
}

void StreamedBody::arrived(quint64 seq, const GuardedRun &run)
{
    --m_inFlight;
    if (m_over)
        return;
    // The page runs the takes in the order they were asked for; their bytes are used in that order.
    m_early.emplace(seq, run);
    for (auto it = m_early.find(m_handledSeq); it != m_early.end() && !m_over; it = m_early.find(m_handledSeq)) {
        const GuardedRun next = it->second;
        m_early.erase(it);
        ++m_handledSeq;
        handle(next);
    }
    if (m_over)
        return;
    // More waits than the takes asked for since the last slice handled will bring: ask for it now.
    while (m_inFlight < kTakesInFlight && m_left > qint64(m_nextSeq - m_handledSeq) * m_sliceBytes)
        ask();
    if (m_inFlight == 0 && m_nudged) {
        m_nudged = false;
        ask();
    }
}

void StreamedBody::handle(const GuardedRun &run)
{
    const QVariantList result = run.value.toList();
    if (!run.ran || run.value.typeId() != QMetaType::QVariantList || result.size() != 3) {
        finish({});
        return;
    }
    bool stateOk = false;
    const int state = result.at(0).toInt(&stateOk);
    const QVariant bytes = result.at(1);
    if (!stateOk || state == Failed) {
        finish({});
        return;
    }
    if (state == OverLimit) {
        finish({std::nullopt, true});
        return;
    }
    // No bytes come as null.
    const bool noBytes = bytes.isNull() || !bytes.isValid();
    if ((!noBytes && bytes.typeId() != QMetaType::QByteArray) || (state != More && state != Whole)) {
        finish({});
        return;
    }
    const QByteArray slice = noBytes ? QByteArray() : bytes.toByteArray();
    // More than was asked for: not the route's answer.
    if (slice.size() > m_sliceBytes) {
        finish({});
        return;
    }
    if (slice.size() > m_limit - m_body.size()) {
        finish({std::nullopt, true});
        return;
    }
    m_body.append(slice);
    m_left = std::max(qint64(0), result.at(2).toLongLong());
    if (state == Whole) {
        m_body.squeeze();
        QByteArray body = std::move(m_body);
        finish({std::move(body)});
    }
}

void StreamedBody::finish(End end)
{
    if (m_over)
        return;
    m_over = true;
    m_early.clear();
    m_body = QByteArray();
    // The page forgets a request once it handed over its end; otherwise it is told to.
    if (!end.body)
        dropInPage();
    QTimer::singleShot(0, QCoreApplication::instance(), [done = std::move(m_done), end = std::move(end)]() mutable {
        if (done)
            done(std::move(end));
    });
}

} // namespace bridge
