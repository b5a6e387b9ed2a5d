// What the tools' resizable dialogs share: a size grip, never smaller than first shown, and
// dragging the background moves the window.
#pragma once

#include <QDialog>
#include <QPoint>

namespace PelkToolsUi {

class CToolDialog : public QDialog {
    Q_OBJECT
public:
    explicit CToolDialog(QWidget* parent);

protected:
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool m_sized = false;
    bool m_dragging = false;
    QPoint m_grabOffset;
};

} // namespace PelkToolsUi
