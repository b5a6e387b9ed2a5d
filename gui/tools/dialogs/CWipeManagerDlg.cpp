/*
 * Keeps a two-column table in step with a PelkTools::CWipeManager. Each add, remove, clear or drop
 * changes the manager first, then showEntries rebuilds the rows from its entries, so row i stands
 * for entry i. Wipe asks for confirmation, runs the manager with a builder from the factory and
 * the test hooks, then lists up to ten failures and ten warnings. An event filter on the table's
 * viewport keeps the two columns at 80 and 20 percent of its width.
 */
#include "CWipeManagerDlg.h"

#include "PelkUtilities/DialogHelpers.h"
#include "PelkUtilities/IPelkFactory.h"
#include "PelkUtilities/MessageBox.h"
#include "PelkUtilities/Translate.h"
#include "ProgressAdapter.h"
#include "ToolControlIds.h"
#include "ui/ControlId.h"
#include "ui/Dialogs.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QMimeData>
#include <QPushButton>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

using PelkUtilities::CWaitCursor;
using PelkUtilities::translate;
using PelkUtilities::translated;

namespace PelkToolsUi {

namespace {

// Range of the progress dialog set up for a dropped import.
constexpr int ImportRange = 1000;
// Cap on the failures listed after a wipe, and separately on the warnings.
constexpr size_t MaxListedFailures = 10;

} // namespace

CWipeManagerDlg::CWipeManagerDlg(QWidget* parent) : CToolDialog(parent) {
    setWindowTitle(translated("Wipe manager"));
    setAcceptDrops(true);
    auto* grid = new QGridLayout(this);

    m_list = new QTableWidget(0, 2, this);
    Desktop::setControlId(m_list, kIdWipeList);
    m_list->setHorizontalHeaderLabels({translated("File"), translated("Size")});
    m_list->verticalHeader()->hide();
    // Whole rows are selected, several at once, for removeSelected.
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setShowGrid(true);
    m_list->setWordWrap(false);
    // Long paths lose their middle, so the start and the file name stay visible.
    m_list->setTextElideMode(Qt::ElideMiddle);
    m_list->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_list->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_list->setAcceptDrops(false); // drops go to the dialog
    m_list->viewport()->installEventFilter(this);
    grid->addWidget(m_list, 0, 0);

    auto* side = new QVBoxLayout;
    auto button = [&](const char* english, int id, void (CWipeManagerDlg::*slot)()) {
        auto* b = new QPushButton(translated(english), this);
        Desktop::setControlId(b, id);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, slot);
        side->addWidget(b);
        return b;
    };
    button("Add file...", kIdWipeAddFile, &CWipeManagerDlg::addFile);
    button("Add folder...", kIdWipeAddFolder, &CWipeManagerDlg::addFolder);
    button("Remove", kIdWipeRemove, &CWipeManagerDlg::removeSelected);
    button("Clear list", kIdWipeClear, &CWipeManagerDlg::clearList);
    side->addStretch(1);
    button("Wipe", kIdOk, &CWipeManagerDlg::wipe);
    button("Cancel", kIdCancel, &CWipeManagerDlg::reject);
    grid->addLayout(side, 0, 1);
    resize(600, 360);
}

// Sets the row count to the number of entries and replaces both cells of every row, so rows left
// over from a longer list are dropped.
void CWipeManagerDlg::showEntries() {
    // One icon provider shared by all calls.
    static const QFileIconProvider icons;
    const auto& entries = m_manager.entries();
    m_list->setRowCount(static_cast<int>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        const PelkTools::tWipeEntry& entry = entries[i];
        const QString path = QString::fromStdString(entry.path);
        // A space keeps the path off the icon; the tooltip carries the bare path.
        auto* name = new QTableWidgetItem(icons.icon(QFileInfo(path)), QStringLiteral(" ") + path);
        name->setToolTip(path);
        auto* size =
            new QTableWidgetItem(QString::fromStdString(PelkTools::wipeSizeText(entry.size)));
        size->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_list->setItem(static_cast<int>(i), 0, name);
        m_list->setItem(static_cast<int>(i), 1, size);
    }
}

void CWipeManagerDlg::fitColumns() {
    const int width = m_list->viewport()->width();
    // The second column gets the remainder, so the two always fill the viewport: at 503 pixels
    // they get 402 and 101.
    m_list->setColumnWidth(0, width * 80 / 100);
    m_list->setColumnWidth(1, width - width * 80 / 100);
}

// The columns keep their 80:20 shares of whatever width the list gets.
bool CWipeManagerDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_list->viewport() && event->type() == QEvent::Resize)
        fitColumns();
    return CToolDialog::eventFilter(watched, event);
}

