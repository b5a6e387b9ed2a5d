/*
 * Translates between Qt key codes and the numeric virtual-key codes the hot key records store,
 * names those codes for display, and maps the stored modifier flags to the desktop's grab
 * modifiers. virtualKeyForQtKey serves the editor as keys are pressed, while virtualKeyName and
 * hotKeyText render stored values. Letters, digits and function keys are computed by arithmetic.
 * Two lookup tables cover the remaining keys and are searched in both directions.
 */
#include "options/HotKeyCodes.h"

#include "PelkUtilities/Translate.h"
#include "ui/HotKeys.h"

#include <Qt>

#include <array>
#include <utility>

namespace QuorlinGui {

namespace {

// One row of a lookup table; each table is searched front to back, so the first row with a
// matching code wins.
struct tNamedKey {
    int qtKey;
    uint16_t virtualKey;
    const char* name;
};

// Keys besides letters, digits and function keys; every one has a grab on the desktop.
constexpr std::array NamedKeys = {
    tNamedKey{Qt::Key_Backspace, 0x08, "Backspace"},
    tNamedKey{Qt::Key_Tab, 0x09, "Tab"},
    tNamedKey{Qt::Key_Return, 0x0D, "Enter"},
    tNamedKey{Qt::Key_Enter, 0x0D, "Enter"},
    tNamedKey{Qt::Key_Pause, 0x13, "Pause"},
    tNamedKey{Qt::Key_Escape, 0x1B, "Esc"},
    tNamedKey{Qt::Key_Space, 0x20, "Space"},
    tNamedKey{Qt::Key_PageUp, 0x21, "Page Up"},
    tNamedKey{Qt::Key_PageDown, 0x22, "Page Down"},
    tNamedKey{Qt::Key_End, 0x23, "End"},
    tNamedKey{Qt::Key_Home, 0x24, "Home"},
    tNamedKey{Qt::Key_Left, 0x25, "Left"},
    tNamedKey{Qt::Key_Up, 0x26, "Up"},
    tNamedKey{Qt::Key_Right, 0x27, "Right"},
    tNamedKey{Qt::Key_Down, 0x28, "Down"},
    tNamedKey{Qt::Key_Print, 0x2C, "Print"},
    tNamedKey{Qt::Key_Insert, 0x2D, "Insert"},
    tNamedKey{Qt::Key_Delete, 0x2E, "Delete"},
};

constexpr std::array KeypadKeys = {
    tNamedKey{Qt::Key_Asterisk, 0x6A, "Num *"}, tNamedKey{Qt::Key_Plus, 0x6B, "Num +"},
    tNamedKey{Qt::Key_Minus, 0x6D, "Num -"},    tNamedKey{Qt::Key_Period, 0x6E, "Num Del"},
    tNamedKey{Qt::Key_Slash, 0x6F, "Num /"},
};

} // namespace

uint16_t virtualKeyForQtKey(int qtKey, bool keypad) {
    if (keypad) {
        // Keypad digits are handled first so that the two kinds of 3 differ: keypad 3 gives 0x60 +
        // 3 = 0x63, while the top-row 3 falls through and keeps its own character code.
        if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
            return static_cast<uint16_t>(0x60 + (qtKey - Qt::Key_0));
        for (const tNamedKey& key : KeypadKeys) {
            if (key.qtKey == qtKey)
                return key.virtualKey;
        }
        // Keypad navigation keys (Num Lock off) and Enter are the ordinary keys.
    }
    if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9))
        return static_cast<uint16_t>(qtKey); // the same codes
    // F1 to F24 map to 0x70 to 0x87; F5 gives 0x70 + 4 = 0x74.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return static_cast<uint16_t>(0x70 + (qtKey - Qt::Key_F1));
    for (const tNamedKey& key : NamedKeys) {
        if (key.qtKey == qtKey)
            return key.virtualKey;
    }
    // Keys in no range or table, such as punctuation, yield 0, which the editor ignores.
    return 0;
}

QString virtualKeyName(uint16_t vk) {
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9'))
        return QString(QChar(vk));
    // Inverse of the function-key arithmetic: 0x74 gives 0x74 - 0x70 + 1 = 5, shown as F5.
    if (vk >= 0x70 && vk <= 0x87)
        return QString("F%1").arg(vk - 0x70 + 1);
    if (vk >= 0x60 && vk <= 0x69)
        return QString("Num %1").arg(vk - 0x60);
    // Named keys are searched before keypad keys; for 0x0D both the Return and the Enter rows
    // match, and the first row's name, Enter, is returned.
    for (const tNamedKey& key : NamedKeys) {
        if (key.virtualKey == vk)
            return QString::fromUtf8(key.name);
    }
    for (const tNamedKey& key : KeypadKeys) {
        if (key.virtualKey == vk)
            return QString::fromUtf8(key.name);
    }
    return {};
}

QString hotKeyText(uint16_t virtualKey, uint16_t flags) {
    const QString key = virtualKeyName(virtualKey);
    // An empty name covers both 0 and codes no table knows, so either shows as None and the flags
    // are not shown.
    if (key.isEmpty())
        return QString::fromStdString(PelkUtilities::translate("None"));
    // Modifiers are always listed in this fixed order, whatever order they were pressed in: Shift
    // and Alt with U give "Shift + Alt + U".
    static const std::pair<uint16_t, const char*> Names[] = {{HotKeyExtended, "Win"},
                                                             {HotKeyControl, "Ctrl"},
                                                             {HotKeyShift, "Shift"},
                                                             {HotKeyAlt, "Alt"}};
    QString text;
    for (const auto& [flag, name] : Names) {
        if (flags & flag)
            text += QString::fromStdString(PelkUtilities::translate(name)) + " + ";
    }
    return text + QString::fromStdString(PelkUtilities::translate(key.toStdString()));
}

// Each known stored flag sets one desktop modifier bit; other bits in flags are dropped.
unsigned systemModifiers(uint16_t flags) {
    unsigned modifiers = 0;
    if (flags & HotKeyAlt)
        modifiers |= Desktop::ModAlt;
    if (flags & HotKeyControl)
        modifiers |= Desktop::ModControl;
    if (flags & HotKeyShift)
        modifiers |= Desktop::ModShift;
    if (flags & HotKeyExtended)
        modifiers |= Desktop::ModWin;
    return modifiers;
}

} // namespace QuorlinGui
