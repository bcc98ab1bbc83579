#include "PageBodyStream.h"

#include "ApplianceScript.h"

#include "services/web/bridge/FetchScript.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>

namespace pagebody {

namespace {
// The states route.js's take reports.
enum TakeState { More = 0, Whole = 1, Failed = 2, OverLimit = 3 };
} // namespace

std::shared_ptr<BodyStream> BodyStream::start(QWebEnginePage *page, QUrl appliance, qint64 id, qint64 limit, Done done)
{
    auto stream = std::make_shared<BodyStream>(page, std::move(appliance), id, limit, std::move(done));
    stream->ask();
    return stream;
}

BodyStream::BodyStream(QWebEnginePage *page, QUrl appliance, qint64 id, qint64 limit, Done done)
    : m_page(page)
    , m_appliance(std::move(appliance))
    , m_id(id)
    , m_limit(std::max(qint64(0), limit))
    , m_done(std::move(done))
{
    // Only address space: the pages are touched as the bytes are written, so the client never holds
    // more than the body, and the body is never copied to grow it.
    m_body.reserve(m_limit);
}

void BodyStream::nudge()
{
    if (m_over)
        return;
    if (m_inFlight < kTakesInFlight)
        ask();
    else
        m_nudged = true;
}

void BodyStream::cancel()
{
    if (m_over)
        return;
    m_over = true;
    m_early.clear();
    m_body = QByteArray();
    dropInPage();
}

void BodyStream::dropInPage()
{
    if (m_page)
        appliancescript::startOnAppliance(m_page, m_appliance, bridge::buildStreamDropScript(m_id));
}

void BodyStream::ask()
{
    if (m_over)
        return;
    if (!m_page) {
        finish({});
        return;
    }
    ++m_inFlight;
    const quint64 seq = m_nextSeq++;
    const std::weak_ptr<BodyStream> weak = weak_from_this();
    appliancescript::startOnAppliance(m_page, m_appliance, bridge::buildStreamTakeScript(m_id, kSliceBytes),
                                      [weak, seq](const bridge::GuardedRun &run) {
                                          if (const std::shared_ptr<BodyStream> self = weak.lock())
                                              self->arrived(seq, run);
                                      });
}

void BodyStream::arrived(quint64 seq, const bridge::GuardedRun &run)
{
    --m_inFlight;
    if (m_over)
        return;
    // The page runs the takes in the order they were asked for; their bytes are used in that order.
    m_early.emplace(seq, run);
    for (auto it = m_early.find(m_handledSeq); it != m_early.end() && !m_over; it = m_early.find(m_handledSeq)) {
        const bridge::GuardedRun next = it->second;
        m_early.erase(it);
        ++m_handledSeq;
        handle(next);
    }
    if (m_over)
        return;
    // More waits than the slices on their way will take: ask for it now.
    while (m_inFlight < kTakesInFlight && m_left > qint64(m_inFlight) * kSliceBytes)
        ask();
    if (m_inFlight == 0 && m_nudged) {
        m_nudged = false;
        ask();
    }
}

void BodyStream::handle(const bridge::GuardedRun &run)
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
    if (slice.size() > kSliceBytes || slice.size() > m_limit - m_body.size()) {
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

void BodyStream::finish(End end)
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

} // namespace pagebody
