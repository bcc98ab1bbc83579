/*
 * Checks LifecycleState, which combines two reasons to pause: a minimised window and a locked
 * session. Each setter returns a Change only when the overall state flips. The first reason to
 * begin reports Paused, the last one to end reports Resumed, and every other step returns nothing.
 * changes_data scripts the steps alongside the letters they should produce, and changes drives the
 * two setters and compares the resulting string.
 */
#include "services/LifecycleState.h"

#include <QTest>

// Pause and resume from the window's minimised state and the session's lock.
class TestLifecycleState : public QObject {
    Q_OBJECT
private slots:
    void changes_data();
    void changes();
};

void TestLifecycleState::changes_data()
{
    // Steps: "min", "restore", "lock", "unlock"; expected: what each step reports ("P", "R" or "-").
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("expected");

    QTest::newRow("minimise and restore") << QStringList{"min", "restore"} << "PR";
    QTest::newRow("lock and unlock") << QStringList{"lock", "unlock"} << "PR";
    // Ending a pause that never began reports nothing.
    QTest::newRow("restore without a pause says nothing") << QStringList{"restore", "unlock"} << "--";
    QTest::newRow("locked while minimised: resumed once both end")
        << QStringList{"min", "lock", "restore", "unlock"} << "P--R";
    QTest::newRow("minimised while locked") << QStringList{"lock", "min", "unlock", "restore"} << "P--R";
    // A second lock is not counted: the first unlock already resumes, and the second one reports
    // nothing.
    QTest::newRow("repeated lock pauses once") << QStringList{"lock", "lock", "unlock", "unlock"} << "P-R-";
}

void TestLifecycleState::changes()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, expected);
    LifecycleState state;
    QString seen;
    for (const QString &step : steps) {
        std::optional<LifecycleState::Change> change;
        if (step == "min" || step == "restore")
            change = state.setMinimised(step == "min");
        else
            change = state.setSessionLocked(step == "lock");
        // A step that returns no change is written as '-', so the string keeps one letter per
        // step.
        seen += !change ? u'-' : (*change == LifecycleState::Change::Paused ? u'P' : u'R');
    }
    QCOMPARE(seen, expected);
}

QTEST_APPLESS_MAIN(TestLifecycleState)
#include "test_lifecycle_state.moc"
