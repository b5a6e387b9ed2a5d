/*
 * A flat list with full-row single selection that only takes drops. The owner's check decides, on
 * drag enter, move and drop, whether the one file is wanted, and the owner's action receives it.
 * Right clicks select the row under the cursor and are reported. An empty list shows a translated
 * hint.
 */
#include "frame/CContainerList.h"

#include "PelkUtilities/Translate.h"
#include "ui/ControlId.h"

#include <QDragEnterEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

namespace QuorlinGui {

CContainerList::CContainerList(int controlId, QWidget* parent) : QTreeWidget(parent) {
    Desktop::setControlId(this, controlId);
    setRootIsDecorated(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setUniformRowHeights(true);
    setIconSize(QSize(24, 16));
    setAllColumnsShowFocus(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(false);
    // Drops only: rows cannot be dragged out or moved.
    setDragDropMode(QAbstractItemView::DropOnly);
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(QHeaderView::Fixed);
    header()->setSectionsMovable(false);
}

void CContainerList::setDropHandler(tDropCheck check, tDropAction action) {
    m_check = std::move(check);
    m_action = std::move(action);
}

QString CContainerList::singleFileOf(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls() || data->urls().size() != 1)
        return {};
    const QUrl url = data->urls().first();
    if (!url.isLocalFile())
        return {};
    // isFile also rejects a path that no longer exists, so a vanished file is never handed on.
    const QFileInfo info(url.toLocalFile());
    return info.isFile() ? info.absoluteFilePath() : QString();
}

bool CContainerList::accepts(const QMimeData* data) const {
    const QString file = singleFileOf(data);
    // Without a check set, nothing is accepted.
    return !file.isEmpty() && m_check && m_check(file);
}

void CContainerList::dragEnterEvent(QDragEnterEvent* event) {
    if (accepts(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void CContainerList::dragMoveEvent(QDragMoveEvent* event) {
    // Checked on each move too, so the cursor keeps showing whether a drop would be taken.
    if (accepts(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void CContainerList::dropEvent(QDropEvent* event) {
    // Checked again at the drop, then the path is read afresh for the action.
    if (!accepts(event->mimeData())) {
        event->ignore();
        return;
    }
    const QString file = singleFileOf(event->mimeData());
    event->acceptProposedAction();
    m_action(file);
}

void CContainerList::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        // The row under the cursor becomes the selection, or none.
        QTreeWidgetItem* item = itemAt(event->position().toPoint());
        if (item != nullptr)
            setCurrentItem(item);
        else
            clearSelection();
        // The base handler never sees a right press; item is null when the click lands on empty
        // space.
        emit rightClicked(item, event->globalPosition().toPoint());
        return;
    }
    QTreeWidget::mousePressEvent(event);
}

QString CContainerList::emptyHint() const {
    if (m_emptyHint.isEmpty())
        return {};
    return QString::fromStdString(PelkUtilities::translate(m_emptyHint.toStdString()))
        .replace("\r\n", "\n");
}

void CContainerList::paintEvent(QPaintEvent* event) {
    QTreeWidget::paintEvent(event);
    // Drawn over the base painting, and only while there are no rows.
    if (topLevelItemCount() != 0 || m_emptyHint.isEmpty())
        return;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Disabled, QPalette::Text));
    painter.drawText(viewport()->rect().adjusted(12, 8, -12, -8),
                     Qt::AlignCenter | Qt::TextWordWrap, emptyHint());
}

} // namespace QuorlinGui
