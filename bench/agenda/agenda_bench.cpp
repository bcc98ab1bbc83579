// agenda_bench: how soon the agenda screen shows what the user did while the appliance holds its answer.
// bench/run-agenda runs it inside the test environment.
//
//   agenda_bench [--rounds N]
//
// A devbox whose task paths answer after 1 s; the Assistant screen on it (direct requests), on the
// Tasks tab. Each round, on the GUI thread, from the click to the repaint done (wall and thread CPU):
//   - a bare QCheckBox in a window of its own, clicked the same way (the reference);
//   - a task's check box;
//   - "Delete" in the confirmation of a task's deletion, to the repaint without its card;
//   - the refusal of a mark (500 after 1 s): from the start of the store's signal to the repaint.
#include "DevboxProcess.h"
#include "emit_stamp.h"
#include "process_cpu.h"
#include "screens/assistant/AgendaCards.h"
#include "screens/assistant/AgendaPage.h"
#include "screens/assistant/AssistantScreen.h"
#include "services/assistant/AgendaRequests.h"
#include "services/assistant/AgendaStore.h"
#include "ui/ConfirmDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kHoldMs = 1000;
constexpr int kWaitMs = 20000;
// Tasks the devbox's seeds hold: one to mark, one whose marks are refused.
const QString kMarked = QStringLiteral("12");
const QString kRefused = QStringLiteral("13");
// Ids the devbox gives the first tasks made in a run.
constexpr int kFirstNewId = 100;

struct Sample {
    double wallMs;
    double cpuMs;
};

// The repaint every window has pending, now: widgets post one update request per window.
void paintPendingNow()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}

class Clock {
public:
    Clock()
        : m_cpu(proccpu::threadSeconds())
    {
        m_wall.start();
    }
    Sample stop() const { return {m_wall.nsecsElapsed() / 1e6, (proccpu::threadSeconds() - m_cpu) * 1000}; }

private:
    QElapsedTimer m_wall;
    double m_cpu;
};

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void print(const char *what, const std::vector<Sample> &samples, const std::vector<Sample> &reference)
{
    std::vector<double> wall;
    std::vector<double> cpu;
    for (const Sample &s : samples) {
        wall.push_back(s.wallMs);
        cpu.push_back(s.cpuMs);
    }
    std::printf("  %-44s wall %7.2f ms  cpu %7.2f ms", what, median(wall), median(cpu));
    if (!reference.empty()) {
        std::vector<double> referenceWall;
        for (const Sample &s : reference)
            referenceWall.push_back(s.wallMs);
        std::printf("  (%.2f x the bare check box)", median(wall) / median(referenceWall));
    }
    std::printf("  [%zu rounds]\n", samples.size());
}

TaskCard *taskCard(AssistantScreen &screen, const QString &id)
{
    for (QWidget *item : screen.page(AssistantScreen::Tasks)->items()) {
        if (auto *card = qobject_cast<TaskCard *>(item); card && card->id() == id)
            return card;
    }
    return nullptr;
}

