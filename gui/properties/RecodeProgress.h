// A cipher change's progress in the utility library's progress window. The window appears with
// the first report, so nothing shows while the warning question is still open; the owning
// dialog is disabled while the window is up.
#pragma once

#include "ContainerProperties.h" // before Qt: its header image has a member named slots
#include "PelkUtilities/IProgressDialog.h"
#include "PelkUtilities/RefPtr.h"

#include <QPointer>
#include <QWidget>

namespace QuorlinProperties {

class CRecodeProgress : public PelkContainers::IRecodeObserver {
public:
    explicit CRecodeProgress(QWidget* owner) : m_owner(owner) {}
    virtual ~CRecodeProgress();
    CRecodeProgress(const CRecodeProgress&) = delete;
    CRecodeProgress& operator=(const CRecodeProgress&) = delete;

    void progress(uint64_t blocksDone, uint64_t blockCount) override;
    // Cancel in the window: the change stops at the next window's edge, its journal kept.
    bool stopRequested() override;

    // The window, once the change has started (null before). Its text line says the share
    // done ("37% done").
    PelkUtilities::IProgressDialog* window() const { return m_dialog.get(); }
    // Closes the window and enables the owner again.
    void close();

private:
    QPointer<QWidget> m_owner;
    PelkUtilities::RefPtr<PelkUtilities::IProgressDialog> m_dialog;
    uint64_t m_count = 0;
    int m_scale = 1;
    int m_percent = -1; // shown in the text line
};

} // namespace QuorlinProperties
