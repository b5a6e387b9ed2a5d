// One page of the wizard frame: a widget whose controls a build function creates; its events
// and its controls' commands go to the frame's page handler.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>

namespace PelkWizard {

class IWizardInterface;

class CWizardPage final : public QWidget {
    Q_OBJECT
public:
    using tBuild = std::function<void(CWizardPage* page)>;

    CWizardPage(IWizardInterface& handler, int index, QString title, const tBuild& build);

    int index() const { return m_index; }
    const QString& title() const { return m_title; }

    // Sends a command event for the control with that id to the handler (controls with ids
    // do this themselves when pressed or changed).
    void sendCommand(int controlId, int kind);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void connectCommands();

    IWizardInterface& m_handler;
    int m_index;
    QString m_title;
};

} // namespace PelkWizard
