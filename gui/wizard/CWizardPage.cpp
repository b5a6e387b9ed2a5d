/*
 * Turns a page's controls into command events and routes every event of the page and of its
 * controls to the frame's page handler. The constructor runs the build function and then wires the
 * controls; sendCommand hands a tCommandEvent to the page's own event(), which offers it to
 * onPreTranslate and then to onMessage.
 */
#include "CWizardPage.h"

#include "CommandEvent.h"
#include "IWizardInterface.h"
#include "ui/ControlId.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>

namespace PelkWizard {

// Registered on the first call only, so every tCommandEvent carries one type the handler can
// compare against.
QEvent::Type tCommandEvent::eventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

CWizardPage::CWizardPage(IWizardInterface& handler, int index, QString title, const tBuild& build)
    : m_handler(handler), m_index(index), m_title(std::move(title)) {
    // build must run before connectCommands, which only finds the widgets that exist at that
    // moment.
    if (build)
        build(this);
    connectCommands();
}

void CWizardPage::connectCommands() {
    // Every descendant gets the filter, with or without an id; widgets added after construction
    // are neither filtered nor connected.
    for (QWidget* child : findChildren<QWidget*>()) {
        child->installEventFilter(this);
        const int id = Desktop::controlId(child);
        if (id == 0)
            continue;
        if (auto* button = qobject_cast<QAbstractButton*>(child)) {
            connect(button, &QAbstractButton::clicked, this,
                    [this, id] { sendCommand(id, static_cast<int>(CommandKind::Clicked)); });
        } else if (auto* combo = qobject_cast<QComboBox*>(child)) {
            // This fires on index changes made by code as well, while textEdited below reports
            // only the user's typing.
            connect(combo, &QComboBox::currentIndexChanged, this, [this, id] {
                sendCommand(id, static_cast<int>(CommandKind::SelectionChanged));
            });
        } else if (auto* edit = qobject_cast<QLineEdit*>(child)) {
            connect(edit, &QLineEdit::textEdited, this,
                    [this, id] { sendCommand(id, static_cast<int>(CommandKind::TextChanged)); });
        }
    }
}

void CWizardPage::sendCommand(int controlId, int kind) {
    tCommandEvent command(controlId, static_cast<CommandKind>(kind));
    QCoreApplication::sendEvent(this, &command);
}

bool CWizardPage::event(QEvent* event) {
    if (m_handler.onPreTranslate(m_index, this, event))
        return true;
    // The handler's result is not used here; returning true only skips the default processing.
    qintptr result = 0;
    if (m_handler.onMessage(m_index, this, event, result))
        return true;
    return QWidget::event(event);
}

bool CWizardPage::eventFilter(QObject* watched, QEvent* event) {
    // The page's own events already reach onPreTranslate through event(), so only its child
    // widgets' events are passed on here.
    if (watched != this && watched->isWidgetType())
        return m_handler.onPreTranslate(m_index, this, event);
    return false;
}

} // namespace PelkWizard
