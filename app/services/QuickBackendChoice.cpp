/*
 * Picks the Qt Quick backend from facts read before the first window. A user setting wins first.
 * Otherwise a missing or CPU-only OpenGL selects software drawing, and anything else is left as
 * configured. Each outcome carries a one-line reason.
 */
#include "QuickBackendChoice.h"

#include <QStringList>

namespace quickbackend {

// A case-insensitive substring match, so any name containing "LLVMpipe" counts; an empty name
// matches none of these.
bool isSoftwareRenderer(const QString &renderer)
{
    static const QStringList kSoftwareRenderers = {
        QStringLiteral("llvmpipe"),    QStringLiteral("softpipe"),
        QStringLiteral("swrast"),      QStringLiteral("software rasterizer"),
        QStringLiteral("swiftshader"), QStringLiteral("microsoft basic render driver"),
        QStringLiteral("gdi generic"),
    };
    for (const QString &name : kSoftwareRenderers) {
        if (renderer.contains(name, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

Decision decide(const Facts &facts)
{
    // A backend the user asked for wins, whatever this machine has.
    if (!facts.userQuickBackend.isEmpty())
        return {Choice::AsConfigured, QStringLiteral("Qt Quick backend \"%1\" as set").arg(facts.userQuickBackend)};
    if (!facts.userRhiBackend.isEmpty())
        return {Choice::AsConfigured, QStringLiteral("Qt Quick graphics API \"%1\" as set").arg(facts.userRhiBackend)};
    if (!facts.glRenderer)
        return {Choice::Software, QStringLiteral("Qt Quick draws in software (no OpenGL)")};
    if (isSoftwareRenderer(*facts.glRenderer))
        return {
            Choice::Software,
            QStringLiteral("Qt Quick draws in software (OpenGL renderer %1 runs on the CPU)").arg(*facts.glRenderer)};
    // An empty renderer name is not taken as software; the reason shows it as "unnamed".
    return {Choice::AsConfigured,
            QStringLiteral("Qt Quick on OpenGL (renderer %1)")
                .arg(facts.glRenderer->isEmpty() ? QStringLiteral("unnamed") : *facts.glRenderer)};
}

} // namespace quickbackend
