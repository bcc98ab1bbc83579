#pragma once

#include <QString>

#include <optional>

// How the window's Qt Quick content (the web view's drawing) is composited. Qt Quick composites
// through OpenGL by default; where the only OpenGL is a software rasteriser, that redraws the whole
// window on the CPU for every frame of every animation, and the web engine then has no GPU either,
// so Qt Quick's own software backend costs far less.
namespace quickbackend {

enum class Choice {
    AsConfigured, // leave Qt Quick as the user or Qt chose
    Software, // Qt Quick's software backend
};

// What the choice depends on, read once before the first window.
struct Facts {
    // QT_QUICK_BACKEND (or QMLSCENE_DEVICE) as set by the user: empty when not set.
    QString userQuickBackend;
    // QSG_RHI_BACKEND as set by the user: empty when not set.
    QString userRhiBackend;
    // The OpenGL renderer's name (GL_RENDERER); nullopt when no OpenGL context could be made current.
    std::optional<QString> glRenderer;
};

struct Decision {
    Choice choice = Choice::AsConfigured;
    // Why, as one diagnostic line says it.
    QString reason;
};

Decision decide(const Facts &facts);

// Whether an OpenGL renderer's name is one of the known CPU rasterisers (Mesa's llvmpipe, softpipe and
// swrast, SwiftShader, Windows' own software renderers).
bool isSoftwareRenderer(const QString &renderer);

} // namespace quickbackend
