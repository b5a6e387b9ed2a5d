/*
 * Queues named tasks, then runs them inside a dialog that lives only for the length of run().
 * While that dialog exists its address is held in m_dialog, and the forwarding setters act only
 * then. Outside a run they do nothing, except for the cancel question and the second-line wish,
 * which are kept for the next run. The reference count deletes the runner when it drops to zero.
 */
#include "builder/CBuilder.h"

#include "builder/CBuilderDlg.h"

#include <QCoreApplication>
#include <QThread>

#include <utility>

namespace PelkUtilities {

// Yields, then drains every pending event once, so tasks working on the user-interface thread keep
// the dialog painted and Cancel clickable.
void pumpOnce() {
    QThread::yieldCurrentThread();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void CBuilder::AddRef() {
    ++m_count;
}

// m_count starts at 0, so a Release with no AddRef before it deletes the runner at once.
void CBuilder::Release() {
    if (--m_count <= 0)
        delete this;
}

// Ignored during a run: a push_back could reallocate m_stages while runStages holds a reference
// into it. A null name becomes an empty string.
void CBuilder::addTask(const char* name, tTask task) {
    if (m_dialog != nullptr)
        return;
    m_stages.push_back(Stage{name != nullptr ? name : "", std::move(task)});
}

void CBuilder::clearStages() {
    if (m_dialog == nullptr)
        m_stages.clear();
}

bool CBuilder::run(HWND parent, const char* title) {
    if (m_dialog != nullptr)
        return false; // a task asked for a run inside the run
    // The dialog is a local of this call, and ClearOnExit resets m_dialog on every way out,
    // including an exception from a task, so no setter reaches the destroyed dialog.
    CBuilderDlg dialog(parent, this, title != nullptr ? title : "");
    m_dialog = &dialog;
    struct ClearOnExit {
        CBuilderDlg*& dialog;
        ~ClearOnExit() { dialog = nullptr; }
    } clear{m_dialog};
    // Hands over the settings made before the run; during the run they go straight to the dialog.
    dialog.setCancelQuestion(m_cancelQuestion);
    dialog.setSecondLineWanted(m_secondLine);
    dialog.runStages();
    // Yes to the cancel question ends the run there: no second Cancel to close the window.
    if (dialog.cancelRequested())
        return false;
    // The stages have all run or stopped at a failure. The modal loop then waits for a button, and
    // only OK after a run without failure gives Accepted.
    return dialog.exec() == QDialog::Accepted;
}

void CBuilder::processMessages() {
    if (m_dialog != nullptr)
        pumpOnce();
}

void CBuilder::setStageText(const char* text) {
    if (m_dialog != nullptr)
        m_dialog->setStageText(text);
}

void CBuilder::setProgress(int percent) {
    if (m_dialog != nullptr)
        m_dialog->setProgress(percent);
}

void CBuilder::showSecondLine(bool show) {
    // Stored even during a run, so the choice also holds for the next run.
    m_secondLine = show;
    if (m_dialog != nullptr)
        m_dialog->setSecondLineWanted(show);
}

void CBuilder::setStageText2(const char* text) {
    if (m_dialog != nullptr)
        m_dialog->setStageText2(text);
}

void CBuilder::setProgress2(int percent) {
    if (m_dialog != nullptr)
        m_dialog->setProgress2(percent);
}

void CBuilder::setTitle(const char* text) {
    if (m_dialog != nullptr)
        m_dialog->showTitle(QString::fromUtf8(text));
}

HWND CBuilder::getWindow() {
    return m_dialog;
}

bool CBuilder::isCancelled() {
    if (m_dialog == nullptr)
        return false;
    pumpOnce();
    // The pump may have ended the run's dialog (a task that ran its own modal loop).
    return m_dialog != nullptr && m_dialog->cancelRequested();
}

void CBuilder::enableCancel(bool enable) {
    if (m_dialog != nullptr)
        m_dialog->enableCancel(enable);
}

// Outside a run the text is kept for the next run. During a run only the dialog gets it, so
// m_cancelQuestion keeps the earlier text.
void CBuilder::setCancelQuestion(const char* text) {
    const std::string question = text != nullptr ? text : "";
    if (m_dialog != nullptr)
        m_dialog->setCancelQuestion(question);
    else
        m_cancelQuestion = question;
}

} // namespace PelkUtilities
