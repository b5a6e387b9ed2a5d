// Screenshots of the program's windows for people to look at (`make screenshots`). An area
// registers render functions; each shows its window in the state worth seeing and hands it
// to the camera:
//
//     QUORLIN_SCREENSHOT(progress_dialog) {
//         auto dialog = getPelkFactory()->createProgressDialog(nullptr);
//         camera.shoot(dialog->getWindow(), "progress-dialog");
//     }
//
// and builds them with quorlin_add_screenshots(NAME SOURCES ... LIBS ...) into a program
// screenshots_NAME, which scripts/screenshots runs under Xvfb.
#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace Desktop::Screenshots {

class Camera {
public:
    explicit Camera(QString outputDirectory) : m_outputDirectory(std::move(outputDirectory)) {}

    // Waits until the window is drawn and saves it as NAME.png, with a title bar drawn around
    // a window that has one (there is no window manager under Xvfb).
    void shoot(QWidget* window, const QString& name);
    int count() const { return m_count; }

private:
    QString m_outputDirectory;
    int m_count = 0;
};

using tRender = std::function<void(Camera& camera)>;

// Registers a render function; returns true so it can initialise a static.
bool add(const char* name, tRender render);

// Runs fn once the event loop reaches it (after the current modal loop has started).
void later(std::function<void()> fn);

} // namespace Desktop::Screenshots

#define QUORLIN_SCREENSHOT(name)                                                                   \
    static void quorlinScreenshot_##name(Desktop::Screenshots::Camera& camera);                    \
    [[maybe_unused]] static const bool quorlinScreenshotAdded_##name =                             \
        Desktop::Screenshots::add(#name, quorlinScreenshot_##name);                                \
    static void quorlinScreenshot_##name(Desktop::Screenshots::Camera& camera)
