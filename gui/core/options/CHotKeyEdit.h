// The hot key control: a field that records the key combination pressed in it, kept as a
// virtual-key code and the stored modifier flags. Backspace or Delete alone clears it; Tab and
// Escape alone keep their usual meaning in the dialog.
#pragma once

#include <QLineEdit>

#include <cstdint>

namespace QuorlinGui {

class CHotKeyEdit final : public QLineEdit {
    Q_OBJECT
public:
    explicit CHotKeyEdit(QWidget* parent = nullptr);

    void setHotKey(uint16_t virtualKey, uint16_t flags);
    uint16_t virtualKey() const { return m_virtualKey; }
    uint16_t flags() const { return m_flags; }

signals:
    void hotKeyChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void showHotKey();

    uint16_t m_virtualKey = 0;
    uint16_t m_flags = 0;
};

} // namespace QuorlinGui
