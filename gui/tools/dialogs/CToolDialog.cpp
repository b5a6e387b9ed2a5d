/*
 * A resizable base dialog: a size grip, a minimum size fixed at the first show, and left-button
 * drags on the background that move the window.
 */
#include "CToolDialog.h"

#include <QMouseEvent>

namespace PelkToolsUi {

CToolDialog::CToolDialog(QWidget* parent) : QDialog(parent) {
    setSizeGripEnabled(true);
}

void CToolDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only the first show sets the minimum, so showing the dialog again after a resize keeps the
    // original floor.
    if (!m_sized) {
        m_sized = true;
        setMinimumSize(size());
    }
}

// Only presses on the background reach the dialog itself; the controls keep theirs.
void CToolDialog::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        // The cursor's offset from the frame's corner, so each move keeps the grab point under the
        // cursor.
        m_grabOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
        event->accept();
        return;
    }
    QDialog::mousePressEvent(event);
}

void CToolDialog::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragging && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPosition().toPoint() - m_grabOffset);
        event->accept();
        return;
    }
    QDialog::mouseMoveEvent(event);
}

void CToolDialog::mouseReleaseEvent(QMouseEvent* event) {
    m_dragging = false;
    QDialog::mouseReleaseEvent(event);
}

} // namespace PelkToolsUi
