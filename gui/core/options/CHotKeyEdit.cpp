#include "options/CHotKeyEdit.h"

#include "options/HotKeyCodes.h"

#include <QKeyEvent>

namespace QuorlinGui {

namespace {

uint16_t flagsOf(Qt::KeyboardModifiers modifiers) {
    uint16_t flags = 0;
    if (modifiers & Qt::ShiftModifier)
        flags |= HotKeyShift;
    if (modifiers & Qt::ControlModifier)
        flags |= HotKeyControl;
    if (modifiers & Qt::AltModifier)
        flags |= HotKeyAlt;
    if (modifiers & Qt::MetaModifier)
        flags |= HotKeyExtended;
    return flags;
}

bool isModifierKey(int key) {
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt ||
           key == Qt::Key_Meta || key == Qt::Key_Super_L || key == Qt::Key_Super_R ||
           key == Qt::Key_AltGr;
}

} // namespace

CHotKeyEdit::CHotKeyEdit(QWidget* parent) : QLineEdit(parent) {
    setReadOnly(true); // typed text never lands here; the keys are read from the events
    setContextMenuPolicy(Qt::NoContextMenu);
    showHotKey();
}

void CHotKeyEdit::setHotKey(uint16_t virtualKey, uint16_t flags) {
    m_virtualKey = virtualKey;
    m_flags = virtualKey == 0 ? 0 : flags;
    showHotKey();
}

void CHotKeyEdit::showHotKey() {
    setText(hotKeyText(m_virtualKey, m_flags));
}

// Tab, Backtab and Escape must reach the dialog when no modifier is held; everything else with
// a modifier is ours, so shortcuts of the dialog do not steal a combination being recorded.
bool CHotKeyEdit::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
            event->accept();
            return true;
        }
    }
    return QLineEdit::event(event);
}

void CHotKeyEdit::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (modifiers == Qt::NoModifier) {
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Escape) {
            event->ignore();
            return;
        }
        if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
            setHotKey(0, 0);
            emit hotKeyChanged();
            return;
        }
    }
    if (isModifierKey(key)) {
        // The combination so far, until a key completes it.
        setText(hotKeyText('A', flagsOf(modifiers)).chopped(1));
        return;
    }
    const uint16_t virtualKey =
        virtualKeyForQtKey(key, (event->modifiers() & Qt::KeypadModifier) != 0);
    if (virtualKey == 0)
        return;
    setHotKey(virtualKey, flagsOf(modifiers));
    emit hotKeyChanged();
}

void CHotKeyEdit::keyReleaseEvent(QKeyEvent* event) {
    if (isModifierKey(event->key()))
        showHotKey(); // modifiers let go without a key: back to the stored combination
    QLineEdit::keyReleaseEvent(event);
}

void CHotKeyEdit::focusOutEvent(QFocusEvent* event) {
    showHotKey();
    QLineEdit::focusOutEvent(event);
}

} // namespace QuorlinGui
