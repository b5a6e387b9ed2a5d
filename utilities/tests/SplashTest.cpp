// The splash window: pictures from bytes, files and resources; showing, hiding, and closing
// itself on its timer or a click.
#include "splash/CSplash.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

using PelkUtilities::CSplash;

// Builds a PNG in memory, filled with one colour, so the tests need no picture files. For example,
// pngBytes(40, 30) loads as a 40x30 picture.
QByteArray pngBytes(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(30, 60, 90));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Runs the event loop until the splash is gone or the time is up.
bool waitUntilDestroyed(QPointer<CSplash>& splash, int milliseconds) {
    QElapsedTimer clock;
    clock.start();
    // Each turn processes events for up to 20 ms and then sends DeferredDelete events explicitly,
    // because processEvents does not deliver them. Without that, a splash that deletes itself
    // later would never go.
    while (!splash.isNull() && clock.elapsed() < milliseconds) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The result is true if the splash is gone, or false if the time ran out first.
    return splash.isNull();
}

TEST(Splash, LoadsPicturesFromEachSource) {
    const QByteArray png = pngBytes(40, 30);
    // The process id in the name keeps concurrent test runs from sharing one file.
    const std::string file = "/tmp/quorlin-splash-" + std::to_string(::getpid()) + ".png";
    // The temporary stream closes at the end of the statement, so the file is complete before any
    // loader reads it.
    std::ofstream(file, std::ios::binary).write(png.constData(), png.size());

    struct Case {
        const char* name;
        std::function<bool(CSplash&)> load;
        bool loaded;
        QSize size;
    };
    const Case cases[] = {
        {"PNG bytes",
         [&](CSplash& s) { return s.loadFromMemory(png.constData(), int(png.size())); },
         true,
         {40, 30}},
        {"a file", [&](CSplash& s) { return s.loadFromFile(file.c_str()); }, true, {40, 30}},
        {"a resource",
         [](CSplash& s) { return s.loadFromResource(nullptr, 7, "PICTURE"); },
         true,
         {24, 12}},
        // Nothing to load: the picture shown before stays.
        {"a missing resource",
         [](CSplash& s) { return s.loadFromResource(nullptr, 8, "PICTURE"); },
         false,
         {40, 30}},
        {"a missing file",
         [](CSplash& s) { return s.loadFromFile("/nonexistent/x.png"); },
         false,
         {40, 30}},
        {"bytes that are no picture",
         [](CSplash& s) { return s.loadFromMemory("not a picture", 13); },
         false,
         {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case uses a new heap splash, ended with close(). A later test shows that close()
        // destroys it at once.
        auto* splash = new CSplash;
        // Bytes that are no picture drop the picture loaded before.
        ASSERT_TRUE(splash->loadFromMemory(png.constData(), int(png.size())));
        EXPECT_EQ(c.load(*splash), c.loaded);
        EXPECT_EQ(splash->pictureSize(), c.size);
        splash->close();
    }
    std::remove(file.c_str());
}

TEST(Splash, ShowsBorderlessOnTopCentredAndSizedToThePicture) {
    const QByteArray png = pngBytes(120, 80);
    auto* splash = new CSplash;
    ASSERT_TRUE(splash->loadFromMemory(png.constData(), int(png.size())));
    // WA_WState_Created still being false means loading a picture has not created a native window
    // yet.
    EXPECT_FALSE(splash->testAttribute(Qt::WA_WState_Created)) << "no window before show";
    splash->show(true);
    EXPECT_TRUE(splash->isVisible());
    EXPECT_TRUE(splash->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(splash->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(splash->size(), QSize(120, 80));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE((splash->geometry().center() - area.center()).manhattanLength(), 2);
    // The native window id is kept so the test can check that hiding and showing again reuses the
    // same window.
    const WId window = splash->winId();
    splash->show(false);
    EXPECT_FALSE(splash->isVisible());
    splash->show(true);
    EXPECT_TRUE(splash->isVisible());
    EXPECT_EQ(splash->winId(), window) << "shown again, not created again";
    splash->close();
}

TEST(Splash, ClosesOnItsTimerNotBefore) {
    auto* splash = new CSplash;
    const QByteArray png = pngBytes(10, 10);
    splash->loadFromMemory(png.constData(), int(png.size()));
    splash->show(true);
    // With a timeout of 1, the splash must survive 700 ms of event processing and then be
    // destroyed within the following 5000 ms.
    splash->setTimeout(1);
    QPointer<CSplash> watch(splash);
    EXPECT_FALSE(waitUntilDestroyed(watch, 700)) << "closed before its display time";
    EXPECT_TRUE(waitUntilDestroyed(watch, 5000)) << "still there long after its display time";
}

TEST(Splash, AClickClosesItAtOnceWhateverTheDisplayTime) {
    auto* splash = new CSplash;
    splash->show(true);
    // A timeout of 60 outlasts the one-second wait below, so only the click can end the splash in
    // time.
    splash->setTimeout(60);
    QPointer<CSplash> watch(splash);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // The press is delivered synchronously, but destruction may be deferred, hence the wait that
    // follows.
    QApplication::sendEvent(splash, &press);
    EXPECT_TRUE(waitUntilDestroyed(watch, 1000));
}

TEST(Splash, WithoutATimeoutOnlyAClickOrCloseEndsIt) {
    auto* splash = new CSplash;
    splash->show(true);
    QPointer<CSplash> watch(splash);
    // With no timeout set, 300 ms of event processing must leave the splash alive.
    EXPECT_FALSE(waitUntilDestroyed(watch, 300));
    splash->close();
    // close() destroys the splash immediately; no event processing is needed before the pointer is
    // null.
    EXPECT_TRUE(watch.isNull());
}

} // namespace
