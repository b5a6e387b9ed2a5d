/*
 * Registers system-wide hot keys by one of two back ends chosen once in the constructor. The
 * desktop portal's global shortcuts are used when the portal offers them; otherwise keys are
 * grabbed on the X root window over a private XCB connection, and neither back end is used under a
 * Wayland session or without DISPLAY. Each hot key is keyed by a caller id. The portal path keeps
 * keys in m_portalKeys and folds changes into one deferred rebind of the whole set, while the X
 * path grabs the keycode once per lock-key combination and records it in m_grabs. A press comes
 * back as activated with the registered id: portal activations are matched by shortcut name, X key
 * presses by keycode and modifier mask.
 */
#include "ui/HotKeys.h"

#include "PortalShortcuts.h"
#include "ui/IdleTime.h"

#include <QSocketNotifier>
#include <QTimer>

#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>
#include <memory>

namespace Desktop {

// Maps a virtual key code to an X keysym, trying ranges first and then single codes. Letters map
// to the lower-case keysyms, so 'C' (0x43) gives XK_a + 2, which is XK_c. Any code not listed
// gives 0, which registerHotKey treats as unsupported on both back ends.
unsigned keysymForVirtualKey(unsigned vk) {
    if (vk >= 'A' && vk <= 'Z')
        return XK_a + (vk - 'A');
    if (vk >= '0' && vk <= '9')
        return XK_0 + (vk - '0');
    // Relies on XK_F1 to XK_F24 being consecutive: 0x72 gives XK_F1 + 2, which is F3.
    if (vk >= 0x70 && vk <= 0x87) // F1..F24
        return XK_F1 + (vk - 0x70);
    if (vk >= 0x60 && vk <= 0x69) // numeric pad 0..9
        return XK_KP_0 + (vk - 0x60);
    switch (vk) {
    case 0x08:
        return XK_BackSpace;
    case 0x09:
        return XK_Tab;
    case 0x0D:
        return XK_Return;
    case 0x13:
        return XK_Pause;
    case 0x1B:
        return XK_Escape;
    case 0x20:
        return XK_space;
    case 0x21:
        return XK_Prior;
    case 0x22:
        return XK_Next;
    case 0x23:
        return XK_End;
    case 0x24:
        return XK_Home;
    case 0x25:
        return XK_Left;
    case 0x26:
        return XK_Up;
    case 0x27:
        return XK_Right;
    case 0x28:
        return XK_Down;
    case 0x2C:
        return XK_Print;
    case 0x2D:
        return XK_Insert;
    case 0x2E:
        return XK_Delete;
    case 0x6A:
        return XK_KP_Multiply;
    case 0x6B:
        return XK_KP_Add;
    case 0x6D:
        return XK_KP_Subtract;
    case 0x6E:
        return XK_KP_Decimal;
    case 0x6F:
        return XK_KP_Divide;
    default:
        return 0;
    }
}

namespace {

// Key names as the desktop's shortcut notation spells them (the X keysym names).
QString keyName(unsigned vk) {
    // Letters come out lower-case, as the portal triggers spell them: 'U' gives "u".
    if (vk >= 'A' && vk <= 'Z')
        return QString(QChar(char16_t(vk - 'A' + 'a')));
    if (vk >= '0' && vk <= '9')
        return QString(QChar(char16_t(vk)));
    // 0x70 gives "F1" and 0x7B gives "F12" (0x7B - 0x70 + 1).
    if (vk >= 0x70 && vk <= 0x87)
        return QStringLiteral("F%1").arg(vk - 0x70 + 1);
    if (vk >= 0x60 && vk <= 0x69)
        return QStringLiteral("KP_%1").arg(vk - 0x60);
    struct Named {
        unsigned vk;
        const char* name;
    };
    // Holds the same single codes as the switch in keysymForVirtualKey. registerHotKey accepts a
    // portal key by that function, so a code missing here would only leave the shortcut without a
    // preferred trigger.
    static constexpr Named Names[] = {
        {0x08, "BackSpace"}, {0x09, "Tab"},         {0x0D, "Return"},      {0x13, "Pause"},
        {0x1B, "Escape"},    {0x20, "space"},       {0x21, "Prior"},       {0x22, "Next"},
        {0x23, "End"},       {0x24, "Home"},        {0x25, "Left"},        {0x26, "Up"},
        {0x27, "Right"},     {0x28, "Down"},        {0x2C, "Print"},       {0x2D, "Insert"},
        {0x2E, "Delete"},    {0x6A, "KP_Multiply"}, {0x6B, "KP_Add"},      {0x6D, "KP_Subtract"},
        {0x6E, "KP_Decimal"}, {0x6F, "KP_Divide"}};
    for (const Named& named : Names) {
        if (named.vk == vk)
            return QString::fromLatin1(named.name);
    }
    // An unknown code gives an empty name, which makes portalTrigger return empty.
    return {};
}

// True only when DISPLAY is set and non-empty; the constructor repeats this test inline because it
// also needs the value.
bool xDisplayNamed() {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

// Alt goes to Mod1 and ModWin to Mod4. Caps Lock and Mod2 are never set here, because the grab
// adds them separately.
uint16_t xModifiers(unsigned modifiers) {
    uint16_t mask = 0;
    if (modifiers & ModAlt)
        mask |= XCB_MOD_MASK_1;
    if (modifiers & ModControl)
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & ModShift)
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & ModWin)
        mask |= XCB_MOD_MASK_4;
    return mask;
}

// A grab must hold whatever Caps Lock and Num Lock are doing.
constexpr uint16_t kLockCombinations[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                          XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
// Masked out of each key press before it is compared with a grab, matching the four combinations
// grabbed.
constexpr uint16_t kIgnoredModifiers = XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2;

} // namespace

// Builds the portal's preferred-trigger text with modifiers always in the order CTRL, ALT, SHIFT,
// LOGO, so Control+Shift+'U' gives "CTRL+SHIFT+u". A key with no name returns empty, so modifiers
// never appear alone.
QString portalTrigger(unsigned modifiers, unsigned virtualKey) {
    const QString key = keyName(virtualKey);
    if (key.isEmpty())
        return {};
    QString trigger;
    if (modifiers & ModControl)
        trigger += QStringLiteral("CTRL+");
    if (modifiers & ModAlt)
        trigger += QStringLiteral("ALT+");
    if (modifiers & ModShift)
        trigger += QStringLiteral("SHIFT+");
    if (modifiers & ModWin)
        trigger += QStringLiteral("LOGO+");
    return trigger + key;
}

// Reports which back end a HotKeys constructor would pick, testing in the same order: portal
// first, then no Wayland session and a named DISPLAY, then whether an X connection can be opened.
// That connection is closed again at once.
HotKeySupport hotKeySupport() {
    if (PortalShortcuts::available())
        return HotKeySupport::Portal;
    if (isWaylandSession() || !xDisplayNamed())
        return HotKeySupport::None;
    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    const bool connected = xcb_connection_has_error(x) == 0;
    // Disconnects even after a failed connect, because xcb_connect returns a connection object in
    // an error state that still has to be freed.
    xcb_disconnect(x);
    return connected ? HotKeySupport::X11 : HotKeySupport::None;
}

// Our own connection, so grabs work whatever Qt's platform plugin is.
struct HotKeys::Connection {
    xcb_connection_t* xcb = nullptr;
    xcb_window_t root = 0;
    xcb_key_symbols_t* symbols = nullptr;
    // Watches the connection's socket so onEvents runs when the server has data.
    std::unique_ptr<QSocketNotifier> notifier;

