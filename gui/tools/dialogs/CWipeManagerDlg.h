// "Wipe manager": collects files and folders (buttons or drops) and destroys them: every file
// overwritten in 35 passes and deleted, then the folders removed.
#pragma once

#include "CToolDialog.h"
#include "WipeManager.h"

#include <QStringList>

class QTableWidget;

namespace PelkToolsUi {

class CWipeManagerDlg final : public CToolDialog {
    Q_OBJECT
public:
    explicit CWipeManagerDlg(QWidget* parent = nullptr);

    void addFile();
    void addFolder();
    void removeSelected();
    void clearList();
    void wipe();
    // As a drop does: with the import progress dialog, which can cancel the walk.
    void importDropped(const QStringList& paths);

    const PelkTools::CWipeManager& manager() const { return m_manager; }
    // Tests look at the file between passes.
    void setWipeHooks(PelkTools::tWipeHooks hooks) { m_hooks = std::move(hooks); }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showEntries();
    void fitColumns();

    PelkTools::CWipeManager m_manager;
    PelkTools::tWipeHooks m_hooks;
    QTableWidget* m_list;
};

} // namespace PelkToolsUi
