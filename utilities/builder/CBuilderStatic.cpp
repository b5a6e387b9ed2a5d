/*
 * Hands the painting of the panel's contents to its callback, then draws the frame's own border
 * over them.
 */
#include "builder/CBuilderStatic.h"

#include <QPainter>

CBuilderStatic::CBuilderStatic(QWidget* parent, ICallback* callback)
    : QFrame(parent), m_callback(callback) {
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
}

void CBuilderStatic::paintEvent(QPaintEvent* event) {
    {
        // The painter is scoped so that it ends before the frame opens its own painter on the same
        // widget.
        QPainter painter(this);
        m_callback->onPaintStages(painter, contentsRect());
    }
    QFrame::paintEvent(event); // the sunken border on top
}
