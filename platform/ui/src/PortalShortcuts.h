// Global shortcuts through the desktop portal (org.freedesktop.portal.GlobalShortcuts): the
// portal asks the person once which keys to use, showing our descriptions, and tells us when
// one is pressed.
#pragma once

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <vector>

namespace Desktop {

class PortalShortcuts final : public QObject {
    Q_OBJECT
public:
    struct tShortcut {
        QString id;
        QString description;
        QString preferredTrigger; // e.g. "CTRL+SHIFT+u"; empty: the person chooses
    };

    explicit PortalShortcuts(QObject* parent = nullptr);
    ~PortalShortcuts() override;

    // Whether the session's portal offers global shortcuts.
    static bool available();

    // Replaces the bound set (a new portal session each time); an empty set binds nothing.
    void bind(const std::vector<tShortcut>& shortcuts);
    bool bound() const { return m_bound; }

signals:
    void activated(const QString& id);
    void bindFinished(bool ok);

private slots:
    void onSessionCreated(uint response, const QVariantMap& results);
    void onBound(uint response, const QVariantMap& results);
    void onActivated(const QDBusObjectPath& session, const QString& id, qulonglong timestamp,
                     const QVariantMap& options);

private:
    QString watchRequest(const QString& token, const char* slot);
    void unwatchRequest();
    // Sends one step of the binding; a refused call ends it as failed.
    void sendBindingStep(const QDBusMessage& call);
    void closeSession();

    std::vector<tShortcut> m_pending;
    QString m_session;
    QString m_request;
    const char* m_requestSlot = nullptr;
    bool m_bound = false;
    unsigned m_serial = 0;
};

} // namespace Desktop
