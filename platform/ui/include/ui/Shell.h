// Shell verbs: showing a folder, a document or a web page with the desktop's own programs, and
// a file manager's properties window.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace Desktop {

// The program and arguments that open a folder: xdg-open with the absolute path as its one
// argument (never through a shell, and never starting with "-").
QStringList openFolderCommand(const QString& folder);

// Something went wrong after the opener started: it was missing or ended with an error (no
// file manager, no browser). Runs on the event loop, never inside the call that started it.
using tFailure = std::function<void()>;

// Starts the file manager on an existing folder; false when it is no folder or the launcher
// cannot start. Does not wait. `failed` also runs when the opener ends with an error.
bool openFolder(const QString& folder, tFailure failed = {});

// Opens an existing local file (the manual) with its desktop program; an "#anchor" after the
// path is kept. Same results and failures as openFolder.
bool openDocument(const QString& file, const QString& anchor = {}, tFailure failed = {});

// Opens a web page in the browser: http and https addresses only, so that a setting cannot
// make the opener run something else. Same results and failures as openFolder.
bool openWebPage(const QString& address, tFailure failed = {});

// Tests replace the launcher (program + arguments -> started); empty restores the real one.
// The real one reports an opener's own failure through `failed`; a test's only by its result.
using tLauncher = std::function<bool(const QStringList& command)>;
tLauncher setLauncher(tLauncher launcher);

// The desktop's properties window of a file or folder, from the file manager over the session
// bus (org.freedesktop.FileManager1, ShowItemProperties). `failed` runs on the event loop when
// no file manager offers it or the call fails; otherwise nothing is reported.
void showItemProperties(const QString& path, const QString& startupId, tFailure failed);
// The same on the bus at `busAddress` (tests run a private one).
void showItemPropertiesOn(const QString& busAddress, const QString& path, const QString& startupId,
                          tFailure failed);

} // namespace Desktop
