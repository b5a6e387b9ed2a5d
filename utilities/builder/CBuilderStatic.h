// The stage list of the task runner's dialog: a sunken panel that its dialog paints.
#pragma once

#include <QFrame>

class QPainter;

class CBuilderStatic final : public QFrame {
public:
    class ICallback {
    public:
        virtual void onPaintStages(QPainter& painter, const QRect& client) = 0; // 0

    protected:
        ~ICallback() = default;
    };

    CBuilderStatic(QWidget* parent, ICallback* callback);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ICallback* m_callback;
};
