// Placing windows: centred on their parent, or in the screen's work area without one.
#pragma once

class QWidget;

namespace Desktop {

void centreOnParent(QWidget* window);

} // namespace Desktop
