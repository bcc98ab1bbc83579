#pragma once

#include "models/OrvaneServer.h"
#include "services/OvResult.h"
#include "services/assistant/AgendaState.h"
#include "services/assistant/SheetResult.h"

#include <QObject>

#include <QCoroTask>

// The agenda screen's data and everything it does but drawing: loads the four listings, creates
// records, marks tasks and deletes records. Marks and deletions show at once and are taken back
// when the appliance refuses them; several may be outstanding, each taking back only its own change.
// Owned by the screen: once it is gone, nothing of a request still under way applies or is said.
//
// Today's copies are kept in line by "id": a mark or a deletion changes every record of that kind
// and id, in its list and in today's digest. After every wait the record is looked up again by id
// (a load may have replaced the lists meanwhile), and a load that lands while changes are
// outstanding has them applied again on top of what it brought.
class AgendaStore : public QObject {
    Q_OBJECT
public:
    static inline const QString kLoadFailedText = QStringLiteral("Could not load the assistant. ");

    explicit AgendaStore(OrvaneServer server, QObject *parent = nullptr);

    const AgendaState &state() const { return m_state; }
    const OrvaneServer &server() const { return m_server; }

    // Asks for the digest and the three lists at once and applies them together.
    QCoro::Task<> loadAll();
    // Each sends the new record; a 200 reloads everything, anything else says it failed.
    QCoro::Task<> createReminder(SheetResult sheet);
    QCoro::Task<> createTask(SheetResult sheet);
    QCoro::Task<> createEvent(SheetResult sheet);
    // Marks the task with that id done or open at once, then tells the appliance.
    QCoro::Task<> toggleTask(std::optional<QString> id, bool done);
    // Takes the record with that id away at once (confirmed by the user before), then tells the appliance.
    QCoro::Task<> remove(agenda::Kind kind, std::optional<QString> id);

signals:
    // Anything may have changed: draw it all again.
    void changed();
    // Only the mark of the tasks with this id changed.
    void marked(const QString &id);
    // Only the records of this kind and id are gone.
    void removed(agenda::Kind kind, const QString &id);
    // A short message for the user.
    void message(const QString &text);
    // A load is over, whether it applied anything or not (for whoever waits for one to end).
    void loadEnded();

private:
    struct PendingMark {
        quint64 token;
        QString id;
        bool done;
    };
    struct Place {
        qsizetype index;
        agenda::Record record;
    };
    struct PendingRemoval {
        quint64 token;
        agenda::Kind kind;
        QString id;
        std::optional<Place> inList;
        std::optional<Place> inToday;
    };

    QCoro::Task<> applyLoad();
    // The reply's status was exactly 200.
    QCoro::Task<bool> post(QString path, QByteArray body);
    QCoro::Task<bool> put(QString path, QByteArray body);
    QCoro::Task<bool> del(QString path);
    QCoro::Task<> create(QString path, QByteArray body, QString failureText);

    // Sets "completed" of every task with that id; true when one was found.
    bool setMark(const QString &id, bool done);
    void takeAway(PendingRemoval &removal);
    void putBack(const PendingRemoval &removal);
    void applyPending();

    OrvaneServer m_server;
    AgendaState m_state;
    int m_loadsRunning = 0;
    quint64 m_nextToken = 1;
    QList<PendingMark> m_pendingMarks;
    QList<PendingRemoval> m_pendingRemovals;
};
