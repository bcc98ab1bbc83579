/*
 * Turns the page's job messages into alerts. A start records the time in m_starts under its page,
 * and an end removes that record and decides from the elapsed time and the page whether to
 * announce. jobLabel names the kind in both alert texts.
 */
#include "JobAlerts.h"

JobAlerts::JobAlerts(QString model)
    : m_model(model.isEmpty() ? QStringLiteral("Orvane Edge") : std::move(model))
{
}

std::optional<JobAlerts::Alert> JobAlerts::onJobEvent(const std::optional<QString> &event,
                                                      const std::optional<QString> &page, Clock::time_point now)
{
    // A message without a page, with an empty page, or without an event is ignored.
    if (!page || page->isEmpty() || !event)
        return std::nullopt;
    if (*event == u"start") {
        // A page only ever runs one generation of its kind: a new start replaces the old one.
        m_starts.insert(*page, now);
        return std::nullopt;
    }
    if (*event != u"end")
        return std::nullopt;
    const auto started = m_starts.find(*page);
    // An end with no recorded start gives nothing, so a second end for the same start is silent.
    if (started == m_starts.end())
        return std::nullopt;
    const Clock::time_point start = *started;
    m_starts.erase(started);
    const bool alwaysAnnounced = *page == u"lyrics" || *page == u"moviescript";
    // The comparison is strict: music started at 0 s and ended at 7.9 s is silent, and at exactly
    // 8 s it is announced. Lyrics ended after 1 s are announced.
    if (!alwaysAnnounced && now - start < kAnnounceAfter)
        return std::nullopt;
    const QString label = jobLabel(*page);
    return Alert{QStringLiteral("%1 ready").arg(label),
                 QStringLiteral("Your %1 finished generating on %2.").arg(label.toLower(), m_model)};
}

QString JobAlerts::jobLabel(const QString &page)
{
    static const QHash<QString, QString> labels{
        {QStringLiteral("music"), QStringLiteral("Track")},
        {QStringLiteral("movie"), QStringLiteral("Movie")},
        {QStringLiteral("flux"), QStringLiteral("Image")},
        {QStringLiteral("generate"), QStringLiteral("Image")},
        {QStringLiteral("image"), QStringLiteral("Image")},
        {QStringLiteral("lyrics"), QStringLiteral("Lyrics")},
        {QStringLiteral("moviescript"), QStringLiteral("Movie script")},
    };
    // Pages missing from the table, such as any new kind, get "Generation".
    return labels.value(page, QStringLiteral("Generation"));
}
