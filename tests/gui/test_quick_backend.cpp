#include "ui/QuickBackendSetup.h"

#include <QApplication>
#include <QQuickWindow>
#include <QTest>

// The choice as the program makes it, on this machine: under Xvfb the only OpenGL is Mesa's CPU
// rasteriser. Run a second time with QT_QUICK_BACKEND set, where the user's setting must win.
class TestQuickBackend : public QObject {
    Q_OBJECT
private slots:
    void choosesFromThisMachine();
};

void TestQuickBackend::choosesFromThisMachine()
{
    const QString userBackend = qEnvironmentVariable("QT_QUICK_BACKEND");
    const quickbackend::Facts facts = quickbackend::readFacts();
    QCOMPARE(facts.userQuickBackend, userBackend);
    const quickbackend::Decision decision = quickbackend::apply();
    if (userBackend.isEmpty()) {
        QVERIFY(facts.glRenderer.has_value());
        QVERIFY2(quickbackend::isSoftwareRenderer(*facts.glRenderer), qPrintable(*facts.glRenderer));
        QCOMPARE(decision.choice, quickbackend::Choice::Software);
        // The scene graph's adaptation is what the web view and the engine go by.
        QCOMPARE(QQuickWindow::sceneGraphBackend(), QStringLiteral("software"));
    } else {
        // Not even looked at: the user's setting decides.
        QVERIFY(!facts.glRenderer.has_value());
        QCOMPARE(decision.choice, quickbackend::Choice::AsConfigured);
        QVERIFY(decision.reason.contains(userBackend));
        QVERIFY(QQuickWindow::sceneGraphBackend().isEmpty());
    }
}

int main(int argc, char **argv)
{
    // As the program does.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    TestQuickBackend test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_quick_backend.moc"
