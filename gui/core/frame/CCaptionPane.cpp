/*
 * Paints a 30-pixel caption band and lays out its one child below it, passing each resize on as
 * the resized signal.
 */
#include "frame/CCaptionPane.h"

#include "PelkUtilities/Translate.h"

#include <QLinearGradient>
#include <QPainter>
#include <QResizeEvent>

namespace QuorlinGui {

CCaptionPane::CCaptionPane(const QString& caption, QWidget* child, QWidget* parent)
    : QWidget(parent), m_caption(caption), m_child(child) {
    // The child is reparented here and placed by resizeEvent.
    m_child->setParent(this);
    // At least 70 pixels: the band plus 40 for the child.
    setMinimumHeight(BandHeight + 40);
}

void CCaptionPane::setCaption(const QString& english) {
    m_caption = english;
    update(0, 0, width(), BandHeight);
}

void CCaptionPane::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect band(0, 0, width(), BandHeight);
    QLinearGradient gradient(band.topLeft(), band.topRight());
    gradient.setColorAt(0, QColor(200, 200, 255));
    gradient.setColorAt(1, palette().color(QPalette::Window));
    painter.fillRect(band, gradient);

    QFont font("Tahoma");
    font.setPixelSize(20);
    font.setBold(true);
    painter.setFont(font);
    // Translated at each paint, so the caption shows in the current language after the next
    // repaint.
    const QString text = QString::fromStdString(PelkUtilities::translate(m_caption.toStdString()));
    const QRect textArea = band.adjusted(10, 0, -4, -2);
    painter.setPen(Qt::white);
    // A white copy one pixel down and to the right, then blue text over it, gives the text a light
    // shadow.
    painter.drawText(textArea.translated(1, 1), Qt::AlignLeft | Qt::AlignVCenter, text);
    painter.setPen(QColor(0, 0, 200));
    painter.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter, text);

    // Etched line: a shadow over a highlight.
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(0, BandHeight - 2, width(), BandHeight - 2);
    painter.setPen(palette().color(QPalette::Light));
    painter.drawLine(0, BandHeight - 1, width(), BandHeight - 1);
}

void CCaptionPane::resizeEvent(QResizeEvent* event) {
    // qMax keeps the child's height at zero when the pane is shorter than the band.
    m_child->setGeometry(0, BandHeight, width(), qMax(0, height() - BandHeight));
    QWidget::resizeEvent(event);
    emit resized();
}

} // namespace QuorlinGui
