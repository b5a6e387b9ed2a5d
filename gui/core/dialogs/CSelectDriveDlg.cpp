/*
 * Lists the drives of one type in a five-column table and returns the row the person confirms. The
 * rows come from a source function, by default systemDrives. Each fill calls it again, at
 * construction and on Refresh. m_records keeps the records in row order, which is what lets accept
 * map the selected row back to a record. Column widths follow the list viewport's width through an
 * event filter.
 */
#include "dialogs/CSelectDriveDlg.h"

#include "PelkUtilities/DialogHelpers.h"
#include "PelkUtilities/MessageBox.h"
#include "PelkUtilities/Translate.h"
#include "model/FormatSize.h"
#include "ui/ControlId.h"
#include "ui/RemovableDrives.h"
#include "win32/Volumes.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSizeGrip>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <fstream>
#include <sstream>

using PelkUtilities::translate;
using PelkUtilities::translated;

namespace QuorlinGui {

namespace {

// Column widths in per cent of the list's width.
constexpr int ColumnShares[] = {10, 20, 20, 20, 30};

} // namespace

// Fixed drives come from the letter list. Removable ones are the mount points of removable media,
// each paired with its file system from /proc/self/mountinfo.
std::vector<QuorlinCore::tDriveRecord> CSelectDriveDlg::systemDrives(DriveType type) {
    if (type == DriveType::Fixed)
        return QuorlinCore::listLetterDrives(DRIVE_FIXED);
    std::vector<QuorlinCore::tDriveRecord> records;
    std::ifstream in("/proc/self/mountinfo");
    std::stringstream text;
    text << in.rdbuf();
    const std::vector<Desktop::tMountEntry> mounts = Desktop::parseMountInfo(text.str());
    for (const QString& point : Desktop::removableMountPoints()) {
        std::string fileSystem;
        // There is no break: when several entries share a mount point, the last one wins. With no
        // match, the file system stays empty.
        for (const Desktop::tMountEntry& mount : mounts) {
            if (mount.mountPoint == point.toStdString())
                fileSystem = mount.fileSystem;
        }
        QuorlinCore::tDriveRecord record;
        // A point that readFolderDrive rejects gets no row.
        if (QuorlinCore::readFolderDrive(point.toStdString(), fileSystem, record))
            records.push_back(std::move(record));
    }
    return records;
}

CSelectDriveDlg::CSelectDriveDlg(QWidget* parent, const QString& caption, DriveType type,
                                 tDriveSource source)
    : QDialog(parent), m_type(type),
      m_source(source ? std::move(source) : tDriveSource(&CSelectDriveDlg::systemDrives)),
      m_list(new QTreeWidget(this)) {
    setWindowTitle(QString::fromStdString(translate(caption.toStdString())));
    Desktop::setControlId(m_list, ControlList);
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setAlternatingRowColors(true);
    m_list->setUniformRowHeights(true);
    // Grid lines; a style sheet for items must give the selection its colours again.
    m_list->setStyleSheet("QTreeView::item { border-right: 1px solid #d0d0d0; "
                          "border-bottom: 1px solid #d0d0d0; }"
                          "QTreeView::item:selected { background: palette(highlight); "
                          "color: palette(highlighted-text); }");
    m_list->setHeaderLabels({translated("Disk"), translated("Label"), translated("Total"),
                             translated("Free"), translated("File system")});
    m_list->header()->setStretchLastSection(false);
    m_list->header()->setSectionResizeMode(QHeaderView::Fixed);

    auto* refresh = new QPushButton(translated("Refresh"), this);
    Desktop::setControlId(refresh, ControlRefresh);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // The OK and Cancel buttons carry ids 1 and 2, beside the list's 1005 and Refresh's 1006.
    Desktop::setControlId(buttons->button(QDialogButtonBox::Ok), 1);
    Desktop::setControlId(buttons->button(QDialogButtonBox::Cancel), 2);
    buttons->button(QDialogButtonBox::Ok)->setText(translated("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(translated("Cancel"));
    buttons->addButton(refresh, QDialogButtonBox::ActionRole);

    auto* grip = new QSizeGrip(this);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(buttons);
    bottom->addWidget(grip, 0, Qt::AlignBottom | Qt::AlignRight);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list, 1);
    layout->addLayout(bottom);

    // The list's own width decides its columns, whenever it changes.
    m_list->viewport()->installEventFilter(this);
    connect(refresh, &QPushButton::clicked, this, &CSelectDriveDlg::fill);
    connect(buttons, &QDialogButtonBox::accepted, this, &CSelectDriveDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CSelectDriveDlg::reject);
    // A double-click runs the same check as OK, so it accepts only a selected row.
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, &CSelectDriveDlg::accept);

    resize(520, 300);
    setMinimumSize(520, 300);
    // Filled once here; after that, only Refresh reads the source again.
    fill();
}

void CSelectDriveDlg::fill() {
    // Clearing first, then replacing m_records, keeps row i of the list and m_records[i] on the
    // same drive.
    m_list->clear();
    m_records = m_source(m_type);
    for (const QuorlinCore::tDriveRecord& record : m_records) {
        auto* item = new QTreeWidgetItem(m_list);
        item->setText(0, QString::fromStdString(record.root));
        item->setText(1, QString::fromStdString(record.label));
        item->setText(2, QString::fromStdString(
                             QuorlinCore::formatSize(static_cast<int64_t>(record.totalBytes))));
        item->setText(3, QString::fromStdString(
                             QuorlinCore::formatSize(static_cast<int64_t>(record.freeBytes))));
        item->setText(4, QString::fromStdString(record.fileSystem));
        item->setToolTip(0, item->text(0));
    }
    fitColumns();
}

void CSelectDriveDlg::accept() {
    // A current item that is not selected, as after the selection was cleared, counts as no choice
    // and gives -1.
    const int row = m_list->currentItem() != nullptr && m_list->currentItem()->isSelected()
                        ? m_list->indexOfTopLevelItem(m_list->currentItem())
                        : -1;
    // With no valid row, the message box is shown and the dialog stays open, so m_selected keeps
    // its previous value.
    if (row < 0 || row >= static_cast<int>(m_records.size())) {
        PelkUtilities::messageBox(this, translate("Please select disk"), translate("Error"),
                                  PelkUtilities::MbOk | PelkUtilities::MbIconExclamation);
        return;
    }
    m_selected = m_records[static_cast<size_t>(row)];
    QDialog::accept();
}

bool CSelectDriveDlg::eventFilter(QObject* watched, QEvent* event) {
    // Only resizes of the list's viewport refit the columns; every event still goes on to the base
    // filter.
    if (watched == m_list->viewport() && event->type() == QEvent::Resize)
        fitColumns();
    return QDialog::eventFilter(watched, event);
}

void CSelectDriveDlg::fitColumns() {
    const int width = m_list->viewport()->width();
    // Each column gets its share of the viewport width, rounded down. At 500 pixels the widths are
    // 50, 100, 100, 100 and 150, which uses the whole width.
    for (int column = 0; column < 5; ++column)
        m_list->setColumnWidth(column, width * ColumnShares[column] / 100);
}

} // namespace QuorlinGui
