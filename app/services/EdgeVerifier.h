#pragma once

#include "models/EdgeCheck.h"
#include "models/OrvaneServer.h"

#include <QCoroTask>

#include <chrono>

class QNetworkRequest;

// Decides whether an address answers at all and whether it is an Orvane Edge appliance: its root
// must answer 200 with a title naming the appliance, and its heartbeat must say "ok".
class EdgeVerifier {
public:
    static constexpr std::chrono::milliseconds kRootLimit{6000};
    static constexpr std::chrono::milliseconds kHeartbeatLimit{5000};

    // Never fails: every failure folds into one of the three results.
    static QCoro::Task<EdgeCheck> identify(OrvaneServer server);

    // The page title, trimmed; empty when the body has none.
    static QString extractTitle(const QByteArray &body);
    // The model text shown for a verified appliance with that title.
    static QString modelFromTitle(const QString &title);
};