    // The notifier is dropped first, so it never watches a descriptor that xcb_disconnect has
    // closed; the key-symbol table is freed before its connection.
    ~Connection() {
        notifier.reset();
        if (symbols != nullptr)
            xcb_key_symbols_free(symbols);
        if (xcb != nullptr)
            xcb_disconnect(xcb);
    }
};

// The back end is fixed for the object's life. With the portal, no X connection is opened.
// Otherwise each failed step returns early and leaves m_connection empty, which support() reports
// as None and registerHotKey refuses.
HotKeys::HotKeys(QObject* parent) : QObject(parent) {
    if (PortalShortcuts::available()) {
        m_portal = new PortalShortcuts(this);
        // A portal activation carries only the shortcut name, so every id registered under that
        // name is signalled.
        connect(m_portal, &PortalShortcuts::activated, this, [this](const QString& name) {
            for (const auto& [id, key] : m_portalKeys) {
                if (key.name == name)
                    emit activated(id);
            }
        });
        return;
    }
    if (isWaylandSession())
        return; // XWayland's grabs miss every key typed in a Wayland program
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0')
        return;
    auto connection = std::make_unique<Connection>();
    int screenNumber = 0;
    // screenNumber receives the screen named in DISPLAY (1 for ":0.1"), and the loop below walks
    // that many roots to reach its root window.
    connection->xcb = xcb_connect(display, &screenNumber);
    if (xcb_connection_has_error(connection->xcb))
        return;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection->xcb));
    for (int i = 0; i < screenNumber && it.rem > 0; ++i)
        xcb_screen_next(&it);
    // A screen number beyond the server's screens leaves no root to grab on; the unique_ptr then
    // closes the connection.
    if (it.rem == 0)
        return;
    connection->root = it.data->root;
    // May be null; registerHotKey checks it before looking up keycodes.
    connection->symbols = xcb_key_symbols_alloc(connection->xcb);
    connection->notifier = std::make_unique<QSocketNotifier>(
        xcb_get_file_descriptor(connection->xcb), QSocketNotifier::Read);
    connect(connection->notifier.get(), &QSocketNotifier::activated, this, &HotKeys::onEvents);
    // Stored only after every step has succeeded, so a non-null m_connection always has a root and
    // a notifier.
    m_connection = std::move(connection);
}

