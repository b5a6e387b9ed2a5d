/*
 * Render functions register themselves into one process-wide list while static objects are being
 * initialised, and runAll later replays them against a single Camera. runAll builds the
 * QApplication, optionally loads a translation, takes the output folder from the first argument
 * and an optional single render name from the second, and runs each matching render with a short
 * pause between them. Camera::shoot shows and activates the window and lets events run so it
 * paints. It then grabs the client area and, for a window with a frame, paints a plain title bar
 * and border around it before saving a PNG. The exit status is 1 when no image was saved.
 */
#include "Screenshots.h"

#include "PelkUtilities/IPelkFactory.h"
#include "PelkUtilities/Translate.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace Desktop::Screenshots {

namespace {

struct Entry {
    const char* name;
    tRender render;
};

// A function-local static exists before first use, so add works even when called from a static
// initialiser in another file, whatever order those files initialise in.
std::vector<Entry>& registry() {
    static std::vector<Entry> entries;
    return entries;
}

// Runs the event loop for a span of time rather than a fixed number of passes, so the paints and
// activation queued by show() are handled; each pass waits at most 10 ms for events.
void settle(int milliseconds) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// A plain title bar and border, as a desktop would draw them.
QImage framed(const QImage& client, const QString& title, qreal ratio) {
    const int border = 1;
    const int bar = 28;
    QImage image(
        QSize(client.width() / ratio + 2 * border, client.height() / ratio + bar + border) * ratio,
        QImage::Format_ARGB32);
    // With the ratio set, the painter works in logical units, which the bar rectangle and the
    // client offset below are given in.
    image.setDevicePixelRatio(ratio);
    image.fill(QColor(0x5f, 0x63, 0x68));
    QPainter p(&image);
    const QRectF barRect(border, border, image.width() / ratio - 2 * border, bar - border);
    p.fillRect(barRect, QColor(0xe8, 0xea, 0xed));
    QFont font = QApplication::font();
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(0x20, 0x21, 0x24));
    p.drawText(barRect.adjusted(10, 0, -10, 0), Qt::AlignVCenter | Qt::AlignLeft, title);
    // The client image carries its own device pixel ratio, so it is drawn at its logical size just
    // below the bar.
    p.drawImage(QPointF(border, bar), client);
    return image;
}

} // namespace

void Camera::shoot(QWidget* window, const QString& name) {
    if (window == nullptr)
        return;
    window->show();
    window->raise();
    if (QWindow* handle = window->windowHandle())
        handle->requestActivate();
    settle(150);
    const QImage client = window->grab().toImage();
    // A frameless window is saved exactly as grabbed.
    const bool hasFrame = !(window->windowFlags() & Qt::FramelessWindowHint);
    const QImage image =
        hasFrame ? framed(client, window->windowTitle(), client.devicePixelRatio()) : client;
    QDir().mkpath(m_outputDirectory);
    const QString path = m_outputDirectory + "/" + name + ".png";
    // Only saved images are counted, and runAll's exit status depends on that count.
    if (image.save(path, "PNG")) {
        ++m_count;
        std::printf("  %s\n", qPrintable(path));
    } else {
        std::fprintf(stderr, "screenshots: cannot write %s\n", qPrintable(path));
    }
}

bool add(const char* name, tRender render) {
    registry().push_back(Entry{name, std::move(render)});
    return true;
}

void later(std::function<void()> fn) {
    // A delay of 0 runs fn when the event loop next gets to it; inside a modal dialog's exec that
    // is after the dialog is up. With qApp as the context, the call is dropped if the application
    // goes away first.
    QTimer::singleShot(0, qApp, std::move(fn));
}

// The language the windows are drawn in: QUORLIN_SCREENSHOT_LANGUAGE names a file of the
// source tree's "lang" folder (or gives its path); unset, the program's own English.
PelkUtilities::RefPtr<PelkUtilities::ILanguage> useLanguage() {
    const QString name = qEnvironmentVariable("QUORLIN_SCREENSHOT_LANGUAGE");
    if (name.isEmpty())
        return {};
    const QString path =
        name.contains(QLatin1Char('/')) ? name : QStringLiteral(QUORLIN_LANG_SOURCE_DIR "/") + name;
    PelkUtilities::RefPtr<PelkUtilities::ILanguage> language =
        getPelkFactory()->createLanguage();
    if (!language->load(path.toLocal8Bit().constData())) {
        std::fprintf(stderr, "screenshots: cannot read the language file %s\n", qPrintable(path));
        // Exits rather than falling back to English, so a run never produces images in a language
        // other than the one asked for.
        std::exit(1);
    }
    // The lambdas hold a raw pointer; the RefPtr returned to runAll keeps the object alive until
    // the translator is cleared there.
    PelkUtilities::ILanguage* object = language.get();
    PelkUtilities::setTranslator(
        [object](const std::string& english) {
            const char* text = object->translate(english.c_str());
            // A missing translation becomes an empty string.
            return text != nullptr ? std::string(text) : std::string();
        },
        [object](PelkUtilities::HWND window) { object->translateWindow(window, true, false); });
    return language;
}

int runAll(int argc, char** argv) {
    QApplication app(argc, argv);
    const PelkUtilities::RefPtr<PelkUtilities::ILanguage> language = useLanguage();
    const QString output =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    const QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    Camera camera(output);
    for (const Entry& entry : registry()) {
        if (!only.isEmpty() && only != QLatin1String(entry.name))
            continue;
        entry.render(camera);
        settle(50);
    }
    // Cleared while the language object is still held, so no translator is left pointing at a
    // released object.
    PelkUtilities::setTranslator({}, {});
    return camera.count() > 0 ? 0 : 1;
}

} // namespace Desktop::Screenshots

int main(int argc, char** argv) {
    return Desktop::Screenshots::runAll(argc, argv);
}
