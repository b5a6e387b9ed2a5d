// System-wide hot keys through X11 key grabs on the root window. Where there is no X server
// (e.g. Wayland without XWayland) or the key is taken, registration fails quietly.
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

class HotKeys final : public QObject {
    Q_OBJECT
public:
    explicit HotKeys(QObject* parent = nullptr);
    ~HotKeys() override;

    // False when the key cannot be grabbed (no X server, unknown key, taken by another
    // program, id already in use).
    bool registerHotKey(int id, unsigned modifiers, unsigned virtualKey);
    void unregisterHotKey(int id);
    void unregisterAll();
    bool isRegistered(int id) const;

signals:
    void activated(int id);

private:
    struct Connection;
    struct Grab {
        unsigned modifiers;
        unsigned keycode;
    };
    void onEvents();
    void ungrab(const Grab& grab);

    std::unique_ptr<Connection> m_connection;
    std::map<int, Grab> m_grabs;
};

} // namespace Desktop
