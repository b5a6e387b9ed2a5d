// The start-up picture: a borderless, top-most window centred on the screen that closes itself
// after its display time or on a click, and deletes itself when it closes.
#pragma once

#include "PelkUtilities/ISplash.h"

#include <QElapsedTimer>
#include <QPixmap>
#include <QWidget>

namespace PelkUtilities {

class CSplash final : public QWidget, public ISplash {
public:
    CSplash();
    ~CSplash() override;

    void show(bool show) override;
    void close() override;
    void setTimeout(int seconds) override;
    bool loadFromResource(HMODULE module, int number, const char* type) override;
    bool loadFromMemory(const void* data, int size) override;
    bool loadFromFile(const char* path) override;

    QSize pictureSize() const { return m_picture.size(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    // Closing from inside one of the window's own events: the object goes once the event is
    // over.
    void closeLater();

    int m_timer = 0;
    unsigned m_displayTime = 0; // milliseconds
    QElapsedTimer m_sinceCreation;
    QPixmap m_picture;
    bool m_created = false;
    bool m_closing = false;
};

} // namespace PelkUtilities
