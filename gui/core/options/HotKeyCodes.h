// The hot key control's encoding without widgets: which keys it takes (as virtual-key codes),
// its modifier flags, their text, and their conversion to the desktop's grab modifiers.
#pragma once

#include <QString>

#include <cstdint>

namespace QuorlinGui {

// Modifier flags as the hot key records store them.
enum HotKeyFlags : uint16_t {
    HotKeyShift = 0x1,
    HotKeyControl = 0x2,
    HotKeyAlt = 0x4,
    HotKeyExtended = 0x8, // the editor records the Super (Windows) key here
};

// The virtual-key code of a Qt key (keypad: the key came from the numeric pad); 0 when the
// control does not take that key.
uint16_t virtualKeyForQtKey(int qtKey, bool keypad);

// The key's name as the control shows it ("U", "F5", "Home", "Num 3"); empty for 0 or an
// unknown code.
QString virtualKeyName(uint16_t virtualKey);

// "Shift + Alt + U"; the translated "None" without a key.
QString hotKeyText(uint16_t virtualKey, uint16_t flags);

// Stored flags to Desktop::HotKeyModifiers: 4 Alt, 2 Control, 1 Shift, 8 Windows key.
unsigned systemModifiers(uint16_t flags);

} // namespace QuorlinGui
