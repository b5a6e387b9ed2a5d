#include "RecodeProgress.h"

#include "PelkUtilities/DialogHelpers.h"
#include "PelkUtilities/IPelkFactory.h"
#include "PelkUtilities/Translate.h"

#include <climits>

namespace QuorlinProperties {

CRecodeProgress::~CRecodeProgress() {
    close();
}

void CRecodeProgress::progress(uint64_t blocksDone, uint64_t blockCount) {
    if (!m_dialog) {
        // Not the owner's child: the owner is disabled meanwhile, which would grey the Cancel
        // of a window inside it.
        m_dialog = getPelkFactory()->createProgressDialog(m_owner ? m_owner->parentWidget()
                                                                  : nullptr);
        m_count = blockCount;
        // The bar counts in int: very large containers move it in steps of several blocks.
        m_scale = blockCount > INT_MAX ? static_cast<int>(blockCount / INT_MAX + 1) : 1;
        m_dialog->setRange(0, static_cast<int>(blockCount / static_cast<uint64_t>(m_scale)));
        m_dialog->setTitle(
            PelkUtilities::translate(PelkContainers::CContainerProperties::ProgressTitle).c_str());
        m_dialog->setText("");
        // Cancel stops at the next window's edge; the journal brings the change back later.
        m_dialog->enableCancel(true);
        if (m_owner)
            m_owner->setEnabled(false);
    }
    m_dialog->setPos(static_cast<int>(blocksDone / static_cast<uint64_t>(m_scale)));
    // The share done in words too: a large container's bar moves slowly.
    const int percent = blockCount == 0 ? 100 : static_cast<int>(blocksDone * 100 / blockCount);
    if (percent != m_percent) {
        m_percent = percent;
        m_dialog->setText(PelkUtilities::translated("%1% done").arg(percent).toUtf8().constData());
    }
    m_dialog->processMessages();
}

bool CRecodeProgress::stopRequested() {
    if (!m_dialog)
        return false;
    m_dialog->processMessages();
    return m_dialog->isCancelled();
}

void CRecodeProgress::close() {
    if (!m_dialog)
        return;
    m_dialog.reset();
    if (m_owner)
        m_owner->setEnabled(true);
}

} // namespace QuorlinProperties
