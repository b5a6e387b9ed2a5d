// System-wide hot keys: through the desktop portal's global shortcuts where the session offers
// them, else through X11 key grabs on the root window in an X11 session. In a Wayland session
// without the portal there are none: XWayland's grabs would miss keys typed in Wayland programs.
#pragma once

#include <QObject>

#include <map>
#include <memory>

namespace Desktop {

// Modifier flags as the settings store them.
enum HotKeyModifiers : unsigned {
    ModAlt = 0x1,
    ModControl = 0x2,
    ModShift = 0x4,
    ModWin = 0x8,
};

// The X keysym of a virtual-key code (letters, digits, F1..F24, navigation and numeric-pad
// keys); 0 for a code without one.
unsigned keysymForVirtualKey(unsigned virtualKey);

// The trigger the portal is offered for a key ("CTRL+ALT+u"); empty for a key without a name.
QString portalTrigger(unsigned modifiers, unsigned virtualKey);

enum class HotKeySupport { None, Portal, X11 };
// What this session offers, in the order HotKeys tries.
HotKeySupport hotKeySupport();

class PortalShortcuts;

class HotKeys final : public QObject {
    Q_OBJECT
public:
    explicit HotKeys(QObject* parent = nullptr);
    ~HotKeys() override;

    HotKeySupport support() const;

    // False when the key cannot be grabbed (no way to, unknown key, taken by another
    // program, id already in use). Through the portal, name identifies the shortcut across
    // runs and description is what the portal shows the person.
    bool registerHotKey(int id, unsigned modifiers, unsigned virtualKey, const QString& name = {},
                        const QString& description = {});
    void unregisterHotKey(int id);
    void unregisterAll();
    bool isRegistered(int id) const;
    // Through the portal: whether it has accepted the current set.
    bool portalBound() const;

signals:
    void activated(int id);

private:
    struct Connection;
    struct Grab {
        unsigned modifiers;
        unsigned keycode;
    };
    struct PortalKey {
        unsigned modifiers;
        unsigned virtualKey;
        QString name;
        QString description;
    };
    void onEvents();
    void rebindLater();
    void rebind();
    void ungrab(const Grab& grab);

    std::unique_ptr<Connection> m_connection;
    std::map<int, Grab> m_grabs;
    PortalShortcuts* m_portal = nullptr;
    std::map<int, PortalKey> m_portalKeys;
    bool m_rebindQueued = false;
};

} // namespace Desktop
