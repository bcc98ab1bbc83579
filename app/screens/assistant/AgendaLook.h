#pragma once

#include <QColor>
#include <QString>

// The agenda's colours beyond the theme's.
namespace agendalook {

inline const QColor kUrgent{0xFF, 0x52, 0x52}; // an urgent task's detail line
inline const QColor kDelete{0xF4, 0x43, 0x36}; // the confirm button of a deletion

// The marker of an event for its "color": the appliance's names, compared exactly ("Teal" is no
// colour it knows); anything else in the app's accent.
QColor eventColour(const QString &name);

} // namespace agendalook
