// One of the main window's two lists: a report view with full-row single selection, the
// shared 24x16 images, and a drop of exactly one file that the owner may accept.
#pragma once

#include <QString>
#include <QTreeWidget>

#include <functional>

namespace QuorlinGui {

class CContainerList final : public QTreeWidget {
    Q_OBJECT
public:
    // Whether a dropped file would be taken, and what to do with it.
    using tDropCheck = std::function<bool(const QString& file)>;
    using tDropAction = std::function<void(const QString& file)>;

    CContainerList(int controlId, QWidget* parent = nullptr);
    void setDropHandler(tDropCheck check, tDropAction action);
    // The English text drawn, translated, over the list while it has no rows.
    void setEmptyHint(const QString& english) { m_emptyHint = english; }
    QString emptyHint() const; // translated

    // The one regular file a drag carries, or an empty string (folders, several files, none).
    static QString singleFileOf(const QMimeData* data);

signals:
    void rightClicked(QTreeWidgetItem* item, const QPoint& globalPosition);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool accepts(const QMimeData* data) const;

    tDropCheck m_check;
    tDropAction m_action;
    QString m_emptyHint;
};

} // namespace QuorlinGui
