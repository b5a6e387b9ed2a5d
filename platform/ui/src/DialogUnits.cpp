/*
 * Turns dialog units into pixels from font metrics measured once, in the constructor. The x base
 * is the average width of the letters and the y base is the line height, and each conversion
 * rounds to the nearest pixel.
 */
#include "ui/DialogUnits.h"

#include <QFontMetricsF>
#include <QWidget>

#include <cmath>

namespace Desktop {

DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetricsF metrics(font);
    // The customary average: the width of the 52 letters, each counted once.
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // The division is done in floating point; a font whose 52 letters span 364 px gives a base of
    // 7.0.
    m_baseX = metrics.horizontalAdvance(letters) / letters.size();
    m_baseY = metrics.height();
}

DialogUnits::DialogUnits(const QWidget* widget) : DialogUnits(widget->font()) {}

int DialogUnits::x(int units) const {
    // With a base of 7.0, 10 units make 17.5, which lround takes away from zero to 18.
    return static_cast<int>(std::lround(units * m_baseX / 4.0));
}

int DialogUnits::y(int units) const {
    return static_cast<int>(std::lround(units * m_baseY / 8.0));
}

QRect DialogUnits::rect(int left, int top, int width, int height) const {
    return {x(left), y(top), x(width), y(height)};
}

QSize DialogUnits::size(int width, int height) const {
    return {x(width), y(height)};
}

} // namespace Desktop
