/*
 * Maps an event's colour name to a marker colour by exact comparison against a fixed table,
 * falling back to the theme accent for any unknown or empty name.
 */
#include "AgendaLook.h"

#include "Theme.h"

namespace agendalook {

QColor eventColour(const QString &name)
{
    static const struct {
        const char16_t *name;
        QRgb colour;
    } kColours[] = {
        {u"teal", 0xFF64FFDA}, {u"purple", 0xFFE040FB}, {u"pink", 0xFFFF4081},
        {u"red", 0xFFFF5252},  {u"orange", 0xFFFFAB40}, {u"green", 0xFF69F0AE},
    };
    for (const auto &known : kColours) {
        if (name == QStringView(known.name))
            return QColor::fromRgba(known.colour);
    }
    return theme::kAccent;
}

} // namespace agendalook
