// Message boxes and file dialogs of the desktop program. Everything asks through a responder,
// so tests answer from a script; the widget responders are installed by the program at start.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>

namespace Desktop {

// Routes PelkUtilities::messageBox to real message boxes (QMessageBox), with the flags' buttons
// and icon. The previous responder is returned by PelkUtilities::setMessageBoxResponder.
void installWidgetMessageBoxes();

enum class FileDialogKind { Open, Save, Directory };

struct tFileDialogRequest {
    FileDialogKind kind = FileDialogKind::Open;
    QWidget* parent = nullptr;
    QString caption;
    QString directory; // where the dialog starts; a file name for Save
    QString filter;    // Qt filter text, e.g. "Containers (*.qvc);;All files (*)"
};

// Returns the chosen path, or an empty string when the user cancelled.
using tFileDialogResponder = std::function<QString(const tFileDialogRequest& request)>;

QString askForFile(const tFileDialogRequest& request);

// Where the real dialog opens: an absolute directory as given; otherwise the folder of the last
// path chosen in this process, or the home folder before any (never the working directory,
// which is the program's own folder), with a relative name (a file to save as) inside it.
QString fileDialogStart(const tFileDialogRequest& request);

// Installs a responder and returns the previous one; an empty one restores the real dialogs.
tFileDialogResponder setFileDialogResponder(tFileDialogResponder responder);

} // namespace Desktop
