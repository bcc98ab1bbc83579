/*
 * Builds the app's look: a shared logo pixmap, translucent whites, a font with a fallback chain of
 * families, and apply(), which puts the Fusion style, a dark palette, a base font and a style
 * sheet on the application. Sizes in pixels are turned into points before a font is made.
 */
#include "Theme.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

namespace theme {

const QPixmap &logo()
{
    // A function-local static, so the image is read on the first call and the same pixmap is
    // shared by every later caller.
    static const QPixmap pixmap(QStringLiteral(":/assets/orvane-logo.png"));
    return pixmap;
}

QColor white(double opacity)
{
    QColor c(Qt::white);
    // Example: white(0.45) gives white with alpha 0.45, about 115 of 255.
    c.setAlphaF(float(opacity));
    return c;
}

QFont font(double pointSize, int weight)
{
    QFont f;
    f.setFamilies({QStringLiteral("SF Pro Text"), QStringLiteral("Inter"), QStringLiteral("DejaVu Sans"),
                   QStringLiteral("sans-serif")});
    f.setStyleHint(QFont::SansSerif);
    // Zero or less, as in the defaults of -1, keeps the default font's size; the weight below
    // follows the same rule.
    if (pointSize > 0)
        f.setPointSizeF(pointSize);
    if (weight > 0)
        f.setWeight(QFont::Weight(weight));
    return f;
}

// Example: 16 logical pixels become 16 × 72 / 96 = 12 points.
QFont fontPx(double pixels, int weight)
{
    // Qt lays text out in points at 96 logical dots per inch.
    return font(pixels * 72.0 / 96.0, weight);
}

void apply(QApplication &app)
{
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    // Dark scheme from the accent seed: black surfaces, sky-blue primary, violet secondary.
    QPalette p;
    // Each role set without a group applies to all colour groups; the Disabled entries below then
    // override only the disabled group.
    p.setColor(QPalette::Window, Qt::black);
    p.setColor(QPalette::WindowText, kText);
    p.setColor(QPalette::Base, QColor(0x0E, 0x11, 0x1A));
    p.setColor(QPalette::AlternateBase, QColor(0x16, 0x1A, 0x24));
    p.setColor(QPalette::Text, kText);
    p.setColor(QPalette::PlaceholderText, white(0.45));
    p.setColor(QPalette::Button, QColor(0x16, 0x1A, 0x24));
    p.setColor(QPalette::ButtonText, kText);
    p.setColor(QPalette::Highlight, kAccent);
    p.setColor(QPalette::HighlightedText, Qt::black);
    p.setColor(QPalette::Link, kAccent);
    p.setColor(QPalette::LinkVisited, kSecondAccent);
    p.setColor(QPalette::ToolTipBase, kPanel);
    p.setColor(QPalette::ToolTipText, kText);
    p.setColor(QPalette::Disabled, QPalette::Text, white(0.35));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, white(0.35));
    p.setColor(QPalette::Disabled, QPalette::WindowText, white(0.35));
    app.setPalette(p);
    app.setFont(font(10.5));

    // %1 becomes kAccent.name(), so the line edit's selection follows the accent; the tooltip's
    // alpha of 235 is kPanel's 0xEB.
    app.setStyleSheet(QStringLiteral(R"(
QToolTip { color: #F8FAFC; background: rgba(14,17,26,235); border: 1px solid rgba(255,255,255,41);
           border-radius: 6px; padding: 4px 8px; }
QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; border: none; }
QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }
QScrollBar::handle:vertical { background: rgba(255,255,255,46); border-radius: 4px; min-height: 24px; }
QScrollBar::add-line, QScrollBar::sub-line { height: 0; }
QLineEdit { background: transparent; border: none; color: #F8FAFC; font-size: 11pt;
            selection-background-color: %1; selection-color: black; }
)").arg(kAccent.name()));
}

} // namespace theme
