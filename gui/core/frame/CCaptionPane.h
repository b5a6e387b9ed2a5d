// A pane of the main window: a caption band 30 pixels high (a gradient with the caption in
// bold blue) and one child below it. Tells the main window when its size changed.
#pragma once

#include <QString>
#include <QWidget>

namespace QuorlinGui {

class CCaptionPane final : public QWidget {
    Q_OBJECT
public:
    static constexpr int BandHeight = 30;

    CCaptionPane(const QString& caption, QWidget* child, QWidget* parent = nullptr);

    // English; shown translated. The language walk does not reach painted text.
    void setCaption(const QString& english);
    QString caption() const { return m_caption; }
    QWidget* child() const { return m_child; }

signals:
    void resized();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString m_caption;
    QWidget* m_child;
};

} // namespace QuorlinGui
