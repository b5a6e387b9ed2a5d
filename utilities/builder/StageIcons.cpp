/*
 * Draws each stage-state icon by hand. A pending stage gets a plain grey disc; the other states
 * get a coloured disc with a darker outline and a white tick, triangle or cross on it.
 */
#include "builder/StageIcons.h"

#include <QPainter>
#include <QPainterPath>

namespace PelkUtilities {

QPixmap stageIcon(StageIcon which, qreal ratio) {
    // The pixmap is sized in device pixels but painted in 16x16 logical units: at ratio 2 it is
    // 32x32 and every coordinate below is doubled.
    QPixmap pixmap(QSize(16, 16) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-unit offsets put a 1-unit outline on pixel centres at ratio 1, which keeps its edge
    // sharp.
    const QRectF disc(1.5, 1.5, 13, 13);
    QPen mark(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (which) {
    case StageIcon::Done: {
        p.setPen(QPen(QColor(0x1e, 0x7b, 0x34), 1));
        p.setBrush(QColor(0x2e, 0xa0, 0x4a));
        p.drawEllipse(disc);
        p.setPen(mark);
        QPainterPath check;
        check.moveTo(4.5, 8.2);
        check.lineTo(7.0, 10.7);
        check.lineTo(11.5, 5.5);
        // With no brush, the open tick path is only stroked, not filled.
        p.setBrush(Qt::NoBrush);
        p.drawPath(check);
        break;
    }
    case StageIcon::Pending:
        p.setPen(QPen(QColor(0x9a, 0xa0, 0xa6), 1.5));
        p.setBrush(QColor(0xf1, 0xf3, 0xf4));
        // Shrunk by half a unit on each side so the wider 1.5 pen stays within the same bounds as
        // the other discs.
        p.drawEllipse(disc.adjusted(0.5, 0.5, -0.5, -0.5));
        break;
    case StageIcon::Running: {
        p.setPen(QPen(QColor(0x17, 0x4e, 0xa6), 1));
        p.setBrush(QColor(0x1a, 0x73, 0xe8));
        p.drawEllipse(disc);
        QPainterPath arrow;
        arrow.moveTo(6.2, 4.8);
        arrow.lineTo(11.4, 8.0);
        arrow.lineTo(6.2, 11.2);
        arrow.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawPath(arrow);
        break;
    }
    case StageIcon::Failed:
        p.setPen(QPen(QColor(0xa5, 0x0e, 0x0e), 1));
        p.setBrush(QColor(0xd9, 0x30, 0x25));
        p.drawEllipse(disc);
        p.setPen(mark);
        p.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
        p.drawLine(QPointF(10.5, 5.5), QPointF(5.5, 10.5));
        break;
    }
    return pixmap;
}

} // namespace PelkUtilities
