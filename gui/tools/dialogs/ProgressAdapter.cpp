/*
 * Passes each progress call of the tools straight to the wrapped utility-library dialog and
 * translates only the title, so a running job can repaint, move its bar and see Cancel through one
 * interface.
 */
#include "ProgressAdapter.h"

#include "PelkUtilities/Translate.h"

namespace PelkToolsUi {

void CProgressDialogAdapter::setRange(int low, int high) {
    m_dialog->setRange(low, high);
}

void CProgressDialogAdapter::setPos(int pos) {
    m_dialog->setPos(pos);
}

void CProgressDialogAdapter::setText(const char* text) {
    m_dialog->setText(text);
}

void CProgressDialogAdapter::setTitle(const char* text) {
    m_dialog->setTitle(PelkUtilities::translate(text).c_str());
}

void CProgressDialogAdapter::processMessages() {
    m_dialog->processMessages();
}

bool CProgressDialogAdapter::isCancelled() {
    return m_dialog->isCancelled();
}

} // namespace PelkToolsUi
