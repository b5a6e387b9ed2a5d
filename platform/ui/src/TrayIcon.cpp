/*
 * Wraps a QSystemTrayIcon that it owns as a Qt child, so the icon is destroyed along with this
 * object. Activation reasons become two signals: a double click emits doubleClicked, a plain
 * trigger emits clicked, and any other reason, such as a context-menu request, emits nothing. The
 * other methods pass straight through to the icon.
 */
#include "ui/TrayIcon.h"

#include <QSystemTrayIcon>

namespace Desktop {

TrayIcon::TrayIcon(QObject* parent) : QObject(parent), m_icon(new QSystemTrayIcon(this)) {
    connect(m_icon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::DoubleClick)
                    emit doubleClicked();
                else if (reason == QSystemTrayIcon::Trigger)
                    emit clicked();
            });
}

TrayIcon::~TrayIcon() = default;

bool TrayIcon::isAvailable() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayIcon::setIcon(const QIcon& icon) {
    m_icon->setIcon(icon);
}

void TrayIcon::setToolTip(const QString& text) {
    m_icon->setToolTip(text);
}

void TrayIcon::setMenu(QMenu* menu) {
    m_icon->setContextMenu(menu);
}

void TrayIcon::show() {
    m_icon->show();
}

void TrayIcon::hide() {
    m_icon->hide();
}

bool TrayIcon::isVisible() const {
    return m_icon->isVisible();
}

void TrayIcon::showMessage(const QString& title, const QString& text) {
    m_icon->showMessage(title, text);
}

} // namespace Desktop
