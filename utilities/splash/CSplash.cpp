/*
 * Shows a decoded picture in a frameless, top-most window and removes the window after a timeout
 * or a left click. Each loader ends in loadFromMemory, which fills m_picture. show sizes the
 * window to the picture, and a 100 ms timer compares the time since the first show call with the
 * display time. close deletes at once; closeLater, used from the window's own events, hides the
 * window and defers deletion.
 */
#include "splash/CSplash.h"

#include "ui/WindowPlacement.h"

#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTimerEvent>

namespace PelkUtilities {

CSplash::CSplash() {
    setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // Qt does not delete the widget on close; only close and closeLater delete it.
    setAttribute(Qt::WA_DeleteOnClose, false);
}

CSplash::~CSplash() {
    if (m_timer != 0)
        killTimer(m_timer);
}

void CSplash::show(bool show) {
    if (!m_created) {
        m_created = true;
        create();
        m_sinceCreation.start();
    }
    if (!show) {
        hide();
        return;
    }
    // Dividing by the pixel ratio gives the logical size: a 960-pixel-wide picture at ratio 2
    // makes a window 480 wide.
    setFixedSize(m_picture.size() / m_picture.devicePixelRatio());
    QWidget::show();
    raise();
    Desktop::centreOnParent(this);
    repaint();
}

void CSplash::close() {
    if (m_timer != 0) {
        killTimer(m_timer);
        m_timer = 0;
    }
    delete this;
}

void CSplash::closeLater() {
    if (m_closing)
        return;
    m_closing = true;
    if (m_timer != 0) {
        killTimer(m_timer);
        m_timer = 0;
    }
    hide();
    deleteLater();
}

void CSplash::setTimeout(int seconds) {
    // Zero or negative seconds give zero time, which closes at the first tick once show has
    // started the clock.
    m_displayTime = seconds > 0 ? static_cast<unsigned>(seconds) * 1000u : 0u;
    if (m_timer != 0)
        killTimer(m_timer);
    m_timer = startTimer(100);
}

bool CSplash::loadFromResource(HMODULE, int number, const char* type) {
    QFile resource(QStringLiteral(":/%1/%2").arg(QString::fromUtf8(type)).arg(number));
    if (!resource.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = resource.readAll();
    return loadFromMemory(bytes.constData(), static_cast<int>(bytes.size()));
}

bool CSplash::loadFromMemory(const void* data, int size) {
    // The old picture is dropped first, so a failed load leaves none.
    m_picture = QPixmap();
    if (data == nullptr || size <= 0)
        return false;
    QImage image;
    if (!image.loadFromData(static_cast<const uchar*>(data), size))
        return false;
    m_picture = QPixmap::fromImage(image);
    return !m_picture.isNull();
}

bool CSplash::loadFromFile(const char* path) {
    QFile file(QString::fromUtf8(path));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    return loadFromMemory(bytes.constData(), static_cast<int>(bytes.size()));
}

void CSplash::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_picture);
}

void CSplash::timerEvent(QTimerEvent* event) {
    if (event->timerId() != m_timer)
        return QWidget::timerEvent(event);
    // The clock starts only on the first show, so before that the timer ticks without closing.
    if (m_sinceCreation.isValid() && m_sinceCreation.elapsed() >= m_displayTime)
        closeLater();
}

void CSplash::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        closeLater();
}

} // namespace PelkUtilities
