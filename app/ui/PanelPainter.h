#pragma once

class QWidget;

namespace ui {

// The dark rounded panel dialogs are drawn on, with its faint border, over the whole widget.
void paintPanel(QWidget *widget, double radius = 16);

} // namespace ui
