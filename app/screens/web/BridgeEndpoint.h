#pragma once

#include <QObject>
#include <QString>

// The one object the page's forwarder can call over the web channel. It carries the text and
// nothing else: what the text may ask for is decided by the screen, with the page's address in hand.
class BridgeEndpoint : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    Q_INVOKABLE void post(const QString &envelope) { emit received(envelope); }

signals:
    void received(const QString &envelope);
};
