// Dialog layouts given in dialog units: x in quarters of the font's average character width,
// y in eighths of its height, so a dialog keeps its proportions at any font size.
#pragma once

#include <QFont>
#include <QRect>

class QWidget;

namespace Desktop {

class DialogUnits final {
public:
    explicit DialogUnits(const QFont& font);
    explicit DialogUnits(const QWidget* widget); // the widget's font

    int x(int units) const;
    int y(int units) const;
    QRect rect(int left, int top, int width, int height) const;
    QSize size(int width, int height) const;

private:
    double m_baseX;
    double m_baseY;
};

} // namespace Desktop
