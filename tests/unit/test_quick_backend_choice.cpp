/*
 * Checks how quickbackend::decide picks between Software and AsConfigured from the user's
 * QT_QUICK_BACKEND and QSG_RHI_BACKEND values and the OpenGL renderer string, which is empty
 * optional when there is no OpenGL. A second table checks isSoftwareRenderer on renderer names one
 * by one.
 */
#include "services/QuickBackendChoice.h"

#include <QTest>

using quickbackend::Choice;
using quickbackend::Facts;

// QTest columns need these metatypes to hold Choice and std::optional<QString>.
Q_DECLARE_METATYPE(quickbackend::Choice)
Q_DECLARE_METATYPE(std::optional<QString>)

class TestQuickBackendChoice : public QObject {
    Q_OBJECT
private slots:
    void decide_data();
    void decide();
    void softwareRenderers_data();
    void softwareRenderers();
};

void TestQuickBackendChoice::decide_data()
{
    QTest::addColumn<QString>("userQuickBackend");
    QTest::addColumn<QString>("userRhiBackend");
    QTest::addColumn<std::optional<QString>>("glRenderer");
    QTest::addColumn<Choice>("expected");

    // Sample renderer strings: a software one, a hardware one, and no OpenGL at all.
    const std::optional<QString> llvmpipe = QStringLiteral("llvmpipe (LLVM 15.0.6, 256 bits)");
    const std::optional<QString> hardware = QStringLiteral("Mesa Intel(R) UHD Graphics 620 (KBL GT2)");
    const std::optional<QString> none = std::nullopt;

    QTest::newRow("Xvfb: Mesa's llvmpipe") << ""
                                           << "" << llvmpipe << Choice::Software;
    QTest::newRow("Mesa's softpipe") << ""
                                     << "" << std::optional<QString>(QStringLiteral("softpipe")) << Choice::Software;
    QTest::newRow("Windows without a driver")
        << ""
        << "" << std::optional<QString>(QStringLiteral("GDI Generic")) << Choice::Software;
    // No renderer at all gives Software.
    QTest::newRow("no OpenGL at all") << ""
                                      << "" << none << Choice::Software;
    QTest::newRow("a hardware GPU keeps OpenGL") << ""
                                                 << "" << hardware << Choice::AsConfigured;
    QTest::newRow("NVIDIA") << ""
                            << "" << std::optional<QString>(QStringLiteral("NVIDIA GeForce RTX 3060/PCIe/SSE2"))
                            << Choice::AsConfigured;
    // An empty name differs from no renderer: it gives AsConfigured, not Software.
    QTest::newRow("a renderer without a name is not taken for software")
        << ""
        << "" << std::optional<QString>(QString()) << Choice::AsConfigured;
    // What the user set wins, on either kind of machine.
    QTest::newRow("user: QT_QUICK_BACKEND=rhi on llvmpipe") << "rhi"
                                                            << "" << llvmpipe << Choice::AsConfigured;
    QTest::newRow("user: QT_QUICK_BACKEND=software on a GPU") << "software"
                                                              << "" << hardware << Choice::AsConfigured;
    QTest::newRow("user: QSG_RHI_BACKEND=opengl on llvmpipe") << ""
                                                              << "opengl" << llvmpipe << Choice::AsConfigured;
    QTest::newRow("user: QSG_RHI_BACKEND=vulkan without OpenGL") << ""
                                                                 << "vulkan" << none << Choice::AsConfigured;
}

void TestQuickBackendChoice::decide()
{
    QFETCH(QString, userQuickBackend);
    QFETCH(QString, userRhiBackend);
    QFETCH(std::optional<QString>, glRenderer);
    QFETCH(Choice, expected);

    // Facts takes its values in order: QT_QUICK_BACKEND value, QSG_RHI_BACKEND value, renderer.
    const quickbackend::Decision decision = quickbackend::decide(Facts{userQuickBackend, userRhiBackend, glRenderer});
    QCOMPARE(decision.choice, expected);
    // Every decision carries a reason; the checks after it expect it to name the value that
    // decided, tried in order: QT_QUICK_BACKEND, then QSG_RHI_BACKEND, then a non-empty renderer
    // name.
    QVERIFY(!decision.reason.isEmpty());
    // The diagnostic names what decided.
    if (!userQuickBackend.isEmpty())
        QVERIFY(decision.reason.contains(userQuickBackend));
    else if (!userRhiBackend.isEmpty())
        QVERIFY(decision.reason.contains(userRhiBackend));
    else if (glRenderer && !glRenderer->isEmpty())
        QVERIFY(decision.reason.contains(*glRenderer));
}

void TestQuickBackendChoice::softwareRenderers_data()
{
    QTest::addColumn<QString>("renderer");
    QTest::addColumn<bool>("software");
    QTest::newRow("llvmpipe") << "llvmpipe (LLVM 15.0.6, 256 bits)" << true;
    // Matching ignores case.
    QTest::newRow("llvmpipe, other case") << "LLVMpipe" << true;
    QTest::newRow("old Mesa swrast") << "Software Rasterizer" << true;
    QTest::newRow("Mesa swrast DRI") << "Mesa DRI swrast" << true;
    QTest::newRow("SwiftShader") << "Google SwiftShader" << true;
    QTest::newRow("ANGLE on SwiftShader")
        << "ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero)), SwiftShader driver)" << true;
    QTest::newRow("Windows basic driver") << "Microsoft Basic Render Driver" << true;
    QTest::newRow("Intel") << "Mesa Intel(R) Xe Graphics (TGL GT2)" << false;
    // "LLVM" appears here as well, yet this name is not software, so the word alone does not
    // decide.
    QTest::newRow("AMD") << "AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)" << false;
    // A name containing a hardware name inside "virgl (...)" counts as not software.
    QTest::newRow("virtual GPU") << "virgl (Mesa Intel(R) UHD Graphics 620)" << false;
    // An empty name is not software, as in decide's row for a renderer without a name.
    QTest::newRow("empty") << "" << false;
}

void TestQuickBackendChoice::softwareRenderers()
{
    QFETCH(QString, renderer);
    QFETCH(bool, software);
    QCOMPARE(quickbackend::isSoftwareRenderer(renderer), software);
}

// QTEST_APPLESS_MAIN runs the tests without creating an application object.
QTEST_APPLESS_MAIN(TestQuickBackendChoice)
#include "test_quick_backend_choice.moc"