void CWipeManagerDlg::addFile() {
    Desktop::tFileDialogRequest request;
    request.kind = Desktop::FileDialogKind::Open;
    request.parent = this;
    request.caption = translated("Add file");
    request.filter = QStringLiteral("All files (*)");
    const QString file = Desktop::askForFile(request);
    if (file.isEmpty())
        return;
    // Imported without a progress dialog, and the result of importPath is not checked here.
    m_manager.importPath(file.toStdString());
    showEntries();
}

void CWipeManagerDlg::addFolder() {
    Desktop::tFileDialogRequest request;
    request.kind = Desktop::FileDialogKind::Directory;
    request.parent = this;
    request.caption = translated("Add folder");
    const QString folder = Desktop::askForFile(request);
    if (folder.isEmpty())
        return;
    // Shows a wait cursor for the folder import, which has no progress dialog.
    CWaitCursor wait;
    m_manager.importPath(folder.toStdString());
    showEntries();
}

void CWipeManagerDlg::removeSelected() {
    // The set removes duplicate rows and sorts them. Removing from the highest row down keeps the
    // lower indices valid, so rows 1 and 3 go as 3, then 1.
    std::set<int> rows;
    for (const QModelIndex& index : m_list->selectionModel()->selectedRows())
        rows.insert(index.row());
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        m_manager.removeEntry(static_cast<size_t>(*it));
    showEntries();
}

void CWipeManagerDlg::clearList() {
    m_manager.clear();
    showEntries();
}

void CWipeManagerDlg::importDropped(const QStringList& paths) {
    CWaitCursor wait;
    CProgressDialogAdapter progress(getPelkFactory()->createProgressDialog(this));
    setEnabled(false); // the list stays still while the walk runs
    progress.setRange(0, ImportRange);
    progress.setTitle("Importing files...");
    progress.setText("");
    for (const QString& path : paths) {
        // The first path whose import returns false ends the loop, and the paths after it are not
        // imported.
        if (!m_manager.importPath(path.toStdString(), &progress))
            break;
    }
    setEnabled(true);
    showEntries();
}

void CWipeManagerDlg::dragEnterEvent(QDragEnterEvent* event) {
    // Only drags that carry URLs are accepted; any other drag is refused by leaving the event
    // unaccepted.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void CWipeManagerDlg::dropEvent(QDropEvent* event) {
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        // Non-local URLs are skipped. The drop is accepted even when none remain, and then nothing
        // is imported.
        if (url.isLocalFile())
            paths << url.toLocalFile();
    }
    event->acceptProposedAction();
    if (!paths.isEmpty())
        importDropped(paths);
}

void CWipeManagerDlg::wipe() {
    // An empty list does nothing, not even ask the question.
    if (m_manager.entries().empty())
        return;
    if (PelkUtilities::messageBox(this, translate("Are you sure?"), translate("Warning"),
                                  PelkUtilities::MbYesNo | PelkUtilities::MbIconExclamation) !=
        PelkUtilities::IdYes)
        return;
    // A builder from the factory goes to the run, along with this window and the hooks.
    PelkUtilities::RefPtr<PelkUtilities::IBuilder> builder = getPelkFactory()->createBuilder();
    PelkTools::tWipeRun run;
    {
        CWaitCursor wait; // the runner's own window keeps its Cancel
        run = m_manager.run(*builder, this, m_hooks);
    }
    // Redrawn from the manager after the run, whatever its outcome.
    showEntries();
    // No report for a run that did not complete, or that had neither failures nor warnings.
    if (!run.completed || (run.failures.empty() && run.warnings.empty()))
        return;
    // Which and why, so the user can do something about them; then what the user should know
    // of files that were wiped (other names that remain).
    std::string text;
    // The heading comes only with failures; warnings alone start the text directly, which is why
    // the first warning skips the leading CR LF.
    if (!run.failures.empty())
        text = translate("Some files could not be wiped");
    for (size_t i = 0; i < run.failures.size() && i < MaxListedFailures; ++i)
        text += "\r\n" + run.failures[i].path + ": " + translate(run.failures[i].reason);
    // The ellipsis marks only dropped failures; warnings past ten are left out without a mark.
    if (run.failures.size() > MaxListedFailures)
        text += "\r\n...";
    for (size_t i = 0; i < run.warnings.size() && i < MaxListedFailures; ++i)
        text += (text.empty() ? "" : "\r\n") + run.warnings[i].path + ": " +
                translate(run.warnings[i].reason);
    PelkUtilities::messageBox(this, text, translate("Warning"),
                              PelkUtilities::MbOk | PelkUtilities::MbIconExclamation);
}

} // namespace PelkToolsUi