bool answered(DevboxProcess &devbox, const QString &path, qsizetype before)
{
    return QTest::qWaitFor([&] { return devbox.requestsFor(path).size() > before; }, kWaitMs);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("rounds"), QStringLiteral("Rounds of each measurement."), QStringLiteral("N"),
                      QStringLiteral("20")});
    parser.process(app);
    const int rounds = std::clamp(parser.value(QStringLiteral("rounds")).toInt(), 1, 60);

    const auto path = [](const QString &id) { return *agendarequests::recordPath(agenda::Kind::Task, id); };
    QStringList arguments{QStringLiteral("--companion-key-auth")};
    for (const QString &id : {kMarked, kRefused})
        arguments << QStringLiteral("--delay") << QStringLiteral("%1=%2").arg(path(id)).arg(kHoldMs);
    arguments << QStringLiteral("--status") << QStringLiteral("%1=500").arg(path(kRefused));
    for (int i = 0; i < rounds; ++i)
        arguments << QStringLiteral("--delay")
                  << QStringLiteral("%1=%2").arg(path(QString::number(kFirstNewId + i))).arg(kHoldMs);
    DevboxProcess devbox;
    QString error;
    if (!devbox.start(arguments, 0, false, &error)) {
        std::fprintf(stderr, "agenda_bench: the devbox did not start: %s\n", qPrintable(error));
        return 1;
    }

    // The reference: a bare check box, clicked and repainted.
    std::vector<Sample> bare;
    {
        QWidget window;
        window.resize(720, 200);
        auto *box = new QCheckBox(QStringLiteral("Buy groceries"), &window);
        box->move(40, 80);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return 1;
        for (int i = 0; i < rounds; ++i) {
            QTest::qWait(50);
            const Clock clock;
            QTest::mouseClick(box, Qt::LeftButton);
            paintPendingNow();
            bare.push_back(clock.stop());
        }
    }

    AssistantScreen screen(OrvaneServer(QStringLiteral("Edge"), QStringLiteral("127.0.0.1"), devbox.port()));
    QSignalSpy loads(screen.store(), &AgendaStore::loadEnded);
    screen.resize(720, 860);
    screen.show();
    if (!QTest::qWaitForWindowExposed(&screen) || !QTest::qWaitFor([&] { return loads.size() == 1; }, kWaitMs)
        || screen.store()->state().error) {
        std::fprintf(stderr, "agenda_bench: the agenda did not load\n");
        return 1;
    }
    // The tasks the deletions take away, made first.
    for (int i = 0; i < rounds; ++i) {
        const qsizetype before = loads.size();
        screen.store()->createTask(SheetResult{{QStringLiteral("Bench %1").arg(i)}, {}, {}, QStringLiteral("low"), {}});
        if (!QTest::qWaitFor([&] { return loads.size() > before; }, kWaitMs))
            return 1;
    }
    screen.tabs()->setCurrentIndex(AssistantScreen::Tasks);
    QTest::qWait(200);

    // A mark: the click on the card's check box to its repaint, the answer 1 s away.
    std::vector<Sample> marks;
    for (int i = 0; i < rounds; ++i) {
        TaskCard *card = taskCard(screen, kMarked);
        if (!card)
            return 1;
        const qsizetype before = devbox.requestsFor(path(kMarked)).size();
        const Clock clock;
        QTest::mouseClick(card->check(), Qt::LeftButton);
        paintPendingNow();
        marks.push_back(clock.stop());
        if (!answered(devbox, path(kMarked), before))
            return 1;
        QTest::qWait(50);
    }

    // A deletion: "Delete" in the confirmation to the repaint without the card.
    std::vector<Sample> deletions;
    QSignalSpy removed(screen.store(), &AgendaStore::removed);
    for (int i = 0; i < rounds; ++i) {
        const QString id = QString::number(kFirstNewId + i);
        TaskCard *card = taskCard(screen, id);
        if (!card) {
            std::fprintf(stderr, "agenda_bench: no task %s\n", qPrintable(id));
            return 1;
        }
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(card->width() - 40, card->height() / 2));
        ConfirmDialog *dialog = nullptr;
        if (!QTest::qWaitFor([&] { return (dialog = screen.findChild<ConfirmDialog *>()) && dialog->isVisible(); },
                             kWaitMs))
            return 1;
        QPushButton *confirm = nullptr;
        for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
            if (button->text() == u"Delete")
                confirm = button;
        }
        const qsizetype before = devbox.requestsFor(path(id)).size();
        const qsizetype removals = removed.size();
        const Clock clock;
        QTest::mouseClick(confirm, Qt::LeftButton);
        QTest::qWaitFor([&] { return removed.size() > removals; }, kWaitMs);
        paintPendingNow();
        deletions.push_back(clock.stop());
        if (!answered(devbox, path(id), before))
            return 1;
        QTest::qWait(50);
    }

    // A refusal: from the start of the store's signal that takes the mark back to the repaint.
    std::vector<Sample> rollbacks;
    emitstamp::watch(screen.store());
    int marksSeen = 0;
    QObject::connect(screen.store(), &AgendaStore::marked, &screen, [&](const QString &id) {
        if (id != kRefused || ++marksSeen % 2 == 1)
            return; // the mark itself, not its refusal
        const double began = emitstamp::lastBegin();
        paintPendingNow();
        const double cpuMs = (proccpu::threadSeconds() - began) * 1000;
        rollbacks.push_back({cpuMs, cpuMs});
    });
    QSignalSpy messages(screen.store(), &AgendaStore::message);
    for (int i = 0; i < rounds; ++i) {
        TaskCard *card = taskCard(screen, kRefused);
        if (!card)
            return 1;
        const qsizetype before = messages.size();
        QTest::mouseClick(card->check(), Qt::LeftButton);
        if (!QTest::qWaitFor([&] { return messages.size() > before; }, kWaitMs))
            return 1;
        QTest::qWait(50);
    }
    emitstamp::watch(nullptr);

    std::printf("agenda: the appliance holds each answer %d ms\n", kHoldMs);
    print("bare QCheckBox, click to repaint", bare, {});
    print("task check box, click to repaint", marks, bare);
    print("deletion, \"Delete\" to repaint without the card", deletions, bare);
    print("refused mark, signal to repaint (cpu only)", rollbacks, {});
    devbox.stop();
    return 0;
}
