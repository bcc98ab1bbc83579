// The app's file dialogs: one open at a time, whoever asks.
#include "ui/FileDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace {

// The file dialogs open now, over any of the app's windows.
QList<QFileDialog *> openDialogs()
{
    QList<QFileDialog *> open;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<QFileDialog *>(w); dialog && dialog->isVisible())
            open << dialog;
    }
    return open;
}

// Keeps a dialog's answer for the test.
QCoro::Task<> keep(QCoro::Task<std::optional<QString>> asked,
                   std::shared_ptr<std::optional<std::optional<QString>>> out)
{
    *out = co_await asked;
}

using Answer = std::shared_ptr<std::optional<std::optional<QString>>>;

Answer ask(const QString &kind, QWidget *parent)
{
    auto answer = std::make_shared<std::optional<std::optional<QString>>>();
    if (kind == u"save")
        keep(filedialogs::saveFile(parent, QStringLiteral("photo.png")), answer);
    else
        keep(filedialogs::openFile(parent, {}), answer);
    return answer;
}

} // namespace

class TestFileDialogs : public QObject {
    Q_OBJECT
private slots:
    void oneAtATime_data();
    void oneAtATime();
    void aWaiterWhoseScreenWentOpensNothing();
    void theEnginesChooserTakesItsTurn();
};

void TestFileDialogs::oneAtATime_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::newRow("a save while a picker is open") << "open"
                                                   << "save";
    QTest::newRow("a picker while a save is open") << "save"
                                                   << "open";
    QTest::newRow("two saves") << "save"
                               << "save";
}

void TestFileDialogs::oneAtATime()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QWidget screen;
    screen.resize(800, 600);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));

    const Answer one = ask(first, &screen);
    const Answer two = ask(second, &screen);
    QTRY_COMPARE(openDialogs().size(), 1);
    QPointer<QFileDialog> shown = openDialogs().constFirst();
    QCOMPARE(shown->acceptMode(), first == u"save" ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    QVERIFY(filedialogs::isOpen());
    QVERIFY(!two->has_value());

    // Once the first is answered, the second opens, and is the only one.
    shown->reject();
    QTRY_VERIFY(one->has_value());
    QVERIFY(!one->value());
    QTRY_VERIFY(!shown);
    QTRY_COMPARE(openDialogs().size(), 1);
    QFileDialog *next = openDialogs().constFirst();
    QCOMPARE(next->acceptMode(), second == u"save" ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    next->reject();
    QTRY_VERIFY(two->has_value());
    QTRY_VERIFY(!filedialogs::isOpen());
    QVERIFY(openDialogs().isEmpty());
}

// A dialog asked for by a screen that goes while it waits never opens, and the turn passes on; a
// dialog whose screen goes while it is open gives up its turn too.
void TestFileDialogs::aWaiterWhoseScreenWentOpensNothing()
{
    QWidget screen;
    screen.resize(800, 600);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    auto *other = new QWidget;
    other->resize(400, 300);
    other->show();

    const Answer first = ask(QStringLiteral("open"), &screen);
    const Answer gone = ask(QStringLiteral("save"), other);
    const Answer last = ask(QStringLiteral("save"), &screen);
    QTRY_COMPARE(openDialogs().size(), 1);
    delete other;
    openDialogs().constFirst()->reject();
    QTRY_VERIFY(gone->has_value());
    QVERIFY(!gone->value());
    QTRY_COMPARE(openDialogs().size(), 1);
    QCOMPARE(openDialogs().constFirst()->parentWidget(), &screen);

    // The screen under the open dialog goes: the turn is free again.
    auto *shortLived = new QWidget;
    shortLived->show();
    openDialogs().constFirst()->reject();
    QTRY_VERIFY(last->has_value());
    QTRY_VERIFY(!filedialogs::isOpen());
    const Answer orphaned = ask(QStringLiteral("open"), shortLived);
    QTRY_VERIFY(filedialogs::isOpen());
    delete shortLived;
    QTRY_VERIFY(!filedialogs::isOpen());
    const Answer after = ask(QStringLiteral("save"), &screen);
    QTRY_COMPARE(openDialogs().size(), 1);
    openDialogs().constFirst()->reject();
    QTRY_VERIFY(after->has_value());
    QVERIFY(!first->value() && !last->value());
    Q_UNUSED(orphaned);
}

// The web engine's own chooser (a file input the page's hook does not answer) is refused while one of
// ours is open, and ours wait while it is.
void TestFileDialogs::theEnginesChooserTakesItsTurn()
{
    QWidget screen;
    screen.resize(800, 600);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));

    const Answer picker = ask(QStringLiteral("open"), &screen);
    QTRY_COMPARE(openDialogs().size(), 1);
    {
        const filedialogs::OutsideTurn engine;
        QVERIFY(!engine.held());
    }
    openDialogs().constFirst()->reject();
    QTRY_VERIFY(picker->has_value());
    QTRY_VERIFY(!filedialogs::isOpen());

    Answer save;
    {
        const filedialogs::OutsideTurn engine;
        QVERIFY(engine.held());
        // A dialog of ours would be open as soon as asked for: it waits instead.
        save = ask(QStringLiteral("save"), &screen);
        QVERIFY(openDialogs().isEmpty());
        QVERIFY(!save->has_value());
    }
    QTRY_COMPARE(openDialogs().size(), 1);
    openDialogs().constFirst()->reject();
    QTRY_VERIFY(save->has_value());
}

QTEST_MAIN(TestFileDialogs)
#include "test_file_dialogs.moc"
