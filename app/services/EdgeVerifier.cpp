/*
 * Checks in two requests whether a server is an Orvane Edge appliance, and finds its model. The
 * root page must answer 200 with a title containing "orvane edge". After that, /api/heartbeat must
 * answer with a body containing "ok" in quotes. A request that does not complete gives a default
 * EdgeCheck. A reply that fails either test gives true with no model.
 */
#include "EdgeVerifier.h"

#include "services/AccessKey.h"
#include "services/Http.h"

#include <QRegularExpression>

QString EdgeVerifier::extractTitle(const QByteArray &body)
{
    // Takes the text of the first title element, with its attributes allowed, for example "<title>
    // Orvane Edge </title>" gives "Orvane Edge".
    static const QRegularExpression titlePattern(QStringLiteral("<title[^>]*>([^<]*)</title>"),
                                                 QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = titlePattern.match(QString::fromUtf8(body));
    return match.hasMatch() ? match.captured(1).trimmed() : QString();
}

QString EdgeVerifier::modelFromTitle(const QString &title)
{
    const QString trimmed = title.trimmed();
    // Only the bare name, in any letter case, becomes "Orvane Edge Home"; "Orvane Edge Pro" stays
    // as it is.
    if (trimmed.compare(QStringLiteral("orvane edge"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Orvane Edge Home");
    return trimmed;
}

QCoro::Task<EdgeCheck> EdgeVerifier::identify(OrvaneServer server)
{
    QNetworkRequest root(server.url());
    accesskey::applyHeader(root, server.port());
    const http::Response page = co_await http::get(root, kRootLimit, http::kPageLimitBytes);
    if (!page.completed)
        co_return EdgeCheck{};
    // A root page longer than the limit was cut there: the title, near the top, is still in it.

    const QString title = extractTitle(page.body);
    if (page.status != 200 || title.isEmpty() || !title.toLower().contains(QStringLiteral("orvane edge")))
        co_return EdgeCheck{true, std::nullopt};

    QNetworkRequest heartbeat(server.url().resolved(QUrl(QStringLiteral("/api/heartbeat"))));
    accesskey::applyHeader(heartbeat, server.port());
    const http::Response beat = co_await http::get(heartbeat, kHeartbeatLimit, http::kSmallReplyLimitBytes);
    // The body is searched as plain bytes, not parsed, so any reply containing "ok" in quotes
    // passes.
    if (!beat.completed || !beat.body.contains("\"ok\""))
        co_return EdgeCheck{true, std::nullopt};

    co_return EdgeCheck{true, modelFromTitle(title)};
}