// Releases every X grab, or empties the portal's set, while the connection and the portal still
// exist.
HotKeys::~HotKeys() {
    unregisterAll();
}

HotKeySupport HotKeys::support() const {
    if (m_portal != nullptr)
        return HotKeySupport::Portal;
    return m_connection ? HotKeySupport::X11 : HotKeySupport::None;
}

// Returns false for a reused id, a key with no keysym, or a combination already registered here.
// On X it also returns false when no keycode produces the keysym or another client holds any lock
// variant. The portal path only records the key; the portal's answer comes later and is reported
// through portalBound.
bool HotKeys::registerHotKey(int id, unsigned modifiers, unsigned virtualKey, const QString& name,
                             const QString& description) {
    if (m_portal != nullptr) {
        if (m_portalKeys.count(id) != 0 || keysymForVirtualKey(virtualKey) == 0)
            return false;
        for (const auto& [otherId, other] : m_portalKeys) {
            if (other.modifiers == modifiers && other.virtualKey == virtualKey)
                return false;
        }
        // Without a name, the shortcut id is derived from the caller's id, so id 3 gives
        // "hotkey-3". The description falls back to that same id.
        const QString shortcutId = name.isEmpty() ? QStringLiteral("hotkey-%1").arg(id) : name;
        m_portalKeys.emplace(id, PortalKey{modifiers, virtualKey, shortcutId,
                                           description.isEmpty() ? shortcutId : description});
        // Registrations made in one pass of the event loop reach the portal as a single bind.
        rebindLater();
        return true;
    }
    if (!m_connection || m_grabs.count(id) != 0)
        return false;
    const unsigned keysym = keysymForVirtualKey(virtualKey);
    if (keysym == 0 || m_connection->symbols == nullptr)
        return false;
    // xcb_key_symbols_get_keycode returns a malloc'ed list ended by XCB_NO_SYMBOL, freed here with
    // std::free; only its first keycode is grabbed.
    std::unique_ptr<xcb_keycode_t, decltype(&std::free)> codes(
        xcb_key_symbols_get_keycode(m_connection->symbols, keysym), &std::free);
    if (!codes || codes.get()[0] == XCB_NO_SYMBOL)
        return false;
    const Grab grab{xModifiers(modifiers), codes.get()[0]};
    // Compares X masks and keycodes, so two virtual keys that map to the same keycode and
    // modifiers also collide.
    for (const auto& [otherId, other] : m_grabs) {
        if (other.modifiers == grab.modifiers && other.keycode == grab.keycode)
            return false; // ours already: the first registration keeps it
    }
    bool taken = false;
    // X matches a grab's modifiers exactly, so the combination is grabbed four times, with and
    // without Caps Lock and Mod2. Each request is checked at once, which waits for the server's
    // answer, and a refusal of any one marks the whole key as taken.
    for (uint16_t locks : kLockCombinations) {
        xcb_void_cookie_t cookie = xcb_grab_key_checked(
            m_connection->xcb, 1, m_connection->root, static_cast<uint16_t>(grab.modifiers | locks),
            static_cast<xcb_keycode_t>(grab.keycode), XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        if (xcb_generic_error_t* error = xcb_request_check(m_connection->xcb, cookie)) {
            std::free(error);
            taken = true; // another program holds this combination
        }
    }
    // Releases the variants that did succeed, so a partly grabbed key holds nothing.
    if (taken) {
        ungrab(grab);
        return false;
    }
    // Recorded only after all four grabs succeeded; onEvents matches presses against this map.
    m_grabs.emplace(id, grab);
    return true;
}

// Releases all four lock variants. Only the last request is checked, because the server handles
// requests in order, so its answer means all four are done.
void HotKeys::ungrab(const Grab& grab) {
    xcb_void_cookie_t last{};
    for (uint16_t locks : kLockCombinations)
        last = xcb_ungrab_key_checked(m_connection->xcb, static_cast<xcb_keycode_t>(grab.keycode),
                                      m_connection->root,
                                      static_cast<uint16_t>(grab.modifiers | locks));
    // Wait for the server: once unregistered, the key is free for any program at once.
    if (xcb_generic_error_t* error = xcb_request_check(m_connection->xcb, last))
        std::free(error);
}

// The portal binds a whole set at once: changes made together go as one.
void HotKeys::rebindLater() {
    // m_rebindQueued stays true until rebind runs, so any number of changes before then queue one
    // zero-delay call. portalBound reads it to report false while a change is still unsent.
    if (m_rebindQueued)
        return;
    m_rebindQueued = true;
    QTimer::singleShot(0, this, [this] { rebind(); });
}

// Sends the whole current set. An empty set, as after unregisterAll, makes bind close the session
// and bind nothing.
void HotKeys::rebind() {
    m_rebindQueued = false;
    std::vector<PortalShortcuts::tShortcut> shortcuts;
    for (const auto& [id, key] : m_portalKeys)
        shortcuts.push_back({key.name, key.description, portalTrigger(key.modifiers, key.virtualKey)});
    m_portal->bind(shortcuts);
}

// Unknown ids are ignored on both paths, and the portal path rebinds only when an entry was
// actually removed.
void HotKeys::unregisterHotKey(int id) {
    if (m_portal != nullptr) {
        if (m_portalKeys.erase(id) != 0)
            rebindLater();
        return;
    }
    auto it = m_grabs.find(id);
    if (it == m_grabs.end())
        return;
    // ungrab reads the grab by reference, so it must run before the map entry is erased.
    ungrab(it->second);
    m_grabs.erase(it);
}

void HotKeys::unregisterAll() {
    if (m_portal != nullptr) {
        m_portalKeys.clear();
        rebindLater();
        return;
    }
    // Restarts from begin() each time, because unregisterHotKey erases the entry and a range-for
    // iterator would be invalidated.
    while (!m_grabs.empty())
        unregisterHotKey(m_grabs.begin()->first);
}

// Checks both maps; only the map of the active back end is ever filled.
bool HotKeys::isRegistered(int id) const {
    return m_grabs.count(id) != 0 || m_portalKeys.count(id) != 0;
}

// True only once the portal has accepted the current set and no newer change waits in the queue.
bool HotKeys::portalBound() const {
    return m_portal != nullptr && !m_rebindQueued && m_portal->bound();
}

// Drains every event already read or waiting, since one notifier activation may cover several
// events.
void HotKeys::onEvents() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection->xcb)) {
        std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> owned(event, &std::free);
        // Masking response_type's top bit, which marks events sent by another client, lets such
        // key presses match as well.
        if ((event->response_type & 0x7F) != XCB_KEY_PRESS)
            continue;
        const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event);
        // Drops Caps Lock, Mod2 and the bits above the eight modifier masks, so Ctrl+U pressed
        // with Num Lock on matches the grab made with plain Control.
        const uint16_t state = press->state & ~kIgnoredModifiers & 0xFF;
        // Every id whose grab matches is signalled, but registerHotKey's duplicate check keeps
        // this to one.
        for (const auto& [id, grab] : m_grabs) {
            if (grab.keycode == press->detail && grab.modifiers == state)
                emit activated(id);
        }
    }
}

} // namespace Desktop
