// The page handler of the wizard frame: every page delegates its behaviour to one object.
// The order of the virtual functions is fixed (callers elsewhere rely on the slot layout).
#pragma once

#include <QtGlobal>

class QEvent;

namespace PelkWizard {

class CWizardPage;

class IWizardInterface {
public:
    virtual ~IWizardInterface() = default;

    // Next, Finish on the last page, OK without wizard mode; false keeps the page.
    virtual bool onLeavePage(int pageIndex, CWizardPage* page);
    // The page is activated for the first time in this run.
    virtual void onInitPage(int pageIndex, CWizardPage* page);
    // Every activation; false refuses it.
    virtual bool onShowPage(int pageIndex, CWizardPage* page);
    // The page is deactivated; false keeps it.
    virtual bool onHidePage(int pageIndex, CWizardPage* page);
    // Finish or OK, after onLeavePage agreed; false keeps the wizard open.
    virtual bool onFinish();
    // Once per run, whichever way the wizard was cancelled.
    virtual void onCancel();
    // Every event of a page (commands of its controls arrive as tCommandEvent); true: handled,
    // and result holds the answer.
    virtual bool onMessage(int pageIndex, CWizardPage* page, QEvent* event, qintptr& result);
    // Every event of a page or its controls before it is delivered; true: consumed.
    virtual bool onPreTranslate(int pageIndex, CWizardPage* page, QEvent* event);
};

inline bool IWizardInterface::onLeavePage(int, CWizardPage*) {
    return true;
}
inline void IWizardInterface::onInitPage(int, CWizardPage*) {}
inline bool IWizardInterface::onShowPage(int, CWizardPage*) {
    return true;
}
inline bool IWizardInterface::onHidePage(int, CWizardPage*) {
    return true;
}
inline bool IWizardInterface::onFinish() {
    return true;
}
inline void IWizardInterface::onCancel() {}
inline bool IWizardInterface::onMessage(int, CWizardPage*, QEvent*, qintptr&) {
    return false;
}
inline bool IWizardInterface::onPreTranslate(int, CWizardPage*, QEvent*) {
    return false;
}

} // namespace PelkWizard
