/*
 * Chooses Qt Quick's graphics backend from facts about the machine. readFacts takes the user's
 * choice from the environment and, only when the user set nothing, the OpenGL renderer's name.
 * apply hands those facts to decide and switches to the software backend when that is the choice;
 * the header asks for it to run before the first window.
 */
#include "QuickBackendSetup.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>

#include <memory>

namespace quickbackend {

namespace {
// Gives nullopt when no context can be made, is valid or can be made current, and an empty string
// when the driver gives no name. A context made here is destroyed on return by the unique_ptr.
std::optional<QString> openGlRenderer()
{
    QOpenGLContext *context = QOpenGLContext::globalShareContext();
    std::unique_ptr<QOpenGLContext> own;
    if (!context) {
        own = std::make_unique<QOpenGLContext>();
        if (!own->create())
            return std::nullopt;
        context = own.get();
    }
    if (!context->isValid())
        return std::nullopt;
    QOffscreenSurface surface;
    // The surface takes the context's format so that the context can be made current on it.
    surface.setFormat(context->format());
    surface.create();
    if (!surface.isValid() || !context->makeCurrent(&surface))
        return std::nullopt;
    const auto *name = reinterpret_cast<const char *>(context->functions()->glGetString(GL_RENDERER));
    const QString renderer = name ? QString::fromLatin1(name) : QString();
    context->doneCurrent();
    return renderer;
}
} // namespace

Facts readFacts()
{
    Facts facts;
    // QT_QUICK_BACKEND wins: QMLSCENE_DEVICE is read only when the first is unset or empty.
    facts.userQuickBackend = qEnvironmentVariable("QT_QUICK_BACKEND");
    if (facts.userQuickBackend.isEmpty())
        facts.userQuickBackend = qEnvironmentVariable("QMLSCENE_DEVICE");
    facts.userRhiBackend = qEnvironmentVariable("QSG_RHI_BACKEND");
    // The renderer only matters when the user has not chosen: making a context current costs a little.
    if (facts.userQuickBackend.isEmpty() && facts.userRhiBackend.isEmpty())
        facts.glRenderer = openGlRenderer();
    return facts;
}

Decision apply()
{
    const Decision decision = decide(readFacts());
    // Any other choice leaves Qt's own default in place.
    if (decision.choice == Choice::Software)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    return decision;
}

} // namespace quickbackend
