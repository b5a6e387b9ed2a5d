#include "ui/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace Desktop {

// Centres a window's frame on its parent's top-level frame when the parent is visible, otherwise
// on the available area of its own screen or the primary screen; with no screen the window stays
// put. A 400×300 frame on a 1920×1080 area at the origin lands at (760, 390).
void centreOnParent(QWidget* window) {
    const QWidget* parent = window->parentWidget();
    QRect area;
    if (parent != nullptr && parent->isVisible()) {
        area = parent->window()->frameGeometry();
    } else {
        const QScreen* screen =
            window->screen() ? window->screen() : QGuiApplication::primaryScreen();
        if (screen == nullptr)
            return;
        area = screen->availableGeometry();
    }
    QRect frame = window->frameGeometry();
    frame.moveCenter(area.center());
    window->move(frame.topLeft());
}

} // namespace Desktop
