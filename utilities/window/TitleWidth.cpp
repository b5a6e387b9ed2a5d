#include "window/TitleWidth.h"

#include <QFontMetrics>
#include <QString>
#include <QWidget>

#include <algorithm>

namespace PelkUtilities {

namespace {
// Icon, minimise/maximise/close buttons and the bar's margins of the usual desktops.
constexpr int kTitleBarExtras = 150;
} // namespace

int widthForTitle(const QWidget* window, const QString& title) {
    QFont font = window->font();
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(title) + kTitleBarExtras;
}

int fitFixedWidthToTitle(QWidget* window) {
    const int wanted = widthForTitle(window, window->windowTitle());
    const int grown = wanted - window->width();
    if (grown <= 0)
        return 0;
    window->setFixedSize(wanted, window->height());
    return grown;
}

} // namespace PelkUtilities
