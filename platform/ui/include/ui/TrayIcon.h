// The notification-area icon. Where the desktop has no tray, isAvailable() is false and the
// icon simply does not appear; the program then keeps its window instead.
#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

class QMenu;
class QSystemTrayIcon;

namespace Desktop {

class TrayIcon final : public QObject {
    Q_OBJECT
public:
    explicit TrayIcon(QObject* parent = nullptr);
    ~TrayIcon() override;

    static bool isAvailable();

    void setIcon(const QIcon& icon);
    void setToolTip(const QString& text);
    void setMenu(QMenu* menu); // not owned
    void show();
    void hide();
    bool isVisible() const;
    void showMessage(const QString& title, const QString& text);

signals:
    void clicked();
    void doubleClicked();

private:
    QSystemTrayIcon* m_icon;
};

} // namespace Desktop
