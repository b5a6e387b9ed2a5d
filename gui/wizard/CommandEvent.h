// A control's command (button pressed, selection changed) as an event the page handler
// receives through onMessage, carrying the control's id.
#pragma once

#include <QEvent>

namespace PelkWizard {

enum class CommandKind { Clicked, SelectionChanged, TextChanged };

class tCommandEvent final : public QEvent {
public:
    static QEvent::Type eventType();

    tCommandEvent(int controlId, CommandKind kind)
        : QEvent(eventType()), m_controlId(controlId), m_kind(kind) {}

    int controlId() const { return m_controlId; }
    CommandKind kind() const { return m_kind; }

private:
    int m_controlId;
    CommandKind m_kind;
};

} // namespace PelkWizard
